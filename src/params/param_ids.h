#pragma once

#include <cstdint>

namespace lumenrake {

// Parameter indices in the host's parameter list.
inline constexpr std::int32_t kParamLayer = 0;
inline constexpr std::int32_t kParamChannel = 1;
inline constexpr std::int32_t kParamBlack = 2;
inline constexpr std::int32_t kParamWhite = 3;
inline constexpr std::int32_t kParamAntiAlias = 4;
inline constexpr std::int32_t kParamClamp = 5;
inline constexpr std::int32_t kParamInvert = 6;

// Values of the channel popup, in the order of its items.
inline constexpr std::int32_t kChannelDepth = 1;
inline constexpr std::int32_t kChannelObjectId = 2;
inline constexpr std::int32_t kChannelTextureUv = 3;
inline constexpr std::int32_t kChannelNormals = 4;
inline constexpr std::int32_t kChannelCoverage = 5;
inline constexpr std::int32_t kChannelBackground = 6;
inline constexpr std::int32_t kChannelUnclamped = 7;
inline constexpr std::int32_t kChannelMaterialId = 8;

}  // namespace lumenrake
