// The reveal codes of a witness pack: up to 23 short codes, from WID to TRG in one fixed order,
// each with a plain meaning of what happened on that Check. The bank note shows them and the
// cover log keeps them. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace kiv::witness {

// Every code in its order, the ones a build may leave out included.
inline constexpr std::string_view REVEAL_CODE_ORDER[] = {
    "WID", "CLH", "WIN", "SAY", "HST", "URL", "WIP", "DST", "NCH", "PRG", "RTE", "STK",
    "FN",  "SFC", "RMT", "CLP", "RAL", "SIG", "BND", "VRD", "OUT", "TAG", "TRG"};

inline constexpr std::string_view REVEAL_HEADING =
    "Reveal codes (each code is what happened on this Check):";

// Everything `build` may be told about one Check; each field may be left empty.
struct RevealFacts {
    std::string witness_id;
    std::string claim_hash;  // the bank note's first build passes "pending"
    std::string host;
    std::string ascii_host;
    std::string soft_line;
    std::string surface;  // as shown: the bank note passes its label
    std::string outcome;
    bool remote_live = false;
    std::string clipboard_shape;  // as shown: the bank note passes its label
    std::vector<std::string> rails;
    std::vector<std::string> signals;
    std::string you_ip;
    std::string site_ip;
    std::string site_url;
    std::string destination_host;
    std::string niche;
    std::string program;
    std::string route;
    std::string page_stack_hint;
    std::vector<std::string> functions;
    std::string band;
    std::string check_verdict;
    double created_at = 0.0;  // Unix seconds; 0 when not known
    double resolved_at = 0.0;
    std::string opened_label;  // this PC's local time text of the Check's opening
    std::string closed_label;
    std::vector<std::string> policy_tags;
    std::string desk_triage;
};

struct RevealRow {
    std::string code;
    std::string means;  // trimmed, never empty

    Json to_json() const { return {{"code", code}, {"means", means}}; }
};

struct RevealCodes {
    std::vector<RevealRow> codes;    // in REVEAL_CODE_ORDER, only the rows that have a meaning
    std::vector<std::string> lines;  // the heading, then "  CODE  meaning" per row

    // The meaning of `code`, when it is among the rows.
    std::optional<std::string> by_code(std::string_view code) const;
    // {code: meaning} in row order.
    Json by_code_json() const;
    Json codes_json() const;
};

namespace witness_reveal {

// The rows whose meaning is not empty after trimming; RMT is always there.
RevealCodes build(const RevealFacts& facts);

}  // namespace witness_reveal

}  // namespace kiv::witness
