// PNG files to RGBA and back: pixels survive the round trip exactly, and bytes that are no PNG
// (or a PNG cut short) fail with invalid_data instead of giving a picture.
#include "platform/png_image.h"

#include <gtest/gtest.h>

namespace kiv::platform {
namespace {

RgbaImage striped(int width, int height) {
    RgbaImage image = transparent_image(width, height);
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = static_cast<std::uint8_t>((i * 37 + i / 4 * 11) & 0xFF);
    return image;
}

TEST(PngImage, PixelsSurviveTheRoundTrip) {
    for (const auto& [w, h] : {std::pair{1, 1}, {64, 64}, {115, 60}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const RgbaImage image = striped(w, h);
        const Result<std::string> bytes = encode_png(image);
        ASSERT_TRUE(bytes.ok()) << bytes.status.text();
        const Result<RgbaImage> back = decode_png(bytes.value);
        ASSERT_TRUE(back.ok()) << back.status.text();
        EXPECT_EQ(back.value, image);
    }
}

TEST(PngImage, BytesThatAreNoWholePngFail) {
    const std::string whole = encode_png(striped(16, 16)).value;
    const std::string cases[] = {"", "not a png", whole.substr(0, 8), whole.substr(0, 60),
                                 whole.substr(0, whole.size() / 2)};
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes.size());
        const Result<RgbaImage> got = decode_png(bytes);
        EXPECT_FALSE(got.ok());
        EXPECT_EQ(got.status.code, ErrorCode::invalid_data);
    }
    EXPECT_EQ(read_png_file("/nonexistent/kiv.png").status.code, ErrorCode::file_not_found);
    EXPECT_FALSE(encode_png(RgbaImage{2, 2, {1, 2, 3}}).ok());
}

}  // namespace
}  // namespace kiv::platform
