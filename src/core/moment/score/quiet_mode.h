// How readily Kiv interrupts: soft, normal or strict. The text table is the only place the words
// are spelt; the state file and the API keep the words. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kiv::moment {

enum class QuietMode : std::uint8_t { soft, normal, strict };

// "soft", "normal" or "strict".
std::string_view to_text(QuietMode mode);

// The mode of a text, trimmed and lower-cased; nullopt for any other word and for empty text.
std::optional<QuietMode> quiet_mode_from_text(std::string_view text);

// The house reading of a stored or asked mode: anything that is not a mode is soft.
QuietMode quiet_mode_or_soft(std::string_view text);

}  // namespace kiv::moment
