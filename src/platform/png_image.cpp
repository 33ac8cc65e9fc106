/*
 * Converts between PNG bytes and packed RGBA pixels through libpng's simplified API. Reading a
 * file ends in the same decoder as bytes in memory, which checks the claimed size before it
 * allocates pixels; encoding measures first and then writes.
 */
#include "platform/png_image.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include <png.h>

namespace kiv::platform {
namespace {

// A malformed image can claim any size; the badges' sources are a few hundred pixels wide.
constexpr png_uint_32 SIDE_LIMIT = 8192;

Status png_failure(ErrorCode code, const png_image& image) {
    return Status::failure(code, std::string("png: ") + image.message);
}

}  // namespace

RgbaImage transparent_image(int width, int height) {
    RgbaImage image{width, height, {}};
    // Widened before multiplying, so the product is not computed in int, where large sides would
    // overflow.
    image.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
    return image;
}

Result<RgbaImage> decode_png(std::string_view bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return {png_failure(ErrorCode::invalid_data, image), {}};
    // Only the header has been read so far. The limit caps the pixel buffer at 8192 * 8192 * 4
    // bytes, which is 256 MiB.
    if (image.width == 0 || image.height == 0 || image.width > SIDE_LIMIT ||
        image.height > SIDE_LIMIT) {
        // libpng frees its read state when one of its own calls fails or the read finishes;
        // leaving between the two has to free it by hand.
        png_image_free(&image);
        return {Status::failure(ErrorCode::invalid_data, "png: size out of range"), {}};
    }
    // Set after the header is read, because that step fills in the file's own format; this one
    // makes libpng convert to four channels.
    image.format = PNG_FORMAT_RGBA;
    RgbaImage out =
        transparent_image(static_cast<int>(image.width), static_cast<int>(image.height));
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr))
        return {png_failure(ErrorCode::invalid_data, image), {}};
    return {Status::success(), std::move(out)};
}

Result<RgbaImage> read_png_file(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return {Status::failure(ErrorCode::file_not_found, "png: " + path.string()), {}};
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Catches a file that is there but could not be opened.
    if (!in && !in.eof())
        return {Status::failure(ErrorCode::cant_read, "png: " + path.string()), {}};
    return decode_png(bytes);
}

Result<std::string> encode_png(const RgbaImage& source) {
    // The sides are checked for sign before the casts, and the exact length keeps libpng from
    // reading past the buffer: a 2 by 3 image needs 24 bytes.
    if (source.width <= 0 || source.height <= 0 ||
        source.pixels.size() !=
            static_cast<std::size_t>(source.width) * static_cast<std::size_t>(source.height) * 4)
        return {Status::failure(ErrorCode::invalid_parameter, "png: pixels do not fit the size"),
                {}};
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(source.width);
    image.height = static_cast<png_uint_32>(source.height);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // This pass only works out the size; the second one writes into a buffer of that length and
    // reports the bytes used.
    if (!png_image_write_get_memory_size(image, size, 0, source.pixels.data(), 0, nullptr))
        return {png_failure(ErrorCode::general_failure, image), {}};
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, source.pixels.data(), 0, nullptr))
        return {png_failure(ErrorCode::general_failure, image), {}};
    out.resize(size);
    return {Status::success(), std::move(out)};
}

}  // namespace kiv::platform
