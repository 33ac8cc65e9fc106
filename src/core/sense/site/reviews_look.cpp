#include "core/sense/site/reviews_look.h"

#include <re2/re2.h>

namespace kiv::sense {
namespace {

RE2::Options byte_case_blind() {
    RE2::Options options;
    options.set_case_sensitive(false);
    // Pages are bytes of any encoding; the markers are ASCII or fixed UTF-8 bytes.
    options.set_encoding(RE2::Options::EncodingLatin1);
    return options;
}

// Review widgets, a "5.0/5" score and five black stars.
const RE2& marker_pattern() {
    // U+2605 BLACK STAR is E2 98 85 in UTF-8.
    static const RE2 pattern(R"(trustpilot|judge\.?me|5\.0\s*/\s*5|(?-i:(?:\xE2\x98\x85){5}))",
                             byte_case_blind());
    return pattern;
}

// A number before "star"/"stars" or after "rated". The whole number is captured so that 4.5,
// 15 and 50 are told apart from a five.
const RE2& rated_number_pattern() {
    static const RE2 pattern(R"((\d+(?:\.\d+)?)\s*stars?|rated\s*(\d+(?:\.\d+)?))",
                             byte_case_blind());
    return pattern;
}

// Five, also written as 5.0.
bool is_five(std::string_view number) {
    if (!number.starts_with('5')) return false;
    number.remove_prefix(1);
    if (number.empty()) return true;
    return number.size() >= 2 && number[0] == '.' &&
           number.find_first_not_of('0', 1) == std::string_view::npos;
}

bool claims_five(std::string_view html) {
    re2::StringPiece rest(html.data(), html.size());
    re2::StringPiece before_stars;
    re2::StringPiece after_rated;
    while (RE2::FindAndConsume(&rest, rated_number_pattern(), &before_stars, &after_rated)) {
        const re2::StringPiece number = before_stars.empty() ? after_rated : before_stars;
        if (is_five(std::string_view(number.data(), number.size()))) return true;
    }
    return false;
}

}  // namespace

Reviews look(std::string_view /*host*/, std::string_view html) {
    if (html.empty()) return {};
    const re2::StringPiece text(html.data(), html.size());
    if (RE2::PartialMatch(text, marker_pattern()) || claims_five(html)) {
        return {.seen = false, .stars = "claimed", .integrity_fail = true};
    }
    return {};
}

}  // namespace kiv::sense
