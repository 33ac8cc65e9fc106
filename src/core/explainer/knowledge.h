// What the block explainer knows: one fixed guide per block category, the facts of one blocked
// request, the plain summary made from them, and the prompt that lets a local model reword
// only those facts. The known-tracker table is in known_trackers.h. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace kiv::explainer {

struct CategoryGuide {
    std::string_view title;
    std::string_view why;
    std::string_view risk;
    std::string_view during_calls;
};

// The guide of a lower-case category: its own for tracker, ad (and its alias ads), malware,
// miner, custom and anomaly; the tracker guide for any other word.
const CategoryGuide& guide_for(std::string_view category);

// The facts of one blocked request, made fresh for each.
struct BlockFacts {
    std::string domain;    // as the caller gave it
    std::string category;  // lower-cased; empty reads "tracker"
    std::string title, why, risk, during_calls;
    std::string how_stopped;
    std::vector<std::string> never;  // what Kiv never does, three lines
    std::optional<std::string> owner, collects;
    Json confidence;  // the details' confidence, whatever its kind; null when absent
    std::optional<std::string> matched_source;
};

// `details` is the event's open details map (absent or not an object counts as empty): its
// "confidence", and its "matched_source" or else its "source" text.
BlockFacts build_facts(std::string_view domain, std::string_view category,
                       std::string_view event_type = {}, const Json& details = Json::object());

// The guide summary: why, the owner and what it collects, how it was stopped, during calls.
std::string facts_to_summary(const BlockFacts& facts);

// A word the prompt may carry: only its ASCII letters, digits, dots and hyphens, so a host or a
// category from a request can never add a line or an instruction to the prompt.
std::string prompt_safe(std::string_view text);

// The model prompt, lines joined by a line feed with none after the last; the domain and the
// category go in as prompt_safe() gives them, as data on their own lines.
std::string grounded_prompt(const BlockFacts& facts);

}  // namespace kiv::explainer
