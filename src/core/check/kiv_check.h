// The Kiv Check as its callers reach it: the card that tells what a site or link is, and the
// test that turns a cautious card into a pause. Any thread; `check` may open the public page
// and blocks while it does (workers and the clipboard thread only, never the engine loop).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/text.h"
#include "core/sense/links/short_links.h"
#include "core/sense/site/site_reach.h"

namespace kiv::check {

// What a card says of a site. Served and stored as its word; the text table is the only place
// the words are spelt.
enum class CheckVerdict : std::uint8_t { likely_legit, likely_fake, caution, unknown };

// "likely_legit", "likely_fake", "caution" or "unknown".
std::string_view to_text(CheckVerdict verdict);
// The verdict spelt exactly so; nullopt for any other text.
std::optional<CheckVerdict> check_verdict_from_text(std::string_view text);

// One Check card, the fields its callers read today.
struct CheckCard {
    CheckVerdict verdict = CheckVerdict::unknown;
    std::string label;
    std::string plain;
    std::string soft_line;
    std::string card_plain;
    int score_delta = 0;               // points the caller adds to the Moment Score; may be < 0
    std::vector<std::string> signals;  // at most 14
    std::string domain;
    std::string url;
    std::string error;
    std::string surface;  // link, pay, download or chain
    std::optional<sense::ShortLinkExpansion> short_link;
    std::optional<sense::ReachCopy> reach;
    std::string how;
    std::string reach_line;
    std::string kicker;
    std::string education_line;
    std::string feed_line;

    Json to_json() const;
};

struct CheckRequest {
    bool force = false;                // look again instead of reading a kept card
    std::string reason;                // the caller's word
    std::string url;                   // the address to look at; the host's root page when empty
    std::vector<std::string> signals;  // the Moment Score's signals of the moment
};

// Not built yet: the Kiv Check; meanwhile no Check runs and no card comes back.
inline std::optional<CheckCard> check(std::string_view, const CheckRequest&) {
    return std::nullopt;
}

// Signal texts that make a cautious card worth a pause; matched inside the joined signals, so
// "brand_mismatch:{brand}" and "shortener:{start}->{land}" count.
inline constexpr std::array<std::string_view, 20> ELEVATING_SIGNALS = {
    "clone",
    "lookalike",
    "redirect_lookalike",
    "redirect_escape",
    "redirect_chain",
    "packed_landing",
    "brand_mismatch",
    "brand_download",
    "shortener:",
    "unknown_brand_login",
    "urgent_scam_copy",
    "young_name",
    "quiz_pay",
    "subscribe_trap",
    "earn_watch",
    "sideload",
    "kit_warn",
    "kit_face",
    "gift",
    "remote_money",
};

// A likely fake, or a cautious card with a strong signal; false without a card.
inline bool should_elevate(const CheckCard* card) {
    if (card == nullptr) return false;
    if (card->verdict == CheckVerdict::likely_fake) return true;
    if (card->verdict != CheckVerdict::caution) return false;
    std::string joined;
    for (const std::string& signal : card->signals) joined += to_lower_ascii(signal) + " ";
    return std::any_of(ELEVATING_SIGNALS.begin(), ELEVATING_SIGNALS.end(),
                       [&](std::string_view word) { return joined.find(word) != joined.npos; });
}

}  // namespace kiv::check
