/*
 * Reads a page's HTML or the text recognised on a screen into PageMarkers. Both entry points run
 * the same phrase patterns and brand comparison; they differ in how they detect a password prompt,
 * find a title and decide that nothing was seen. Screen text is masked before any of it is kept as
 * title or snippet, while the tests run on the unmasked text.
 */
#include "core/act/ask_kiv/page_markers.h"

#include <re2/re2.h>

#include "common/text.h"
#include "core/sense/brands/clone_look.h"
#include "core/sense/brands/payment_page.h"

namespace kiv::act::ask_kiv {
namespace {

// Caps only the text searched for a brand name; the phrase patterns read the whole text.
constexpr std::size_t BRAND_TEXT_MAX = 4000;

// Like the patterns below, compiled once on first use and then shared; C++ makes that first
// initialisation thread-safe.
const RE2& gift_copy() {
    static const RE2 pattern(R"((?i)gift\s*card|itunes|steam\s*card|google\s*play\s*card)");
    return pattern;
}
const RE2& crypto_copy() {
    static const RE2 pattern(R"((?i)bitcoin|btc\b|ethereum|usdt|crypto\s*wallet|wallet\s*address)");
    return pattern;
}
const RE2& wire_copy() {
    static const RE2 pattern(R"((?i)wire\s*transfer|sort\s*code|iban|account\s*number|swift)");
    return pattern;
}
const RE2& remote_copy() {
    static const RE2 pattern(
        R"((?i)anydesk|teamviewer|remote\s*access|remote\s*desktop|remote\s*tool|quick\s*assist)");
    return pattern;
}
// The second literal begins with "|" and carries on the same alternation. "download" alone does
// not match: "download now" does, "download our report" does not.
const RE2& download_copy() {
    static const RE2 pattern(
        R"((?i)download\s+(?:now|chrome|setup|installer)|install\s+(?:now|chrome|update))"
        R"(|\.exe\b|secure\s*viewer|update\s*required)");
    return pattern;
}
// Screen text has no form element to look for, so the words of a sign-in prompt stand in for it.
// The word boundaries keep "blog in" from matching "log in".
const RE2& screen_password() {
    static const RE2 pattern(R"((?i)\b(?:password|passwd|sign\s*in|log\s*in)\b)");
    return pattern;
}
// The s flag lets a title run over several lines, and the lazy group stops at the first closing
// tag.
const RE2& title_element() {
    static const RE2 pattern(R"((?is)<title[^>]*>(.*?)</title>)");
    return pattern;
}

// Sets only the markers both sources share. The password, brand, title and could_not_see fields
// are left to the caller.
void phrase_markers(moment::PageMarkers& markers, std::string_view text) {
    markers.gift_copy = RE2::PartialMatch(text, gift_copy());
    markers.crypto_copy = RE2::PartialMatch(text, crypto_copy());
    markers.wire_copy = RE2::PartialMatch(text, wire_copy());
    markers.remote_copy = RE2::PartialMatch(text, remote_copy());
    markers.download_copy = RE2::PartialMatch(text, download_copy());
    markers.urgent_copy = sense::has_urgent_copy(text);
    markers.login_copy = sense::has_login_copy(text);
    markers.money_copy = sense::has_money_copy(text);
}

// Any finding from look_page counts as a mismatch. Without a host there is nothing to compare the
// brand with, so the answer is false.
bool brand_mismatch(std::string_view host, std::string_view title, std::string_view text) {
    if (host.empty()) return false;
    return sense::look_page(
               host,
               {.title = title, .body = text, .reach_depth = "public_page", .final_host = host})
        .has_value();
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Digit runs of six or more, a single space or dash between digits joining the run.
std::string mask_digit_runs(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (!is_digit(text[i])) {
            out += text[i++];
            continue;
        }
        std::size_t end = i;
        std::size_t digits = 0;
        std::size_t last_digit = i;
        while (end < text.size()) {
            if (is_digit(text[end])) {
                ++digits;
                // Marks where the run really ends, so what follows is copied from there.
                last_digit = end++;
            } else if ((text[end] == ' ' || text[end] == '-') && end + 1 < text.size() &&
                       is_digit(text[end + 1])) {
                ++end;
            } else {
                break;
            }
        }
        // Only digits count towards six, not separators: "12-34 56" is masked as one run, while
        // "12-34-5" has five digits and is copied unchanged. Two spaces in a row end a run.
        if (digits >= 6)
            out += MASK;
        else
            out.append(text.substr(i, last_digit + 1 - i));
        i = last_digit + 1;
    }
    return out;
}

// Words of six or more letters and digits that hold both, as codes and tokens are written.
std::string mask_code_words(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (!is_digit(text[i]) && !is_letter(text[i])) {
            out += text[i++];
            continue;
        }
        std::size_t end = i;
        bool digit = false;
        bool letter = false;
        while (end < text.size() && (is_digit(text[end]) || is_letter(text[end]))) {
            digit = digit || is_digit(text[end]);
            letter = letter || is_letter(text[end]);
            ++end;
        }
        // "abc123" is masked; "abc12" is too short, and "password" has no digit. Letters are ASCII
        // only, so a byte outside ASCII ends a word.
        if (end - i >= 6 && digit && letter)
            out += MASK;
        else
            out.append(text.substr(i, end - i));
        i = end;
    }
    return out;
}

}  // namespace

// The digit pass runs first and takes long numbers, also those split by spaces or dashes. The word
// pass then catches mixes whose digit runs are short, such as "a1b2c3".
std::string mask_secrets(std::string_view text) { return mask_code_words(mask_digit_runs(text)); }

moment::PageMarkers markers_from_html(std::string_view host, std::string_view body,
                                      std::optional<std::string_view> title) {
    moment::PageMarkers markers;
    phrase_markers(markers, body);
    markers.password_form = sense::has_password_form(body);
    std::string element;
    // The result is not tested: with no title element, the string stays empty and the title passed
    // by the caller is used below.
    RE2::PartialMatch(body, title_element(), &element);
    std::string page_title = trim(utf8_prefix(collapse_spaces(element), MARKER_TITLE_MAX));
    if (page_title.empty() && title) page_title = utf8_prefix(*title, MARKER_TITLE_MAX);
    const std::string site_name = utf8_prefix(trim(sense::og_site_name(body)), 80);
    const std::string heading = trim(utf8_prefix(collapse_spaces(sense::first_h1(body)), 120));
    const std::string start = utf8_prefix(body, BRAND_TEXT_MAX);
    // A brand counts wherever it shows: title, site name, first heading or the start of the body.
    const std::string brand = sense::brand_in_page({page_title, site_name, heading, start});
    markers.brand_in_page = !brand.empty();
    markers.brand_mismatch = brand_mismatch(host, page_title, body);
    markers.title = page_title;
    // Set whatever the body holds, so a fetch that failed has to be told apart by the caller.
    markers.could_not_see = false;
    return markers;
}

moment::PageMarkers markers_from_ocr(std::string_view host, std::string_view text) {
    moment::PageMarkers markers;
    phrase_markers(markers, text);
    markers.password_form = RE2::PartialMatch(text, screen_password());
    const std::string flat = collapse_spaces(text);
    const std::string start = utf8_prefix(text, BRAND_TEXT_MAX);
    markers.brand_in_page = !sense::brand_in_page({start}).empty();
    // Compared on the text before masking, since a mask could hide part of a name.
    markers.brand_mismatch = brand_mismatch(host, utf8_prefix(flat, MARKER_TITLE_MAX), text);
    // Cut after masking, so a cut never leaves half a number in the clear.
    const std::string masked = mask_secrets(flat);
    markers.title = trim(utf8_prefix(masked, MARKER_TITLE_MAX));
    markers.snippet = trim(utf8_prefix(masked, MARKER_SNIPPET_MAX));
    // When no text is left, the look counts as not seen, and page_saw_line then says so instead of
    // staying silent.
    markers.could_not_see = flat.empty();
    return markers;
}

}  // namespace kiv::act::ask_kiv
