/*
 * Searches a page's raw bytes with plain substring marks and RE2 patterns. The packed-kit test
 * works in stages and leaves at the first that fails: page size, largest inline script, visible
 * words, then unpacking marks and blobs. The redirect search prefers a meta refresh to a script
 * and passes both through the same http or https filter. The patterns are function-local statics,
 * built on first use and shared by later calls.
 */
#include "core/net/page_signs.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>

#include "common/text.h"
#include "core/net/fetch_url.h"

namespace kiv::net {
namespace {

// Entries must be lower case, because they are searched for in a lower-cased sample.
constexpr std::array<std::string_view, 10> CLOAK_MARKERS = {
    "g-recaptcha",           "h-captcha",
    "hcaptcha.com",          "cf-challenge",
    "challenge-platform",    "cf-browser-verification",
    "id=\"challenge-form\"", "checking your browser before",
    "just a moment...",      "why_captcha",
};

// Lower case for the same reason: the script text they are looked up in has been lower-cased.
constexpr std::array<std::string_view, 5> UNPACK_MARKS = {
    "atob", "fromcharcode", "eval(", "document.write", "charcodeat",
};

// Pages are bytes in any encoding: match them byte for byte.
RE2::Options byte_options() {
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);
    options.set_case_sensitive(false);
    // Lets `.` match line breaks, so a script or style element that spans several lines is matched
    // whole.
    options.set_dot_nl(true);
    options.set_log_errors(false);
    return options;
}

bool http_or_https(std::string_view url) {
    return starts_with_ci(url, "http://") || starts_with_ci(url, "https://");
}

// A relative target is resolved against the current URL first; a result with any other scheme,
// such as "javascript:", becomes empty.
std::string absolute_target(std::string_view target, std::string_view current_url) {
    if (target.empty()) return {};
    const std::string resolved = resolve_reference(current_url, target);
    return http_or_https(resolved) ? resolved : std::string();
}

// Undecodable bytes dropped, then spaces and quotes trimmed from both ends.
std::string cleaned_refresh_target(std::string_view raw) {
    std::string text;
    std::string_view rest = raw;
    while (!rest.empty()) {
        const std::string_view before = rest;
        const char32_t code_point = next_code_point(rest);
        const std::size_t used = before.size() - rest.size();
        // U+FFFD can be the page's own character, spelled EF BF BD, or the decoder's answer to
        // broken bytes. Only the second kind is dropped.
        const bool replaced = code_point == U'\uFFFD' && before.substr(0, used) != "\xEF\xBF\xBD";
        if (!replaced) text.append(before.substr(0, used));
    }
    const auto quote_or_space = [](char c) { return c == ' ' || c == '"' || c == '\''; };
    const auto first = std::find_if_not(text.begin(), text.end(), quote_or_space);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), quote_or_space).base();
    // When nothing but spaces and quotes is left, `first` is at the end and `last` at the
    // beginning, so the comparison avoids building a string from a reversed range.
    return first < last ? std::string(first, last) : std::string();
}

// The target may sit in quotes of its own inside the attribute, as browsers accept.
std::string meta_refresh_target(std::string_view body) {
    // Two patterns are needed because the attributes may come in either order. From content="0;
    // url='/next'" the capture is /next: it stops at a quote, a space or ">".
    static const RE2 equiv_first(
        R"re(<meta\b[^>]*\bhttp-equiv\s*=\s*["']?refresh["']?[^>]*\bcontent\s*=\s*["']?\s*\d*\s*;\s*url=\s*["']?([^"'>\s]+))re",
        byte_options());
    static const RE2 content_first(
        R"re(<meta\b[^>]*\bcontent\s*=\s*["']?\s*\d*\s*;\s*url=\s*["']?([^"'>\s]+)[^>]*\bhttp-equiv\s*=\s*["']?refresh)re",
        byte_options());
    std::string target;
    if (RE2::PartialMatch(body, equiv_first, &target) ||
        RE2::PartialMatch(body, content_first, &target))
        return target;
    return {};
}

std::string script_target(std::string_view body) {
    // Takes only quoted absolute URLs, so a relative location is not found. Each quote style has
    // its own group, since RE2 has no backreference to demand the same closing quote.
    static const RE2 assignment(
        R"re((?:(?:window\.)?location(?:\.href)?\s*=\s*|location\.(?:replace|assign)\(\s*)(?:"(https?:[^"]*)"|'(https?:[^']*)'))re",
        byte_options());
    std::string double_quoted;
    std::string single_quoted;
    if (!RE2::PartialMatch(body, assignment, &double_quoted, &single_quoted)) return {};
    // The group that took no part in the match is left empty; the other holds at least "http:" or
    // "https:".
    return double_quoted.empty() ? single_quoted : double_quoted;
}

// Counts matches that do not overlap. The pattern must not match empty text, or `rest` would stop
// advancing and the loop would not end.
std::size_t count_matches(std::string_view text, const RE2& pattern) {
    re2::StringPiece rest(text.data(), text.size());
    std::size_t count = 0;
    while (RE2::FindAndConsume(&rest, pattern)) ++count;
    return count;
}

}  // namespace

bool looks_cloaked(std::string_view body) {
    const std::string sample = to_lower_ascii(body.substr(0, CLOAK_SAMPLE_BYTES));
    return std::any_of(CLOAK_MARKERS.begin(), CLOAK_MARKERS.end(), [&](std::string_view marker) {
        return sample.find(marker) != std::string::npos;
    });
}

bool looks_packed_kit(std::string_view page) {
    if (page.size() < 1200) return false;
    const std::string text = to_lower_ascii(page);
    static const RE2 script_element(R"re(<script\b[^>]*>(.*?)</script>)re", byte_options());
    re2::StringPiece rest(text);
    re2::StringPiece content;
    std::string scripts;
    std::size_t inline_size = 0;
    while (RE2::FindAndConsume(&rest, script_element, &content)) {
        // Keeps the largest single script, not the sum: two scripts of 1000 bytes give 1000 and
        // fall short of the 1400 needed below.
        inline_size = std::max(inline_size, content.size());
        // The space keeps a mark or blob from forming across the seam between two scripts.
        scripts.append(content.data(), content.size()).push_back(' ');
    }
    if (inline_size < 1400) return false;

    static const RE2 hidden_element(R"re(<(script|style)\b[^>]*>.*?</(script|style)>)re",
                                    byte_options());
    static const RE2 tag(R"re(<[^>]*>)re", byte_options());
    static const RE2 word(R"re([a-z]{3,})re", byte_options());
    std::string visible = text;
    // Whole script and style elements must go before single tags; otherwise only their tags would
    // be removed and their source would count as visible words.
    RE2::GlobalReplace(&visible, hidden_element, " ");
    RE2::GlobalReplace(&visible, tag, " ");
    if (count_matches(visible, word) >= 14) return false;

    // Counts how many different marks occur, not how often: ten calls of atob still count as one.
    const auto marks = std::count_if(UNPACK_MARKS.begin(), UNPACK_MARKS.end(), [&](auto mark) {
        return scripts.find(mark) != std::string::npos;
    });
    static const RE2 blob(R"re('[a-z0-9+/=]{12,}')re", byte_options());
    const std::size_t blobs = count_matches(scripts, blob);
    // Ten blobs need just one mark. With fewer blobs it takes two marks and a script of at least
    // 2200 bytes, so two marks in a 1500-byte script are not enough.
    return (blobs >= 10 && marks >= 1) || (marks >= 2 && inline_size >= 2200);
}

std::string html_next_url(std::string_view body, std::string_view current_url) {
    const std::string refresh = cleaned_refresh_target(meta_refresh_target(body));
    std::string target = absolute_target(refresh, current_url);
    if (!target.empty()) return target;
    // Also reached when a refresh was found but its target did not resolve to http or https.
    return absolute_target(script_target(body), current_url);
}

}  // namespace kiv::net
