// The Kiv Check as its callers reach it: the card that tells what a site or link is, the pickers
// of its wording, and the test that turns a cautious card into a pause. Any thread; `check` may
// follow a short link and open the public page, and blocks while it does (workers and the
// clipboard thread only, never the engine loop). It takes no lock and keeps no state.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/text.h"
#include "core/check/site_brief.h"
#include "core/net/guarded_fetch.h"
#include "core/sense/links/redirect_chain.h"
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

inline constexpr std::string_view PRODUCT = "kiv_check";
inline constexpr std::string_view CRYPTO_LIMIT =
    "Kiv can hang on this page. Once crypto is sent, Kiv cannot get it back.";

// The TLS handshake the payment-site look made.
struct SiteTls {
    bool ok = false;
    std::string issuer;
};

// One Check card.
struct CheckCard {
    CheckVerdict verdict = CheckVerdict::unknown;
    std::string label;
    std::string plain;
    std::string soft_line;
    std::string card_plain;
    int score_delta = 0;               // points the caller adds to the Moment Score; may be < 0
    std::vector<std::string> signals;  // at most 14
    std::string domain;      // the land of a followed short link, else the host asked about
    std::string asked_host;  // the canonical host after an alias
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
    std::vector<std::string> card_facts;  // a fog card's lines
    std::string next_line;
    bool need_actual_link = false;
    std::string crypto_limit;
    bool kit_warn = false;
    std::string scam_why;
    std::string alias_note;
    std::string alias_from;
    std::optional<sense::RedirectChainResult> redirect_chain;
    std::optional<sense::RedirectEscapeResult> redirect_escape;
    std::vector<std::string> hops;  // of the page the base result read
    std::string title;
    std::string description;
    std::string site_name;
    std::optional<SiteTls> tls;  // a main card's
    bool wallet = false;         // a wallet card
    std::optional<bool> listed;  // a wallet card: the address is on the report list
    std::string shape;           // a wallet card: the address's shape
    std::optional<SiteBrief> site_brief;
    std::vector<BriefFact> fact_rows;  // a main card's facts: its brief's

    Json to_json() const;
};

struct CheckRequest {
    bool force = false;                // look again instead of reading a kept answer
    std::string reason;                // the caller's word; it only steers the surface
    std::string url;                   // the address to look at; the host's root page when empty
    std::vector<std::string> signals;  // the Moment Score's signals of the moment
    bool hold_open = false;            // a pause is being opened: the page look's gate is "hold"
    std::optional<net::FetchResult> fetched;  // a page the caller already fetched
};

// The card for `hostname`; none only when a collaborator failed outright.
std::optional<CheckCard> check(std::string_view hostname, const CheckRequest& request);

// ---- Wording pickers, shared with the pause and the feed ----

// The card-like facts the surface choice reads.
struct SurfaceFacts {
    std::span<const std::string> signals;
    std::string_view why;
    std::string_view surface;
    std::string_view hostname;
    std::string_view reason;
    std::span<const std::string> moment_signals;
};
// "link", "pay", "download" or "chain".
std::string pick_surface(const SurfaceFacts& facts);

// The warning line and the calm next-step line of a surface; any other surface gets "pay"'s.
std::string soft_line(std::string_view surface);
std::string education_line(std::string_view surface);

// The wording a verdict, surface and signals give a card.
struct VoiceBlock {
    std::string soft_line;
    std::string kicker;
    std::string card_plain;
    std::vector<std::string> card_facts;  // fog only
    std::string next_line;                // fog only
    std::string label;                    // fog only
};
VoiceBlock voice_card(CheckVerdict verdict, std::string_view surface,
                      std::span<const std::string> signals, std::string_view plain = {},
                      const std::optional<sense::ReachCopy>& reach = std::nullopt);

// The line the feed shows once the moment is answered; outcome "held" unless said.
std::string feed_line(std::string_view surface, std::string_view verdict = {},
                      std::string_view outcome = "held");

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
