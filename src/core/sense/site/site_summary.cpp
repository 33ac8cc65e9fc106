/*
 * Answers from the first source that yields a good enough line, cheapest first, so the blocking
 * reputation request runs only after the known line and the page's description have failed. Page
 * text goes through `clean_summary_text` before it is measured, so the minimum lengths count
 * readable characters and not markup. A known line skips those limits.
 */
#include "core/sense/site/site_summary.h"

#include <re2/re2.h>

#include "common/text.h"
#include "core/sense/site/html_unescape.h"
#include "core/sense/site/known_sites.h"
#include "core/sense/site/outside_looks.h"

namespace kiv::sense {
namespace {

constexpr std::string_view ELLIPSIS = "…";
constexpr std::string_view CUT_TAIL = " ,.;:";

const RE2& tag_pattern() {
    static const RE2 pattern("<[^>]+>");
    return pattern;
}

// Every Unicode white space character, not only ASCII: "&nbsp;" and its kin are read by then.
const RE2& space_run_pattern() {
    static const RE2 pattern(
        R"([\t\n\x{0B}\f\r\x{1C}-\x{1F} \x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029})"
        R"(\x{202F}\x{205F}\x{3000}]+)");
    return pattern;
}

// Lengths are in characters, not bytes. A 250-character text is cut to 199, then back to its last
// space, and loses trailing spaces and punctuation, so the ellipsis fits within 200. Without a
// space all 199 stay.
std::string cut_to_length(std::string text) {
    if (utf8_length(text) <= LONGEST_SUMMARY) return text;
    text = utf8_prefix(text, LONGEST_SUMMARY - 1);
    if (const std::size_t space = text.rfind(' '); space != std::string::npos) {
        text.resize(space);
    }
    const std::size_t kept = text.find_last_not_of(CUT_TAIL);
    text.resize(kept == std::string::npos ? 0 : kept + 1);
    return text.append(ELLIPSIS);
}

}  // namespace

// References are read before tags are removed, so "&lt;b&gt;" goes as a tag too. A tag leaves a
// space, so "one<br>two" does not fuse into one word.
std::string clean_summary_text(std::string_view text) {
    std::string plain = html_unescape(to_valid_utf8(text));
    RE2::GlobalReplace(&plain, tag_pattern(), " ");
    RE2::GlobalReplace(&plain, space_run_pattern(), " ");
    return cut_to_length(trim(plain));
}

bool usable_title(std::string_view cleaned_title) {
    if (utf8_length(cleaned_title) < MIN_TITLE) return false;
    const std::string lower = to_lower_ascii(cleaned_title);
    return !lower.ends_with(" | home") && !lower.ends_with(" - home");
}

std::string about(std::string_view host, const std::optional<CheckPage>& check,
                  SiteReputation& reputation) {
    const std::string name = summary_host(host);
    if (const auto known = known_about_line(name)) return std::string(*known);

    const CheckPage page = check.value_or(CheckPage{});
    const std::string description = clean_summary_text(page.description);
    if (utf8_length(description) >= MIN_DESCRIPTION) return description;

    if (!name.empty()) {
        const std::string line = about_line(reputation.fetch(name));
        // An empty line, as from a missing rating, falls short here too and leads on to the title.
        if (utf8_length(line) >= MIN_DESCRIPTION) return line;
    }

    const std::string title = clean_summary_text(page.title);
    const std::string site_name = clean_summary_text(page.site_name);
    const bool title_usable = usable_title(title);
    if (!site_name.empty() && title_usable) return site_name + " — " + title + ".";
    if (title_usable) return title;
    if (utf8_length(site_name) >= MIN_SITE_NAME) {
        return site_name + " — official site at " + name + ".";
    }
    return std::string(NO_DESCRIPTION_LINE);
}

std::string about(std::string_view host, const std::optional<CheckPage>& check) {
    return about(host, check, program_reputation());
}

}  // namespace kiv::sense
