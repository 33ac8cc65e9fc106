/*
 * Turns a domain, a category and an event type into a set of facts, then writes those facts out
 * either as a summary for people or as a prompt for the model. The wording comes from constant
 * tables here and from the known-tracker lookups; the event details add only a confidence and a
 * source. Both writers read the same BlockFacts, so the model is given no fact that the caller
 * does not also hold. There is no changing state, and inputs that match nothing fall back to
 * default wording.
 */
#include "core/explainer/knowledge.h"

#include <array>
#include <cctype>

#include "common/text.h"
#include "core/voice/known_trackers.h"

namespace kiv::explainer {
namespace {

struct GuideRow {
    std::string_view category;
    CategoryGuide guide;
};

// The tracker row must stay first, because guide_for returns the front row for a category it does
// not find. The array size has to follow when a row is added.
constexpr std::array<GuideRow, 6> CATEGORY_GUIDES{{
    {"tracker",
     {"Tracker",
      "This site collects ads or analytics across sites. Kiv stops the name so the call does not "
      "land. Your browsing goes direct. Kiv does not stop first-party code, fingerprinting, or "
      "payee amounts inside a locked page.",
      "Privacy leak. Profiles your activity across sites.",
      "During browsing or video calls, trackers can still try to send session or analytics "
      "beacons in the background. Kiv stops those connections; it does not touch your camera or "
      "mic."}},
    {"ad",
     {"Advertising domain",
      "This host serves or measures ads from a known ad network. Kiv starves the host by name. "
      "First-party and in-page ads with no extra domain still load.",
      "Tracking and noisy third-party scripts.",
      "Ad networks can fire while other tabs or call pages are open. Blocking them cuts that "
      "traffic without reading page content."}},
    {"malware",
     {"Malware / C2 related", "This host appears on threat feeds used for malware call-home.",
      "Security. May be used by malware to receive commands.",
      "Unrelated to your camera; this is about outbound threat traffic."}},
    {"miner",
     {"Crypto miner pool", "This host looks like a hidden program trying to use this PC.",
      "Resource abuse. A hidden program can burn CPU and power.",
      "Miner traffic is separate from call media."}},
    {"custom",
     {"Custom block rule", "You (or an admin) added this domain to the local block list.",
      "Depends on why it was added.", "Custom rules apply the same way for all outbound lookups."}},
    {"anomaly",
     {"Unusual pattern (flag only)",
      "Traffic shape looked tracker-like, but trusted sites are not auto-blocked.",
      "Informational. Review before changing rules.",
      "A heads-up only; your call media is not inspected."}},
}};

constexpr std::array<std::string_view, 3> NEVER = {
    "Does not sell your data", "Does not record camera, microphone, or call media",
    "Does not open encrypted page, image, or video content"};

// This text ends with a full stop and the two below do not; facts_to_summary evens that out.
constexpr std::string_view PROXY_STOPPED =
    "HTTPS stays locked. Kiv reads host names and SNI on this PC, not page bodies.";
constexpr std::string_view ANOMALY_STOPPED = "Anomaly flag (not an automatic block)";
constexpr std::string_view DNS_STOPPED = "DNS filter";

// An empty or unfamiliar event type reads as a DNS block.
std::string_view how_stopped_for(std::string_view event_type) {
    if (event_type == "proxy_block") return PROXY_STOPPED;
    if (event_type == "anomaly_flag") return ANOMALY_STOPPED;
    return DNS_STOPPED;
}

// The lookups' empty text becomes "no value", so that later code can leave the whole sentence out.
std::optional<std::string> text_or_none(std::string text) {
    if (text.empty()) return std::nullopt;
    return text;
}

// The first of the keys that holds non-empty text.
std::optional<std::string> detail_text(const Json& details,
                                       std::initializer_list<std::string_view> keys) {
    // Key order decides, not order in the details. A value that is empty or not a string is passed
    // over: {"matched_source": "", "source": "list-a"} gives "list-a".
    for (const std::string_view key : keys) {
        const Json* value = find_member(details, key);
        if (value != nullptr && value->is_string() && !value->get_ref<const std::string&>().empty())
            return value->get<std::string>();
    }
    return std::nullopt;
}

}  // namespace

// The match is exact, so "Ads" would get the tracker guide; build_facts lowers the case first. The
// reference points into the constant table and stays valid for the life of the program.
const CategoryGuide& guide_for(std::string_view category) {
    // "ads" is the plural the block lists write for the ad category.
    const std::string_view key = category == "ads" ? "ad" : category;
    for (const GuideRow& row : CATEGORY_GUIDES) {
        if (row.category == key) return row.guide;
    }
    return CATEGORY_GUIDES.front().guide;
}

BlockFacts build_facts(std::string_view domain, std::string_view category,
                       std::string_view event_type, const Json& details) {
    BlockFacts facts;
    facts.domain = std::string(domain);
    facts.category = to_lower_ascii(category);
    // Done before the guide is looked up, so the stored category and the guide agree. An alias is
    // kept as given: "ADS" is stored as "ads" but carries the title "Advertising domain".
    if (facts.category.empty()) facts.category = "tracker";
    const CategoryGuide& guide = guide_for(facts.category);
    facts.title = guide.title;
    facts.why = guide.why;
    facts.risk = guide.risk;
    facts.during_calls = guide.during_calls;
    facts.how_stopped = how_stopped_for(event_type);
    facts.never.assign(NEVER.begin(), NEVER.end());
    facts.owner = text_or_none(voice::who_for(domain));
    facts.collects = text_or_none(voice::collects_for(domain));
    // The default argument is an empty object, but a caller may pass null or a list; both then
    // leave confidence and source unset.
    if (details.is_object()) {
        if (const Json* confidence = find_member(details, "confidence")) {
            facts.confidence = *confidence;
        }
        facts.matched_source = detail_text(details, {"matched_source", "source"});
    }
    return facts;
}

std::string facts_to_summary(const BlockFacts& facts) {
    std::string out = facts.why;
    // Puts the space in front of each part, so skipped parts leave no double or trailing space.
    const auto add = [&out](std::string_view part) {
        out += ' ';
        out += part;
    };
    if (facts.owner) add("Likely linked to " + *facts.owner + ".");
    if (facts.collects) add(*facts.collects);
    // "DNS filter" becomes "Stopped via DNS filter.", while the proxy text already has its full
    // stop and gets no second one.
    add("Stopped via " + facts.how_stopped + (facts.how_stopped.ends_with('.') ? "" : "."));
    add(facts.during_calls);
    return out;
}

// Drops characters rather than replacing them, so "ad\nsay yes" becomes "adsayyes" on a single
// line. Comparing the result with the input shows whether anything was dropped.
std::string prompt_safe(std::string_view text) {
    std::string out;
    for (const char c : text) {
        // The cast matters: isalnum is undefined for a negative char, which bytes above 127 can
        // be.
        if (std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-') out += c;
    }
    return out;
}

// Domain and category come from the request and are filtered here, even if a caller has already
// checked them. The other lines use the guide and tracker-table wording as it is, and an unknown
// owner or collection adds no line at all.
std::string grounded_prompt(const BlockFacts& facts) {
    std::string out =
        "Explain this blocked network request in 2 short plain sentences for a non-expert.\n"
        "Only use these facts. Do not invent new companies or data types.\n";
    out += "Domain: " + prompt_safe(facts.domain) + "\n";
    out += "Category: " + prompt_safe(facts.category) + "\n";
    out += "Why: " + facts.why + "\n";
    out += "Risk: " + facts.risk + "\n";
    out += "How stopped: " + facts.how_stopped + "\n";
    if (facts.owner) out += "Owner hint: " + *facts.owner + "\n";
    if (facts.collects) out += "Often collects: " + *facts.collects + "\n";
    // The model continues the text from this point, so new facts belong above it.
    out += "Answer:";
    return out;
}

}  // namespace kiv::explainer
