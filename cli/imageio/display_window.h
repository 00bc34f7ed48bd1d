#pragma once

// A render of a crop placed in its frame: the display window's size, the
// data window's pixels at their place.

#include <cstdint>

#include "imageio/exr_facts.h"
#include "imageio/rendered_image.h"

namespace lumenrake::cli {

// The most pixels across or down of a frame the tool writes.
inline constexpr std::int64_t kMaxFrameSide = std::int64_t(1) << 24;

// The display window's width and height in pixels (at least 1 each; wider
// than an int can say when the file says so).
struct FrameSize {
  std::int64_t width = 0, height = 0;
};
FrameSize display_size(const ExrFacts& facts);

// The display window's frame of `image`, which was rendered over
// `facts.data_window` (of the image's size): the image's pixels where the
// data window lies, and the one pixel of `fill` (of the image's depth)
// everywhere else. What of the data window lies outside the display window
// is left out. The caller checks the size (display_size) first; it must fit
// in an int each way.
RenderedImage in_display_window(const RenderedImage& image,
                                const RenderedImage& fill,
                                const ExrFacts& facts);

}  // namespace lumenrake::cli
