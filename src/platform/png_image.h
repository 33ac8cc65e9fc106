// PNG files as plain RGBA pixels: what the tray badges are drawn from and handed over as. Any
// thread; no state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace kiv::platform {

// Straight (not premultiplied) RGBA, 8 bits a channel, rows top first, no padding.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4 bytes

    bool operator==(const RgbaImage&) const = default;
};

// A blank image (every byte zero, fully transparent) of that size.
RgbaImage transparent_image(int width, int height);

// The PNG's pixels in RGBA whatever its colour type; invalid_data when it is no PNG.
Result<RgbaImage> decode_png(std::string_view bytes);
// The file decoded; file_not_found when it is not there.
Result<RgbaImage> read_png_file(const std::filesystem::path& path);

// The image as a PNG file's bytes.
Result<std::string> encode_png(const RgbaImage& image);

}  // namespace kiv::platform
