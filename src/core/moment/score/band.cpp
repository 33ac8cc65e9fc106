/*
 * Turns bands into words and back by scanning one small table, so both directions agree on the
 * spelling. band_holds() goes from word to band first; the match is exact, so "Hold" is no band
 * and does not hold.
 */
#include "core/moment/score/band.h"

#include <array>
#include <utility>

namespace kiv::moment {
namespace {

constexpr std::array<std::pair<Band, std::string_view>, 4> WORDS = {{
    {Band::quiet, "quiet"},
    {Band::whisper, "whisper"},
    {Band::hold, "hold"},
    {Band::full, "full"},
}};

}  // namespace

std::string_view to_text(Band band) {
    for (const auto& [known, word] : WORDS)
        if (known == band) return word;
    return "quiet";  // unreachable: every band is in the table
}

std::optional<Band> band_from_text(std::string_view text) {
    for (const auto& [known, word] : WORDS)
        if (word == text) return known;
    return std::nullopt;
}

bool band_holds(std::string_view band) {
    const std::optional<Band> read = band_from_text(band);
    // An empty optional equals no band, so an unknown word gives false here without a check of its
    // own.
    return read == Band::hold || read == Band::full;
}

}  // namespace kiv::moment
