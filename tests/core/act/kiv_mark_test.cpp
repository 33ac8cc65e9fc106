// The tray badge: the colour of each state, colour texts, and the pictures themselves checked
// pixel for pixel against golden PNGs drawn from the shipped logo files, plus the ways a
// missing or broken file changes them.
#include "core/act/kiv_mark.h"

#include <cmath>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/png_image.h"
#include "support/test_data.h"

namespace kiv::act {
namespace {

const std::filesystem::path FIXTURES = KIV_FIXTURES;
const LogoFiles SHIPPED{FIXTURES / ".." / ".." / "dashboard" / "static" / "assets" / "logo"};

Rgba pixel(const RgbaImage& image, int x, int y) {
    const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                            static_cast<std::size_t>(x)) *
                           4;
    return {image.pixels[at], image.pixels[at + 1], image.pixels[at + 2], image.pixels[at + 3]};
}

void expect_golden(const RgbaImage& drawn, const std::string& name) {
    const Result<RgbaImage> golden = platform::read_png_file(FIXTURES / "badges" / name);
    ASSERT_TRUE(golden.ok()) << name << ": " << golden.status.text();
    ASSERT_EQ(drawn.width, golden.value.width);
    ASSERT_EQ(drawn.height, golden.value.height);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < drawn.pixels.size(); ++i)
        if (drawn.pixels[i] != golden.value.pixels[i]) ++differing;
    EXPECT_EQ(differing, 0u) << name << ": bytes that differ from the golden picture";
}

// A folder of logo files made for one case: each named file holds the given bytes.
LogoFiles folder_with(const std::string& name,
                      const std::vector<std::pair<std::string, std::string>>& files) {
    const std::filesystem::path folder = test::scratch_dir() / name;
    std::filesystem::create_directories(folder);
    for (const auto& [file, bytes] : files) std::ofstream(folder / file, std::ios::binary) << bytes;
    return {folder};
}

std::string shipped_bytes(const std::string& file) {
    std::ifstream in(SHIPPED.folder / file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(KivBrand, EachStateHasItsColour) {
    const std::pair<const char*, std::string_view> cases[] = {
        {"check_open", SAGE_DEEP}, {"heads_up", WARM}, {"softened", WARM}, {"blind", WARM},
        {"live_hardware", SAGE},   {"look", SAGE},     {"clear", INK},     {"", INK},
        {"Check_Open", INK},       {"unheard", INK},
    };
    for (const auto& [state, colour] : cases) {
        SCOPED_TRACE(state);
        EXPECT_EQ(tray_color(state), colour);
    }
}

TEST(KivMark, ColourTextsGiveTheirChannels) {
    const std::pair<const char*, Rgba> cases[] = {
        {"#abc", {170, 187, 204, 255}},    {"abc", {170, 187, 204, 255}},
        {" #5F7A58 ", {95, 122, 88, 255}}, {"##f4f0ff", {244, 240, 255, 255}},
        {"#12345", {28, 25, 23, 255}},     {"", {28, 25, 23, 255}},
        {"#gggggg", {28, 25, 23, 255}},
    };
    for (const auto& [text, channels] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(hex_rgba(text), channels);
    }
    EXPECT_EQ(hex_rgba("#abc", 7), (Rgba{170, 187, 204, 7}));
}

TEST(KivMark, QuietColoursAreTheAppMarksOnes) {
    for (const char* colour : {"", "#0f0f12", "#12131A", " #18181b ", "#1c1917"}) {
        SCOPED_TRACE(colour);
        EXPECT_TRUE(is_quiet_colour(colour));
    }
    for (const char* colour : {"#5f7a58", "#ffffff", "1c1917"}) {
        SCOPED_TRACE(colour);
        EXPECT_FALSE(is_quiet_colour(colour));
    }
}

TEST(KivMark, TheLogoShapeIsNeverSmallerThanEightPixels) {
    const Result<RgbaImage> shape = loaf_rgba(SHIPPED, 3, 3);
    ASSERT_TRUE(shape.ok()) << shape.status.text();
    EXPECT_EQ(shape.value.width, 8);
    EXPECT_EQ(shape.value.height, 8);
}

TEST(KivMark, TheLogoShapeIsTheFillWeightedByTheLogosAlpha) {
    const Result<RgbaImage> logo = platform::read_png_file(SHIPPED.folder / "kiv_logo_source.png");
    ASSERT_TRUE(logo.ok());
    const Result<RgbaImage> shape =
        loaf_rgba(SHIPPED, logo.value.width, logo.value.height, "#ff8000");
    ASSERT_TRUE(shape.ok());
    // At its own size the logo is not resampled, so each pixel is exactly its alpha's share.
    for (int y = 0; y < shape.value.height; y += 7)
        for (int x = 0; x < shape.value.width; x += 5) {
            const double alpha = pixel(logo.value, x, y)[3];
            const Rgba got = pixel(shape.value, x, y);
            ASSERT_EQ(got[3], alpha);
            ASSERT_EQ(got[0], alpha);
            ASSERT_EQ(got[1], static_cast<std::uint8_t>(std::nearbyint(128.0 * alpha / 255.0)));
            ASSERT_EQ(got[2], 0);
        }
}

TEST(KivMark, BadgesMatchTheirGoldenPictures) {
    const std::pair<std::string_view, const char*> cases[] = {
        {SAGE_DEEP, "badge_sage_deep_256.png"},
        {ROOM, "badge_room_256.png"},
    };
    for (const auto& [colour, golden] : cases) {
        SCOPED_TRACE(golden);
        const Result<RgbaImage> drawn = badge(SHIPPED, BADGE_DRAW_SIZE, colour);
        ASSERT_TRUE(drawn.ok()) << drawn.status.text();
        expect_golden(drawn.value, golden);
    }
}

TEST(KivMark, TrayPicturesAreTheBadgesScaledToSixtyFour) {
    const std::pair<std::string_view, const char*> cases[] = {
        {SAGE_DEEP, "tray_sage_deep_64.png"},
        {WARM, "tray_warm_64.png"},
        {SAGE, "tray_sage_64.png"},
    };
    for (const auto& [colour, golden] : cases) {
        SCOPED_TRACE(golden);
        const Result<RgbaImage> drawn = badge(SHIPPED, BADGE_DRAW_SIZE, colour);
        ASSERT_TRUE(drawn.ok());
        expect_golden(resize_lanczos(drawn.value, TRAY_SIZE, TRAY_SIZE), golden);
    }
}

TEST(KivMark, AColouredBadgeIsARoundedSquareOnATransparentMargin) {
    const Result<RgbaImage> drawn = badge(SHIPPED, 256, SAGE_DEEP);
    ASSERT_TRUE(drawn.ok());
    const RgbaImage& image = drawn.value;
    const Rgba clear{0, 0, 0, 0};
    const Rgba fill{0x5f, 0x7a, 0x58, 255};
    // Margin and rounded corners are transparent; the square's straight edges are filled from
    // 16 to 239; the logo's light colour sits in the middle.
    EXPECT_EQ(pixel(image, 0, 0), clear);
    EXPECT_EQ(pixel(image, 15, 128), clear);
    EXPECT_EQ(pixel(image, 16, 16), clear);
    EXPECT_EQ(pixel(image, 239, 239), clear);
    EXPECT_EQ(pixel(image, 16, 128), fill);
    EXPECT_EQ(pixel(image, 239, 128), fill);
    EXPECT_EQ(pixel(image, 240, 128), clear);
    EXPECT_EQ(pixel(image, 128, 20), fill);
    EXPECT_EQ(pixel(image, 128, 160), (Rgba{0xf4, 0xf0, 0xff, 255}));
}

TEST(KivMark, MissingAndBrokenFilesChangeTheBadge) {
    const Rgba room{0x12, 0x13, 0x1a, 255};
    const LogoFiles none = folder_with("none", {});
    const LogoFiles no_mark =
        folder_with("no_mark", {{"kiv_logo_source.png", shipped_bytes("kiv_logo_source.png")}});
    const LogoFiles broken_logo = folder_with("broken", {{"kiv_logo_source.png", "not a png"}});
    const LogoFiles broken_mark = folder_with("broken_mark", {{"kiv_app_mark.png", "\x89PNG"}});

    // No logo: the rounded square alone, its middle in the fill.
    const Result<RgbaImage> plain = badge(none, 256, SAGE_DEEP);
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(pixel(plain.value, 128, 128), (Rgba{0x5f, 0x7a, 0x58, 255}));
    // No app mark: a quiet colour is drawn as a square in its own colour, with the logo when it
    // is there and without it when not (an empty fill is the room colour).
    const Result<RgbaImage> quiet = badge(no_mark, 256, ROOM);
    ASSERT_TRUE(quiet.ok());
    EXPECT_EQ(pixel(quiet.value, 128, 20), room);
    EXPECT_EQ(pixel(quiet.value, 128, 160), (Rgba{0xf4, 0xf0, 0xff, 255}));
    const Result<RgbaImage> bare = badge(none, 256, "");
    ASSERT_TRUE(bare.ok());
    EXPECT_EQ(pixel(bare.value, 128, 160), room);
    // A file that is there and does not decode fails the drawing.
    EXPECT_FALSE(badge(broken_logo, 256, SAGE_DEEP).ok());
    EXPECT_FALSE(badge(broken_mark, 256, INK).ok());
}

TEST(KivMark, ResizingKeepsFlatColourAndLendsNoColourFromTransparency) {
    RgbaImage source = platform::transparent_image(40, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 20; ++x) {
            const std::size_t at = (static_cast<std::size_t>(y) * 40 + x) * 4;
            source.pixels[at] = 200;
            source.pixels[at + 1] = 10;
            source.pixels[at + 2] = 60;
            source.pixels[at + 3] = 255;
        }
    const std::pair<int, int> sizes[] = {{10, 10}, {40, 40}, {97, 31}};
    for (const auto& [w, h] : sizes) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const RgbaImage out = resize_lanczos(source, w, h);
        ASSERT_EQ(out.width, w);
        ASSERT_EQ(out.height, h);
        // Far from the edge the colour is untouched; near it only alpha fades, never the hue.
        EXPECT_EQ(pixel(out, 0, h / 2), (Rgba{200, 10, 60, 255}));
        EXPECT_EQ(pixel(out, w - 1, h / 2)[3], 0);
        for (int x = 0; x < w; ++x) {
            const Rgba p = pixel(out, x, h / 2);
            if (p[3] >= 128) {
                EXPECT_NEAR(p[0], 200, 2) << x;
                EXPECT_NEAR(p[1], 10, 2) << x;
            }
        }
    }
}

}  // namespace
}  // namespace kiv::act
