// The bands a moment's score reaches, from calm to loud: quiet, whisper, hold and full. Records
// keep the band as its word (it is served and stored), so the readers here take the word; the
// text table is the only place the words are spelt. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kiv::moment {

enum class Band : std::uint8_t { quiet, whisper, hold, full };

// "quiet", "whisper", "hold" or "full".
std::string_view to_text(Band band);

// The band spelt exactly so; nullopt for any other text.
std::optional<Band> band_from_text(std::string_view text);

// Hold and full stop the moment; any other word, and a word that is no band, does not.
bool band_holds(std::string_view band);

}  // namespace kiv::moment
