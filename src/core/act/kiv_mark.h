// The tray badge: a 64 by 64 RGBA picture of Kiv for a colour, drawn from the two logo files
// (the logo's alpha as a shape, and the finished app mark for the quiet colours). tray_image
// keeps one finished picture per colour for the life of the process. Any thread: the cache sits
// behind its own lock, and two threads drawing one colour at once draw equal pictures.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.h"
#include "core/act/kiv_brand.h"
#include "core/act/rgba_paint.h"

namespace kiv::act {

inline constexpr int TRAY_SIZE = 64;
inline constexpr int BADGE_DRAW_SIZE = 256;
// The logo's proportions, and the size of the empty shape used when its file is missing.
inline constexpr int LOAF_WIDTH = 115;
inline constexpr int LOAF_HEIGHT = 60;

// Where the two logo files are: kiv_logo_source.png and kiv_app_mark.png.
struct LogoFiles {
    std::filesystem::path folder;
};
// RESOURCES/dashboard/static/assets/logo.
LogoFiles shipped_logo_files();

// (red, green, blue, alpha) of a colour text: "#" signs dropped, the three-digit form widened;
// any other length gives INK's colour.
Rgba hex_rgba(std::string_view colour, std::uint8_t alpha = 255);

// The logo's shape in one colour at (at least 8 by 8) pixels: every channel of the opaque fill
// weighted by the scaled logo's alpha. A missing logo gives an empty shape; one that does not
// decode fails.
Result<RgbaImage> loaf_rgba(const LogoFiles& files, int width, int height,
                            std::string_view fill = LOGO_COLOUR);

// A size by size badge: the app mark for a quiet fill when its file is there, else a rounded
// square in the fill with the logo centred on it.
Result<RgbaImage> badge(const LogoFiles& files, int size, std::string_view fill,
                        std::string_view logo_colour = LOGO_COLOUR);

// The finished tray picture for a colour from the shipped files, drawn at 256 and scaled down
// once, from the cache after the first time.
Result<RgbaImage> tray_image(std::string_view colour);

}  // namespace kiv::act
