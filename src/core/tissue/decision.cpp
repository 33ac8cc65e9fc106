/*
 * Turns a decision into its word and a word back into its decision, both from one table so the two
 * directions cannot drift apart. The match is exact, so "Walk" is not read as a decision.
 */
#include "core/tissue/decision.h"

#include <array>
#include <utility>

namespace kiv::tissue {
namespace {

constexpr std::array<std::pair<Decision, std::string_view>, 4> WORDS = {{
    {Decision::walk, "walk"},
    {Decision::check, "check"},
    {Decision::starve, "starve"},
    {Decision::could_not_see, "could_not_see"},
}};

}  // namespace

std::string_view to_text(Decision decision) {
    for (const auto& [known, word] : WORDS)
        if (known == decision) return word;
    return "walk";  // unreachable: every decision is in the table
}

std::optional<Decision> decision_from_text(std::string_view text) {
    for (const auto& [known, word] : WORDS)
        if (word == text) return known;
    return std::nullopt;
}

}  // namespace kiv::tissue
