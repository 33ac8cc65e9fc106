/*
 * Works out the facts a money pause is gated on: the spellings of its host, the rails its reason
 * and moment name, how long the cool timer runs, whether the bypass is hidden, and the nonce.
 * Rails found by rails_from_moment have the form freeze_gate expects, which weighs them with the
 * band and the quiet mode. Nothing is stored between calls, so the functions share no state.
 */
#include "core/moment/pause/pause_gate.h"
#include "core/moment/score/quiet_mode.h"

#include <algorithm>
#include <array>
#include <set>

#include "common/base64.h"
#include "common/crypto.h"
#include "common/idna.h"
#include "common/text.h"

namespace kiv::moment {
namespace {

using namespace std::string_view_literals;

// These are searched for inside longer text, so "giftcard" yields "gift". The order here is also
// the order in which found rails are listed.
constexpr std::array RAIL_WORDS = {"remote"sv,    "gift"sv,      "wire"sv,
                                   "crypto"sv,    "payapp"sv,    "deception"sv,
                                   "lookalike"sv, "clipboard"sv, "shortener"sv};
// Unlike the words above, these are matched whole, which is why "clipboard_gift" needs its own
// entry beside "clipboard" and "gift".
constexpr std::array MONEY_RAILS = {
    "gift"sv,      "wire"sv,           "crypto"sv,          "payapp"sv,
    "clipboard"sv, "clipboard_gift"sv, "clipboard_crypto"sv};
constexpr std::array DECEPTION_RAILS = {"punycode"sv, "deception"sv, "lookalike"sv, "shortener"sv,
                                        "email_site"sv};

std::string host_of(std::string_view text) {
    std::string host = trim(text);
    const std::size_t scheme = host.find("://");
    if (scheme != std::string::npos) {
        host = host.substr(scheme + 3);
        // The path goes first, so an "@" or ":" inside it cannot be mistaken for the user part or
        // the port.
        host = host.substr(0, host.find_first_of("/?#"));
        const std::size_t at = host.rfind('@');
        if (at != std::string::npos) host = host.substr(at + 1);
        const std::size_t colon = host.rfind(':');
        // A bracketed IPv6 address has colons of its own, so text with a "]" is not cut.
        if (colon != std::string::npos && host.find(']') == std::string::npos)
            host = host.substr(0, colon);
    }
    while (!host.empty() && host.back() == '.') host.pop_back();
    return host;
}

void add_once(std::vector<std::string>& rails, std::string word) {
    if (std::find(rails.begin(), rails.end(), word) == rails.end())
        rails.push_back(std::move(word));
}

// The set's transparent comparison lets a string_view be looked up without building a string for
// each word.
template <std::size_t N>
bool any_of_rails(const std::set<std::string, std::less<>>& rails,
                  const std::array<std::string_view, N>& words) {
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view word) { return rails.contains(word); });
}

}  // namespace

DisplayHosts display_hosts(std::string_view value) {
    const std::string host = host_of(value);
    DisplayHosts out;
    out.domain = to_lower_ascii(host);
    const std::optional<std::string> ascii = idna_to_ascii(host);
    // A name that cannot be converted falls back to its lower-cased form, so ascii_host is filled
    // whenever the domain is.
    out.ascii_host = ascii ? to_lower_ascii(*ascii) : out.domain;
    const std::optional<std::string> unicode = idna_to_unicode(out.ascii_host);
    out.display_host = unicode ? *unicode : host;
    return out;
}

int cool_seconds_for_mode(std::string_view mode) {
    switch (quiet_mode_or_soft(mode)) {
        case QuietMode::normal:
            return 16;
        case QuietMode::strict:
            return 28;
        case QuietMode::soft:
            break;
    }
    return 10;
}

// Lists the rails in two passes: table words found anywhere in the joined text, then the head of
// each signal. A signal "Remote_tool:x" adds "remote" in the first pass and "remote_tool" in the
// second.
std::vector<std::string> rails_from_moment(std::string_view reason,
                                           const std::optional<MomentSnapshot>& moment) {
    std::string text(reason);
    if (moment) {
        // The space keeps a word from forming across two joined pieces, such as "gi" followed by
        // "ft".
        for (const std::string& signal : moment->signals) text += " " + signal;
        for (const std::string& rail : moment->rails) text += " " + rail;
    }
    text = to_lower_ascii(text);
    std::vector<std::string> rails;
    for (std::string_view word : RAIL_WORDS) {
        if (text.find(word) != std::string::npos) rails.emplace_back(word);
    }
    if (text.find("bank_during_remote") != std::string::npos) add_once(rails, "wire");
    if (text.find("clipboard_phone_land") != std::string::npos) {
        add_once(rails, "remote");
        add_once(rails, "clipboard");
    }
    if (moment) {
        for (const std::string& signal : moment->signals) {
            // With no colon, find gives npos and substr keeps the whole signal.
            const std::string head = to_lower_ascii(signal.substr(0, signal.find(':')));
            if (!head.empty()) add_once(rails, head);
        }
    }
    return rails;
}

CoolGate freeze_gate(std::string_view band, const std::vector<std::string>& rail_list,
                     std::string_view quiet_mode) {
    std::string word = to_lower_ascii(trim(band));
    if (word.empty()) word = "hold";
    const std::set<std::string, std::less<>> rails(rail_list.begin(), rail_list.end());
    const bool money = any_of_rails(rails, MONEY_RAILS);
    const bool deception = any_of_rails(rails, DECEPTION_RAILS);
    const bool remote = std::any_of(rails.begin(), rails.end(), [](const std::string& rail) {
        return rail.starts_with("remote");
    });
    const bool full = word == "full";
    CoolGate gate;
    // Hiding the bypass takes a full band, a remote rail and a money or deception rail together.
    // Full with "remote" and "gift" hides it and cools 28 seconds; full with "gift" alone cools 28
    // but leaves it shown; a hold band in normal mode cools 16.
    gate.hide_bypass = full && remote && (money || deception);
    gate.cool_seconds = full && (money || deception || remote)
                            ? cool_seconds_for_mode("strict")
                            : cool_seconds_for_mode(quiet_mode.empty() ? "soft" : quiet_mode);
    return gate;
}

std::optional<std::string> new_gate_nonce() {
    // Eighteen bytes encode to exactly 24 characters with no padding. If the system gives no
    // random bytes, the caller gets none instead of a guessable nonce.
    const std::optional<std::string> bytes = secure_random(18);
    if (!bytes) return std::nullopt;
    return base64url_encode(*bytes, false);
}

}  // namespace kiv::moment
