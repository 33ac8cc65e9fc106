/*
 * Sorts the words of a sign into a rail, its points, a chain stage and the verdict whether it must
 * be held. Reasons are mostly searched for fragments, while `classify_rail` and
 * `match_remote_host` accept a host only on whole words. A rail from `classify_rail` can be passed
 * to `rail_points` and `stage_of`, and the collected stages to `chain_line`. All of it runs on
 * constant tables, and in several of them the order of tests decides the result.
 */
#include "core/moment/score/moment_rails.h"

#include <algorithm>
#include <span>
#include <utility>

#include "common/host_name.h"
#include "common/text.h"

namespace kiv::moment {
namespace {

// Changes ASCII letters only and ignores the locale; bytes of UTF-8 text pass through as they are.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// `text` holds `word` (lower case) in any case. Words hold no blank, so testing the reason and
// the domain one by one is the same as testing them joined by a blank, with no copy.
bool holds(std::string_view text, std::string_view word) {
    // The sum on the left keeps the test right for a word longer than the text, where subtracting
    // the unsigned sizes would wrap round.
    for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
        std::size_t j = 0;
        while (j < word.size() && lower(text[i + j]) == word[j]) ++j;
        if (j == word.size()) return true;
    }
    return false;
}

bool holds_any(std::string_view text, std::span<const std::string_view> words) {
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view word) { return holds(text, word); });
}

// A host names a word only as whole labels or dash-separated words: "wise" is not in
// "otherwise-shop.com".
bool host_holds_any(std::string_view host, std::span<const std::string_view> words) {
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view word) { return host_has_word(host, word); });
}

// Tested first and matched as a fragment, so the reason "clipboard_gift" is classed as "gift" (45
// points), not as "clipboard_gift" (36).
constexpr std::array GIFT_WORDS = {"gift"sv, "prepaid"sv, "itunes"sv};
constexpr std::array WIRE_WORDS = {"westernunion"sv, "moneygram"sv, "wire"sv, "remitly.com"sv};
// Has to be tested before CRYPTO_WORDS, whose "crypto" is also a fragment of this word. The order
// gives "clipboard_crypto" its own rail with 36 points instead of 35.
constexpr std::array CLIPBOARD_CRYPTO_WORDS = {"clipboard_crypto"sv};
constexpr std::array DOWNLOAD_WORDS = {"rush_download"sv, "installer"sv, "setup.exe"sv};
constexpr std::array REMOTE_WORD = {"remote"sv};
constexpr std::array PAYAPP_WORDS = {"cashapp"sv, "zelle"sv, "venmo.com"sv};
constexpr std::array CRYPTO_WORDS = {"crypto"sv, "binance"sv,      "coinbase"sv,
                                     "paxful"sv, "localbitcoin"sv, "wallet_reported"sv};
constexpr std::array REDIRECT_CHAIN_WORDS = {"redirect_chain"sv};
constexpr std::array REDIRECT_ESCAPE_WORDS = {"redirect_escape"sv};
// Comes before TRAP_WORDS, because "short_hide" also holds "hide" and would otherwise become a
// trap.
constexpr std::array SHORTENER_WORDS = {"short_hide"sv, "shortener"sv};
constexpr std::array FRESH_WORDS = {"fresh"sv};
// These short fragments reach far: "lookalike" holds "look" and "cname_hide" holds "hide", so both
// land on the trap rail with 22 points.
constexpr std::array TRAP_WORDS = {"odd_route"sv,  "look"sv,    "trap"sv, "off_chrome"sv,
                                   "shape_seen"sv, "ip_seen"sv, "hide"sv};
constexpr std::array PHONE_HOME_WORDS = {"phone_home"sv, "junk_burst"sv, "malware"sv, "miner"sv};
constexpr std::array SENSOR_WORDS = {"sensor"sv, "camera_need"sv, "device_need"sv, "webcam"sv};
constexpr std::array DECEPTION_WORDS = {"punycode"sv,   "ip_literal"sv,    "email_site"sv,
                                        "email_scam"sv, "clipboard_url"sv, "deception"sv};
// The catch-all for money, tested last so that a more exact word wins: "sketchy_money_crypto" is
// crypto, while plain "sketchy_money" falls through to the gift rail.
constexpr std::array MONEY_WORDS = {"money"sv};

// Only views the word table, so a table used here must live as long as the program.
struct RailTest {
    std::span<const std::string_view> words;
    std::string_view rail;
};

// In order: the first test whose word the reason holds, or the domain names, gives the rail.
constexpr std::array<RailTest, 17> RAIL_TESTS = {{
    {GIFT_WORDS, "gift"},
    {WIRE_WORDS, "wire"},
    {CLIPBOARD_CRYPTO_WORDS, "clipboard_crypto"},
    {DOWNLOAD_WORDS, "download"},
    {REMOTE_FRAGMENTS, "remote"},
    {REMOTE_WORD, "remote"},
    {PAYAPP_WORDS, "payapp"},
    {CRYPTO_WORDS, "crypto"},
    {REDIRECT_CHAIN_WORDS, "redirect_chain"},
    {REDIRECT_ESCAPE_WORDS, "redirect_escape"},
    {SHORTENER_WORDS, "shortener"},
    {FRESH_WORDS, "fresh"},
    {TRAP_WORDS, "trap"},
    {PHONE_HOME_WORDS, "phone_home"},
    {SENSOR_WORDS, "sensor"},
    {DECEPTION_WORDS, "deception"},
    {MONEY_WORDS, "gift"},
}};

// Wider than DOWNLOAD_WORDS: the reason "download" is classed as rail "other", yet still counts as
// the download stage.
constexpr std::array STAGE_DOWNLOAD_WORDS = {"download"sv, "installer"sv, "setup"sv};

// A rail added to RAIL_TESTS needs a row here too, or it is silently worth RAIL_OTHER.
constexpr std::array<std::pair<std::string_view, int>, 16> POINTS = {{
    {"gift", RAIL_GIFT},
    {"wire", RAIL_WIRE},
    {"crypto", RAIL_CRYPTO},
    {"payapp", RAIL_PAYAPP},
    {"remote", RAIL_REMOTE},
    {"clipboard_gift", CLIPBOARD},
    {"clipboard_crypto", CLIPBOARD},
    {"deception", RAIL_DECEPTION},
    {"shortener", RAIL_SHORTENER},
    {"redirect_chain", RAIL_REDIRECT_CHAIN},
    {"redirect_escape", RAIL_REDIRECT_CHAIN},
    {"fresh", RAIL_FRESH},
    {"trap", RAIL_TRAP},
    {"download", RAIL_DOWNLOAD},
    {"phone_home", RAIL_PHONE_HOME},
    {"sensor", RAIL_SENSOR},
}};

constexpr std::array MONEY_RAILS = {"gift"sv,   "wire"sv,           "crypto"sv,
                                    "payapp"sv, "clipboard_gift"sv, "clipboard_crypto"sv};

constexpr std::array LINK_RAILS = {"deception"sv, "shortener"sv,      "fresh"sv,
                                   "trap"sv,      "redirect_chain"sv, "redirect_escape"sv};
// Catches link signs that were given another rail: "lookalike_gift" has the rail gift, but its
// stage is link.
constexpr std::array LINK_REASONS = {
    "lookalike"sv, "punycode"sv,   "ip_literal"sv, "email_scam"sv,     "cname_hide"sv,
    "odd_route"sv, "short_hide"sv, "shortener"sv,  "redirect_chain"sv, "redirect_escape"sv};

constexpr std::array HABIT_BLOCKING = {
    "lookalike"sv, "punycode"sv,   "ip_literal"sv,         "email_site"sv,      "email_scam"sv,
    "deception"sv, "shortener"sv,  "short_hide"sv,         "fresh"sv,           "redirect_chain"sv,
    "trap"sv,      "cname_hide"sv, "phone_home"sv,         "junk_burst"sv,      "rush_download"sv,
    "installer"sv, "sensor"sv,     "bank_during_remote"sv, "bank_during_rush"sv};

// Found anywhere in a reason, so "brand_lookalike" counts too. Words that stand only in
// UNWANTED_REASONS, such as "email_site", must match the whole reason.
constexpr std::array UNWANTED_FRAGMENTS = {"lookalike"sv,  "clone"sv,      "punycode"sv,
                                           "ip_literal"sv, "email_scam"sv, "shortener_cloaked"sv,
                                           "short_hide"sv, "cname_hide"sv};

// The keys must equal what `chain_text` builds, byte for byte, arrow included. Order counts:
// "link→download" has a line of its own, "download→link" gets the rushed line.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> CHAIN_LINES = {{
    {"link→download→money",
     "This looks like a rushed path. A link, then a download. I already paused it."},
    {"link→money→download",
     "This looks like a rushed path. A link, then money. I already paused it."},
    {"link→download", "This looks like a rushed path. A link, then a download. I'm right here."},
    {"link→remote", "This looks like a link paired with someone else on this PC. I'm right here."},
    {"link→remote→download",
     "This looks like a rushed path. A link, someone else on this PC, then a download. I already "
     "paused it."},
    {"link→money", "This looks like a rushed path. A link, then a payment. I'm right here."},
    {"remote→download",
     "This looks like someone else on this PC paired with a download. I already paused it."},
    {"download→remote",
     "This looks like a download paired with someone else on this PC. I already paused it."},
    {"download→money", "This looks like a download before money moves. I already paused it."},
    {"download→link→money", "This looks like a rushed path. I already paused it."},
    {"money→download", "This looks like a payment paired with a download. I'm right here."},
    {"money→link", "This looks like a payment paired with a mismatched link. I'm right here."},
}};
constexpr std::string_view RUSHED_LINE =
    "This looks rushed. I already paused it. If it's you, go on.";

// The text trimmed and in lower case: a view of it when it is so already, else of `buffer`.
std::string_view lower_trimmed(std::string_view text, std::string& buffer) {
    // The result points into `text` or `buffer`, so both must outlive it and stay unchanged while
    // it is used.
    const std::string_view trimmed = trim_view(text);
    if (std::none_of(trimmed.begin(), trimmed.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
        return trimmed;
    buffer = to_lower_ascii(trimmed);
    return buffer;
}

template <class Words>
bool is_one_of(std::string_view word, const Words& words) {
    return std::find(std::begin(words), std::end(words), word) != std::end(words);
}

}  // namespace

std::string_view classify_rail(std::string_view reason, std::string_view domain) {
    // Each test tries the reason and the domain before the next test runs, so an early hit on the
    // domain beats a later one on the reason. Reason "fresh" on "gift-shop.com" gives gift (45),
    // not fresh (10).
    for (const RailTest& test : RAIL_TESTS)
        if (holds_any(reason, test.words) || host_holds_any(domain, test.words)) return test.rail;
    return "other";
}

int rail_points(std::string_view rail) {
    for (const auto& [word, points] : POINTS)
        if (word == rail) return points;
    return RAIL_OTHER;
}

bool is_money_rail(std::string_view rail) { return is_one_of(rail, MONEY_RAILS); }

std::string_view stage_of(std::string_view rail, std::string_view reason) {
    // Link is asked first, so a sign that fits several stages counts as the link.
    if (is_one_of(rail, LINK_RAILS) || holds_any(reason, LINK_REASONS)) return "link";
    if (rail == "remote" || holds_any(reason, REMOTE_FRAGMENTS)) return "remote";
    if (rail == "download" || holds_any(reason, STAGE_DOWNLOAD_WORDS)) return "download";
    // The reason "bank_during_rush" has the rail "other" and becomes money here.
    // "bank_during_remote" is already classed as remote by its rail and has returned above.
    if (is_money_rail(rail) || holds(reason, "bank_during")) return "money";
    // Rails such as "sensor" and "phone_home" add no stage by themselves.
    return {};
}

bool match_remote_host(std::string_view host) { return host_holds_any(host, REMOTE_FRAGMENTS); }

bool habit_blocked(std::string_view reason, std::string_view host) {
    // The host is searched for fragments too, not whole words: "freshfood.com" holds "fresh" and
    // is blocked. The looser match errs towards leaving a sign undampened.
    return holds_any(reason, HABIT_BLOCKING) || holds_any(host, HABIT_BLOCKING);
}

bool soft_money_reason(std::string_view reason) {
    // Compares case as it stands, so callers pass a lower-case reason, as `unwanted_reason` does.
    // Only "sketchy_money" may carry a suffix.
    return reason.starts_with("sketchy_money") || reason == "gift" || reason == "wire" ||
           reason == "crypto" || reason == "payapp";
}

bool unwanted_reason(std::string_view raw_reason, std::string_view raw_rail,
                     const sense::DeceptionHit* deception) {
    // The score asks this for every event of its window; stored words are lower case already.
    std::string reason_buffer;
    // A second buffer is needed, because the view of the reason may still point into the first.
    std::string rail_buffer;
    const std::string_view reason = lower_trimmed(raw_reason, reason_buffer);
    const std::string_view rail = lower_trimmed(raw_rail, rail_buffer);
    if (is_one_of(reason, UNWANTED_REASONS)) return true;
    // On the deception rail nearly any stated reason is enough: "clipboard_url" is held here
    // though neither word table lists it. "fresh" and "trap" must qualify by the finding below.
    if (rail == "deception" && reason != "fresh" && reason != "trap" && !reason.empty())
        return true;
    if (holds_any(reason, UNWANTED_FRAGMENTS)) return true;
    if (deception == nullptr) return false;
    const std::string_view kind = deception->kind;
    // A plain money reason is not made unwanted by the general kind "deception". With reason
    // "gift", a strong "deception" gives false, but a strong "punycode" gives true.
    const bool money_exception = soft_money_reason(reason) && kind == "deception";
    // A strong "fresh" or "shortener" goes on to the next test, which fails as well because
    // UNWANTED_REASONS has neither.
    if (deception->strength == "strong" && kind != "fresh" && kind != "shortener" && !kind.empty())
        return !money_exception;
    if (is_one_of(kind, UNWANTED_REASONS)) return !money_exception;
    return false;
}

std::string chain_text(const std::vector<std::string>& stages) {
    std::string text;
    for (const std::string& stage : stages) {
        // Put before each stage but the first, so one stage gives its bare name and an empty list
        // gives an empty text.
        if (!text.empty()) text += "→";
        text += stage;
    }
    return text;
}

std::optional<std::string> chain_line(const std::vector<std::string>& stages) {
    if (stages.size() < 2) return std::nullopt;
    const std::string chain = chain_text(stages);
    for (const auto& [known, line] : CHAIN_LINES)
        if (known == chain) return std::string(line);
    // A chain the table does not know still gets a line, so two or more stages never end without
    // one.
    return std::string(RUSHED_LINE);
}

}  // namespace kiv::moment
