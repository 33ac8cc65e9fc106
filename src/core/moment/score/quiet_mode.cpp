/*
 * Both directions of the conversion scan one table, so a word from to_text reads back as the same
 * mode.
 */
#include "core/moment/score/quiet_mode.h"

#include <array>
#include <string>
#include <utility>

#include "common/text.h"

namespace kiv::moment {
namespace {

constexpr std::array<std::pair<QuietMode, std::string_view>, 3> WORDS = {{
    {QuietMode::soft, "soft"},
    {QuietMode::normal, "normal"},
    {QuietMode::strict, "strict"},
}};

}  // namespace

std::string_view to_text(QuietMode mode) {
    for (const auto& [known, word] : WORDS)
        if (known == mode) return word;
    return "soft";  // unreachable: every mode is in the table
}

std::optional<QuietMode> quiet_mode_from_text(std::string_view text) {
    // The table words are lower case without spaces, so " Strict " has to become "strict" before
    // the comparison, and text of spaces alone matches no row.
    const std::string word = to_lower_ascii(trim_view(text));
    for (const auto& [known, spelt] : WORDS)
        if (spelt == word) return known;
    return std::nullopt;
}

QuietMode quiet_mode_or_soft(std::string_view text) {
    return quiet_mode_from_text(text).value_or(QuietMode::soft);
}

}  // namespace kiv::moment
