// The fog card (Kiv did not get the page) and the lines that say how far Kiv looked.
#include <algorithm>
#include <array>

#include "common/text.h"
#include "core/voice/kiv_voice_card.h"
#include "core/voice/kiv_voice_text.h"

namespace kiv::voice {
namespace {

using voice_text::contains;

// Pairs one error word with the sentence shown for it. Both views point at string literals, so a
// row owns nothing and stays valid for the whole run.
struct FogReason {
    std::string_view error;  // compared exactly: several are the HTTP client's failure names
    std::string_view sentence;
};

// An error word with no row here gets FOG_FALLBACK, so a new word needs its own row to be worded
// differently. Words may share a sentence, as the three timeout names do. Keep the array size
// equal to the number of rows: a larger size would leave a blank row that matches an empty error
// and returns an empty sentence.
constexpr std::array<FogReason, 24> FOG_WHY{{
    {"cloaked", "A check page hid where it goes."},
    {"rate_limited", "The site asked Kiv to wait, so Kiv stopped."},
    {"private_or_local_ip", "This points at a private address Kiv will not open."},
    {"resolve_failed", "The internet doesn't know this name."},
    {"no_public_ip", "This name has no public address Kiv can open."},
    {"need_dns_name", "Kiv couldn't look this name up."},
    {"Timeout", "The site didn't answer in time."},
    {"ConnectTimeout", "The site didn't answer in time."},
    {"ReadTimeout", "The site didn't answer in time."},
    {"ConnectionError", "Kiv couldn't connect."},
    {"tls_fail_or_unreachable", "Kiv couldn't connect."},
    {"SSLError", "The secure connection failed."},
    {"unreachable", "Kiv couldn't reach it."},
    {"too_many_hops", "The link bounced too many times."},
    {"fetch_failed", "Kiv didn't get a page back."},
    {"no_host", "That isn't a website name."},
    {"empty", "That isn't a website name."},
    {"https_only", "Kiv will not open this over a plain connection."},
    {"denied", "Kiv was not allowed to open this."},
    {"gate_denied", "Kiv was not allowed to open this."},
    {"redirect_missing", "The link didn't say where it goes."},
    {"credentials", "This address isn't something Kiv will open."},
    {"scheme", "This address isn't a web link Kiv can open."},
    {"demo_host", "This is only practice."},
}};

constexpr std::string_view FOG_FALLBACK = "Kiv didn't get a page back.";
// fog_facts can gather three optional lines and two fixed ones, five in all. The cut keeps the
// first four, so the order in which lines are added is their priority.
constexpr std::size_t FOG_FACTS_SHOWN = 4;

// Holds both wordings of one depth, so reach_line and feed_reach_line cannot disagree about which
// depth a word means.
struct ReachWords {
    std::string_view depth;
    std::string_view card;
    std::string_view feed;
};

// The last row words name and every other depth.
constexpr std::array<ReachWords, 3> REACH_WORDS{{
    {"public_page", REACH_PUBLIC, "Kiv Check opened the public page (not your tab)."},
    {"could_not_see", REACH_COULD_NOT_SEE_HOW,
     "Kiv Check tried the public page and didn't get it back."},
    {"name", REACH_NAME, "Kiv Check looked at the name. HTTPS stays locked."},
}};

// Trims and lower-cases the depth before the lookup, so " Public_Page " still finds public_page.
// The returned reference points into the static table and does not depend on the argument.
const ReachWords& reach_words(std::string_view depth) {
    const std::string word = to_lower_ascii(trim(depth));
    for (const auto& row : REACH_WORDS) {
        if (row.depth == word) return row;
    }
    // The name row must stay last, because an empty or unknown depth lands here and then claims no
    // more than a look at the name.
    return REACH_WORDS.back();
}

}  // namespace

std::string fog_why_line(std::string_view error) {
    // Only the edges are trimmed and case is kept: " Timeout " finds its row, while "timeout" gets
    // the fallback.
    const std::string_view key = trim_view(error);
    for (const auto& row : FOG_WHY) {
        if (row.error == key) return std::string(row.sentence);
    }
    return std::string(FOG_FALLBACK);
}

std::string fog_plain(std::string_view host, std::string_view error) {
    const std::string name = trim(host);
    // With no host and the error "ReadTimeout" this reads "Kiv tried to open this. The site didn't
    // answer in time. That's not a pass."
    return voice_text::cat({"Kiv tried to open ", voice_text::or_else(name, "this"), ". ",
                            fog_why_line(error), " That's not a pass."});
}

std::vector<std::string> fog_facts(std::span<const std::string> signals,
                                   std::string_view reach_error) {
    // Lower-cased copies are made once, since up to three tests below each scan the whole list.
    std::vector<std::string> lowered;
    for (const auto& signal : signals) lowered.push_back(to_lower_ascii(signal));
    // True when at least one signal passes the test; an empty list passes none, so no optional
    // line is added for it.
    const auto any_signal = [&](auto&& test) {
        return std::any_of(lowered.begin(), lowered.end(), test);
    };

    std::vector<std::string> lines;
    // The reach record's error and the signals are two routes to the same fact, joined here so
    // that the line appears once even when both report it.
    const bool hid = to_lower_ascii(reach_error) == "cloaked" || any_signal([](const auto& s) {
                         return s.starts_with("shortener") || contains(s, "cloaked");
                     });
    if (hid) lines.emplace_back("This short link hid where it goes.");
    if (any_signal([](const auto& s) { return s == "tls_name_mismatch"; }))
        lines.emplace_back("The security name on this site didn't match.");
    if (any_signal(
            [](const auto& s) { return s.starts_with("lookalike") || s.starts_with("clone"); }))
        lines.emplace_back("The name itself already looks off.");
    // This line and the next do not depend on the signals, so a call with no input still returns
    // these two.
    lines.emplace_back("Kiv won't call this clean, and won't call it a scam either.");
    lines.emplace_back("Don't pay, sign in, or download here for now.");
    // Each line is added at most once above, so only the cut remains.
    if (lines.size() > FOG_FACTS_SHOWN) lines.resize(FOG_FACTS_SHOWN);
    return lines;
}

std::string fog_next_line() { return std::string(FOG_NEXT_LINE); }

std::string reach_line(std::string_view depth) { return std::string(reach_words(depth).card); }

std::string feed_reach_line(std::string_view depth) { return std::string(reach_words(depth).feed); }

}  // namespace kiv::voice
