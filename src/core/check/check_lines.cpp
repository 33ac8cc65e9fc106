// The Check's wording pickers: which surface a card speaks of, its warning and next-step lines,
// its wording block and the feed line once the moment is answered.
#include <algorithm>
#include <array>
#include <utility>

#include "core/check/kiv_check.h"
#include "core/voice/kiv_voice_card.h"
#include "core/voice/kiv_voice_lines.h"

namespace kiv::check {
namespace {

// The order matters: soft_line falls back to the entry at index 1, so "pay" has to stay second.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> SOFT_LINES = {{
    {"link", "This link doesn't look like the real one."},
    {"pay", "This page doesn't look like the real place to pay."},
    {"download", "This download doesn't look like it came from the real place."},
    {"chain", "This looks like a rushed path. One story across a few steps."},
}};

constexpr std::array<std::string_view, 10> DOWNLOAD_HINTS = {
    "anydesk",  "teamviewer", "rustdesk",  "remotepc",    "chrome-remote",
    "download", "setup.exe",  "installer", "get-anydesk", "remote-desktop"};

bool has(std::string_view blob, std::string_view word) { return blob.find(word) != blob.npos; }

bool has_any(std::string_view blob, std::span<const std::string_view> words) {
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view word) { return has(blob, word); });
}

// Whole-signal comparison, unlike has_any, which also finds a word inside a longer one. It is
// case-sensitive, so callers pass signals through lowered first.
bool equals_any(std::span<const std::string> signals, std::span<const std::string_view> words) {
    return std::any_of(signals.begin(), signals.end(), [&](const std::string& signal) {
        return std::find(words.begin(), words.end(), signal) != words.end();
    });
}

std::vector<std::string> lowered(std::span<const std::string> texts) {
    std::vector<std::string> out;
    out.reserve(texts.size());
    for (const std::string& text : texts) out.push_back(to_lower_ascii(text));
    return out;
}

}  // namespace

// The first matching rule decides, from the most specific story to the plain "link" default. Some
// rules search the blob, all facts joined in lower case, and so also react to words in the
// hostname or the reason; others need an exact entry in `signals`. The space after each part keeps
// a word from matching across two of them.
std::string pick_surface(const SurfaceFacts& facts) {
    const std::vector<std::string> signals = lowered(facts.signals);
    const std::vector<std::string> moment = lowered(facts.moment_signals);
    std::string blob;
    for (const std::string& part : signals) blob += part + " ";
    for (const std::string& part : moment) blob += part + " ";
    for (const std::string_view part : {facts.hostname, facts.reason, facts.why, facts.surface})
        blob += to_lower_ascii(part) + " ";

    // Only moment signals are tested for the "chain:" prefix. A "chain:link" that appears solely
    // in `signals` gets past this rule and is handled by NAME_WORDS below.
    if (std::any_of(moment.begin(), moment.end(),
                    [](const std::string& s) { return s.starts_with("chain:"); }) ||
        has(blob, "chain_walkthrough"))
        return "chain";
    static constexpr std::array<std::string_view, 4> DOWNLOAD_WORDS = {
        "packed_landing", "brand_download", "packed_kit", "remote"};
    // Ahead of the pay rules, so hostname "download.example" with signal "password_form" gives
    // "download". The blob includes the incoming surface, so a surface already set to "download"
    // stays so unless the chain rule applied.
    if (has_any(blob, DOWNLOAD_WORDS) || has_any(blob, DOWNLOAD_HINTS)) return "download";
    if (has(blob, "redirect_escape")) return "link";
    static constexpr std::array<std::string_view, 9> NAME_WORDS = {
        "clone",     "lookalike",           "punycode",   "ip_literal",    "shortener",
        "deception", "unknown_brand_login", "chain:link", "redirect_chain"};
    static constexpr std::array<std::string_view, 3> PAY_SIGNALS = {
        "password_form", "urgent_scam_copy", "brand_mismatch"};
    // A doubtful name alone is about the link; with a payment signal it is about paying.
    // {"lookalike"} gives "link", {"lookalike", "password_form"} gives "pay".
    if (has_any(blob, NAME_WORDS)) return equals_any(signals, PAY_SIGNALS) ? "pay" : "link";
    static constexpr std::array<std::string_view, 1> GOOD_TAIL = {"known_good_tail"};
    // Has to precede the pay test: {"known_good_tail", "password_form"} gives "link", and with the
    // two swapped it would give "pay".
    if (equals_any(signals, GOOD_TAIL)) return "link";
    if (equals_any(signals, PAY_SIGNALS)) return "pay";
    static constexpr std::array<std::string_view, 1> REPORTED = {"wallet_reported"};
    if (equals_any(signals, REPORTED) || has(blob, "clipboard_crypto")) return "pay";
    return "link";
}

std::string soft_line(std::string_view surface) {
    for (const auto& [known, line] : SOFT_LINES)
        if (known == surface) return std::string(line);
    return std::string(SOFT_LINES[1].second);
}

// Every surface's next step is the companion line.
std::string education_line(std::string_view) { return std::string(voice::COMPANION); }

// Builds one of three cards: could not see, warning, or all well. The last also takes any other
// verdict when there is no fog. Fields a branch does not set keep their VoiceBlock defaults, so
// only the fog card sets facts, a next line and a label here.
VoiceBlock voice_card(CheckVerdict verdict, std::string_view surface,
                      std::span<const std::string> signals, std::string_view plain,
                      const std::optional<sense::ReachCopy>& reach) {
    const std::vector<std::string> lower = lowered(signals);
    const bool fog = std::find(lower.begin(), lower.end(), "could_not_see") != lower.end() ||
                     (reach && sense::is_could_not_see(*reach));
    const bool warns = verdict == CheckVerdict::likely_fake || verdict == CheckVerdict::caution;
    VoiceBlock block;
    // A warning outranks fog: with likely_fake or caution the warning card is shown even if part
    // of the page could not be seen. Fog can come from a signal alone, so `reach` may be empty
    // inside this branch.
    if (fog && !warns) {
        block.soft_line = std::string(voice::REACH_COULD_NOT_SEE);
        block.kicker = voice::device_kicker("could_not_see");
        block.card_plain = reach ? voice::fog_plain(reach->host, reach->error) : voice::fog_plain();
        block.card_facts = voice::fog_facts(signals, reach ? reach->error : std::string());
        block.next_line = std::string(voice::FOG_NEXT_LINE);
        block.label = "Couldn't see";
        return block;
    }
    if (warns) {
        block.soft_line = soft_line(surface);
        block.kicker = std::string(voice::KICKER_CHECK);
        const std::string story = trim(plain);
        // The story is added only when it says something beyond the soft line; otherwise the card
        // would repeat the same sentence.
        block.card_plain = !story.empty() && story != block.soft_line
                               ? block.soft_line + " " + story
                               : block.soft_line;
        return block;
    }
    block.soft_line = std::string(voice::FREE_TITLE);
    block.kicker = voice::device_kicker("walk");
    const std::string story = trim(plain);
    block.card_plain = story.empty() ? std::string(voice::COMPANION_GOOD) : story;
    return block;
}

// The order of the tests is the priority. The verdict likely_fake gives the held line even with
// outcome "continued", and "continued" in turn outranks surface and the remaining verdicts.
// Surface "chain" with verdict "unknown" therefore speaks of the rushed path, not of something
// unseen. The final line serves any verdict not named above.
std::string feed_line(std::string_view surface, std::string_view verdict,
                      std::string_view outcome) {
    if (outcome == "Keep me safe" || verdict == "likely_fake")
        return "I held that for you. You're good.";
    if (outcome == "continued") return "You're good. Go on.";
    if (surface == "chain") return "Hang on. That looked like a rushed path.";
    if (verdict == "caution") return "Hang on. This didn't look right.";
    if (verdict == "unknown") return "Couldn't see where that went. HTTPS stayed locked.";
    return "I didn't see a rush on this PC.";
}

}  // namespace kiv::check
