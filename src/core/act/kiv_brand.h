// The brand colours the tray badge is painted in, and which colour each tray state shows.
// Constants and pure functions; any thread.
#pragma once

#include <string_view>

namespace kiv::act {

inline constexpr std::string_view INK = "#1c1917";
inline constexpr std::string_view SAGE = "#8fad86";
inline constexpr std::string_view SAGE_DEEP = "#5f7a58";
inline constexpr std::string_view WARM = "#c4b49a";
inline constexpr std::string_view ROOM = "#12131a";
// The colour the logo is painted in on a coloured badge.
inline constexpr std::string_view LOGO_COLOUR = "#f4f0ff";

// The colour of a tray state word; INK for `clear` and for any word it does not know.
std::string_view tray_color(std::string_view state);

// A colour that shows the finished app mark instead of a coloured square (compared trimmed and
// lower-cased; the empty text is one).
bool is_quiet_colour(std::string_view colour);

}  // namespace kiv::act
