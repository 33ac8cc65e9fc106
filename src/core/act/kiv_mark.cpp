/*
 * Draws the tray picture for a colour and remembers it. tray_image looks in the shared cache, and
 * on a miss has badge draw a large picture from the shipped files, which it scales down and
 * stores. badge uses the app mark for a quiet fill, or else paints a rounded square and lays over
 * it the logo shape that loaf_rgba tints, with hex_rgba reading the colour texts for both.
 */
#include "core/act/kiv_mark.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <string>

#include "common/text.h"
#include "core/settings/folders.h"

namespace kiv::act {
namespace {

constexpr std::string_view LOGO_FILE = "kiv_logo_source.png";
constexpr std::string_view MARK_FILE = "kiv_app_mark.png";

// A file that is not there is the Part's "missing"; one that is there and fails to decode fails.
Result<RgbaImage> optional_png(const std::filesystem::path& path, bool& present) {
    Result<RgbaImage> read = platform::read_png_file(path);
    // Only file_not_found clears `present`. A decode error leaves it true, so the callers pass
    // that error on instead of drawing a substitute.
    present = read.ok() || read.status.code != ErrorCode::file_not_found;
    return read;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Spellings of one colour share an entry: " #8FAD86 " and "#8fad86" give the same key, and empty
// text is kept under ROOM.
std::string cache_key(std::string_view colour) {
    std::string key = to_lower_ascii(trim_view(colour));
    return key.empty() ? std::string(ROOM) : key;
}

struct Cache {
    std::mutex mutex;
    std::map<std::string, RgbaImage> images;  // guarded by mutex; never emptied
};

// Never destroyed: the tray's detached threads may still draw a badge as the process ends.
Cache& cache() {
    static Cache* instance = new Cache;
    return *instance;
}

}  // namespace

LogoFiles shipped_logo_files() {
    return {core::resource_root() / "dashboard" / "static" / "assets" / "logo"};
}

Rgba hex_rgba(std::string_view colour, std::uint8_t alpha) {
    std::string_view text = trim_view(colour);
    while (!text.empty() && text.front() == '#') text.remove_prefix(1);
    std::string digits(text);
    // Doubles each digit, so "abc" becomes "aabbcc".
    if (digits.size() == 3)
        digits = {digits[0], digits[0], digits[1], digits[1], digits[2], digits[2]};
    // The same colour as INK (1c, 19, 17 in hexadecimal), but with the caller's alpha.
    const Rgba ink{28, 25, 23, alpha};
    if (digits.size() != 6) return ink;
    Rgba out{0, 0, 0, alpha};
    for (std::size_t i = 0; i < 3; ++i) {
        const int high = hex_digit(digits[2 * i]);
        const int low = hex_digit(digits[2 * i + 1]);
        // Not hexadecimal: the same colour as any other text that is no colour.
        if (high < 0 || low < 0) return ink;
        out[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return out;
}

Result<RgbaImage> loaf_rgba(const LogoFiles& files, int width, int height, std::string_view fill) {
    bool present = false;
    Result<RgbaImage> logo = optional_png(files.folder / LOGO_FILE, present);
    if (!present) logo = {Status::success(), platform::transparent_image(LOAF_WIDTH, LOAF_HEIGHT)};
    if (!logo.ok()) return logo;
    RgbaImage shape = resize_lanczos(logo.value, std::max(8, width), std::max(8, height));
    const Rgba colour = hex_rgba(fill);
    for (std::size_t i = 0; i < shape.pixels.size(); i += 4) {
        // Only the logo's alpha matters, its own colours are overwritten. The weight must be read
        // before the inner loop, which replaces the alpha too: with alpha 128, a fill channel of
        // 244 becomes 122 and the opaque 255 becomes 128.
        const double weight = shape.pixels[i + 3] / 255.0;
        for (std::size_t c = 0; c < 4; ++c)
            shape.pixels[i + c] = static_cast<std::uint8_t>(std::nearbyint(colour[c] * weight));
    }
    return {Status::success(), std::move(shape)};
}

Result<RgbaImage> badge(const LogoFiles& files, int size, std::string_view fill,
                        std::string_view logo_colour) {
    if (is_quiet_colour(fill)) {
        bool present = false;
        Result<RgbaImage> mark = optional_png(files.folder / MARK_FILE, present);
        if (present) {
            if (!mark.ok()) return mark;
            return {Status::success(), resize_lanczos(mark.value, size, size)};
        }
    }
    RgbaImage canvas = platform::transparent_image(size, size);
    // At size 256 the inset is 16, so the square runs from 16 to 239 with corner radius 64; the
    // logo is 184 by 96 and lands at (36, 80).
    const int inset = std::max(1, size / 16);
    // Empty fill is quiet and gets here only when the app mark is absent. Without ROOM, hex_rgba
    // would turn it into INK's colour.
    const std::string_view paint = trim_view(fill).empty() ? ROOM : fill;
    fill_rounded_rectangle(canvas, inset, inset, size - inset - 1, size - inset - 1,
                           std::max(4, size / 4), hex_rgba(paint));
    const int logo_width = static_cast<int>(size * 0.72);
    const int logo_height = std::max(8, static_cast<int>(size * 0.72 * LOAF_HEIGHT / LOAF_WIDTH));
    Result<RgbaImage> logo = loaf_rgba(files, logo_width, logo_height, logo_colour);
    if (!logo.ok()) return logo;
    // Centred by the picture's real size, since loaf_rgba may have raised a side to 8.
    blend_over(canvas, logo.value, (size - logo.value.width) / 2, (size - logo.value.height) / 2);
    return {Status::success(), std::move(canvas)};
}

Result<RgbaImage> tray_image(std::string_view colour) {
    const std::string key = cache_key(colour);
    {
        std::lock_guard lock(cache().mutex);
        if (auto found = cache().images.find(key); found != cache().images.end())
            return {Status::success(), found->second};
    }
    const std::string fill = is_quiet_colour(key) ? std::string(ROOM) : std::string(colour);
    // Drawn without holding the lock, so other colours can be looked up meanwhile. A failure is
    // not stored, and the next call tries again.
    Result<RgbaImage> drawn = badge(shipped_logo_files(), BADGE_DRAW_SIZE, fill, LOGO_COLOUR);
    if (!drawn.ok()) return drawn;
    RgbaImage image = resize_lanczos(drawn.value, TRAY_SIZE, TRAY_SIZE);
    std::lock_guard lock(cache().mutex);
    // If another thread stored this key first, emplace keeps that picture and this one is dropped.
    return {Status::success(), cache().images.emplace(key, std::move(image)).first->second};
}

}  // namespace kiv::act
