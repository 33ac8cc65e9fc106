// The few drawing steps the tray badges need, on straight RGBA images: a Lanczos-3 resize, a
// filled rounded rectangle and source-over blending. Written here rather than taken from an
// imaging library so that a badge's pixels are fixed by this code alone. Any thread; no state.
#pragma once

#include <array>
#include <cstdint>

#include "platform/png_image.h"

namespace kiv::act {

using platform::RgbaImage;
using Rgba = std::array<std::uint8_t, 4>;

// `source` resized to width by height with the Lanczos-3 filter, widened by the scale when
// shrinking, and resampled premultiplied so that transparent pixels lend no colour to edges.
// Results round half to even. An empty source or size gives a transparent image.
RgbaImage resize_lanczos(const RgbaImage& source, int width, int height);

// Fills the rectangle from (x0, y0) to (x1, y1), both corners inclusive, with corners rounded
// to `radius`: a pixel is filled when its centre lies inside the rounded outline.
void fill_rounded_rectangle(RgbaImage& canvas, int x0, int y0, int x1, int y1, int radius,
                            Rgba colour);

// Blends `source` over `canvas` with its top-left corner at (x, y); parts outside are cut.
void blend_over(RgbaImage& canvas, const RgbaImage& source, int x, int y);

}  // namespace kiv::act
