/*
 * Resizes, fills and blends images stored row by row as four straight RGBA bytes a pixel. The
 * resize runs in two passes, across and then down, each driven by weights from `taps_for`, and
 * stays in premultiplied doubles until the last step divides the alpha out again. Every pixel
 * offset comes from `at`, so each image's buffer must hold width times height times 4 bytes.
 */
#include "core/act/rgba_paint.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace kiv::act {
namespace {

constexpr double LOBES = 3.0;

// The filter's weight at distance `t`: 1 at the centre, 0 from three outwards, and negative in
// places between. At 0.5 it is 3 * 1 * 0.5 / 2.467, about 0.61.
double lanczos(double t) {
    // The formula below divides by `t` squared, so the centre needs its limit value spelled out.
    if (t == 0.0) return 1.0;
    if (t <= -LOBES || t >= LOBES) return 0.0;
    const double pt = std::numbers::pi * t;
    return LOBES * std::sin(pt) * std::sin(pt / LOBES) / (pt * pt);
}

// The source samples and their weights for each output position along one axis.
struct Taps {
    int first = 0;
    std::vector<double> weights;
};

std::vector<Taps> taps_for(int in, int out) {
    const double scale = static_cast<double>(in) / out;
    // Shrinking stretches the filter so that no source sample is skipped; enlarging keeps it at
    // three samples a side. From 64 to 16 the scale is 4 and the support 12, so output 0 has its
    // centre at 2 and reads samples 0 to 13.
    const double widen = std::max(scale, 1.0);
    const double support = LOBES * widen;
    std::vector<Taps> all(static_cast<std::size_t>(out));
    for (int x = 0; x < out; ++x) {
        const double centre = (x + 0.5) * scale;
        const int lo = std::max(0, static_cast<int>(std::floor(centre - support)));
        const int hi = std::min(in, static_cast<int>(std::ceil(centre + support)));
        Taps& taps = all[static_cast<std::size_t>(x)];
        taps.first = lo;
        double sum = 0.0;
        for (int i = lo; i < hi; ++i) {
            const double w = lanczos((i + 0.5 - centre) / widen);
            taps.weights.push_back(w);
            sum += w;
        }
        // Weights cut off at an edge, or merely sampled, do not add up to exactly 1. Dividing by
        // their sum keeps a flat area at its value right up to the border.
        if (sum != 0.0)
            for (double& w : taps.weights) w /= sum;
    }
    return all;
}

std::uint8_t to_byte(double value) {
    // The filter's negative weights can push a sum below 0 or above 255, and converting such a
    // double to a byte would be undefined, so it is clamped first. In the default rounding mode
    // 2.5 becomes 2.
    return static_cast<std::uint8_t>(std::clamp(std::nearbyint(value), 0.0, 255.0));
}

// Offset of a pixel's red byte: in an image 10 wide, (3, 2) is at (2 * 10 + 3) * 4 = 92. The sizes
// are widened before multiplying so that large images do not overflow an int.
std::size_t at(int width, int x, int y) {
    return (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
            static_cast<std::size_t>(x)) *
           4;
}

}  // namespace

RgbaImage resize_lanczos(const RgbaImage& source, int width, int height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    RgbaImage out = platform::transparent_image(width, height);
    // Beyond this line all four sizes are positive, which `taps_for` needs because it divides by
    // the output size.
    if (width == 0 || height == 0 || source.width <= 0 || source.height <= 0) return out;

    // Premultiplied, in doubles, so the two passes lose nothing between them.
    const int sw = source.width;
    const int sh = source.height;
    std::vector<double> premultiplied(source.pixels.size());
    for (std::size_t i = 0; i < source.pixels.size(); i += 4) {
        const double alpha = source.pixels[i + 3];
        for (std::size_t c = 0; c < 3; ++c)
            premultiplied[i + c] = source.pixels[i + c] * alpha / 255.0;
        premultiplied[i + 3] = alpha;
    }

    const std::vector<Taps> across = taps_for(sw, width);
    // Already the target's width but still the source's height; the second pass reads its columns.
    std::vector<double> rows(static_cast<std::size_t>(width) * static_cast<std::size_t>(sh) * 4);
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < width; ++x) {
            const Taps& taps = across[static_cast<std::size_t>(x)];
            for (std::size_t k = 0; k < taps.weights.size(); ++k) {
                const std::size_t from = at(sw, taps.first + static_cast<int>(k), y);
                const std::size_t to = at(width, x, y);
                for (std::size_t c = 0; c < 4; ++c)
                    rows[to + c] += premultiplied[from + c] * taps.weights[k];
            }
        }

    const std::vector<Taps> down = taps_for(sh, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Taps& taps = down[static_cast<std::size_t>(y)];
            double sum[4] = {0.0, 0.0, 0.0, 0.0};
            for (std::size_t k = 0; k < taps.weights.size(); ++k) {
                const std::size_t from = at(width, x, taps.first + static_cast<int>(k));
                for (std::size_t c = 0; c < 4; ++c) sum[c] += rows[from + c] * taps.weights[k];
            }
            const std::size_t to = at(width, x, y);
            const std::uint8_t alpha = to_byte(sum[3]);
            out.pixels[to + 3] = alpha;
            // Skips the division below for a pixel with no alpha. A non-zero byte means `sum[3]`
            // is above 0.5, so it cannot divide by zero.
            if (alpha == 0) continue;
            // Divides by the unrounded alpha, so rounding the stored alpha does not shift the
            // colour.
            for (std::size_t c = 0; c < 3; ++c)
                out.pixels[to + c] = to_byte(sum[c] * 255.0 / sum[3]);
        }
    return out;
}

void fill_rounded_rectangle(RgbaImage& canvas, int x0, int y0, int x1, int y1, int radius,
                            Rgba colour) {
    // At most half the shorter side, so that opposite arcs cannot overlap: a rectangle of 10 by 6
    // pixels caps the radius at 3.
    radius = std::clamp(radius, 0, std::min(x1 - x0 + 1, y1 - y0 + 1) / 2);
    // The outline spans [x0, x1 + 1) by [y0, y1 + 1); the corner arcs' centres sit `radius`
    // inside it.
    const double left = x0 + radius;
    const double right = x1 + 1.0 - radius;
    const double top = y0 + radius;
    const double bottom = y1 + 1.0 - radius;
    for (int y = std::max(y0, 0); y <= std::min(y1, canvas.height - 1); ++y)
        for (int x = std::max(x0, 0); x <= std::min(x1, canvas.width - 1); ++x) {
            const double px = x + 0.5;
            const double py = y + 0.5;
            // How far the pixel's centre lies beyond the arc centres, 0 between them. Along a
            // straight side one distance is 0 and the other at most `radius` - 0.5, so only corner
            // pixels can fail the test.
            const double dx = px < left ? left - px : px > right ? px - right : 0.0;
            const double dy = py < top ? top - py : py > bottom ? py - bottom : 0.0;
            if (dx * dx + dy * dy > static_cast<double>(radius) * radius) continue;
            // Replaces all four bytes, alpha included; a translucent colour is not blended with
            // what was there.
            std::copy(colour.begin(), colour.end(),
                      canvas.pixels.begin() + static_cast<std::ptrdiff_t>(at(canvas.width, x, y)));
        }
}

void blend_over(RgbaImage& canvas, const RgbaImage& source, int x, int y) {
    for (int sy = 0; sy < source.height; ++sy)
        for (int sx = 0; sx < source.width; ++sx) {
            const int cx = x + sx;
            const int cy = y + sy;
            if (cx < 0 || cy < 0 || cx >= canvas.width || cy >= canvas.height) continue;
            const std::uint8_t* s = &source.pixels[at(source.width, sx, sy)];
            std::uint8_t* d = &canvas.pixels[at(canvas.width, cx, cy)];
            const double sa = s[3] / 255.0;
            const double da = d[3] / 255.0;
            const double oa = sa + da * (1.0 - sa);
            // Both pixels are fully transparent here, and the colour step below would divide by
            // zero.
            if (oa <= 0.0) {
                std::fill(d, d + 4, std::uint8_t{0});
                continue;
            }
            // Each colour is weighted by its share of the result. A source value of 200 at alpha
            // 51 (0.2) over an opaque 100 gives 40 + 80 = 120.
            for (int c = 0; c < 3; ++c) d[c] = to_byte((s[c] * sa + d[c] * da * (1.0 - sa)) / oa);
            d[3] = to_byte(oa * 255.0);
        }
}

}  // namespace kiv::act
