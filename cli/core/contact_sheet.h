#pragma once

#include <span>

#include "core/rendered_image.h"

namespace lumenrake::cli {

inline constexpr int kSheetColumns = 4;
inline constexpr int kSheetGap = 4;

// Eight 8-bit renders in popup order, each shrunk to half size by averaging
// 2 x 2 blocks, laid out in two rows of four on a dark grey ground: depth,
// object ID, texture UV, normals above; coverage, background, unclamped
// colour, material ID below.
RenderedImage make_contact_sheet(std::span<const RenderedImage> renders);

}  // namespace lumenrake::cli
