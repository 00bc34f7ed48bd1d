#pragma once

#include <cstdint>

namespace lumenrake {

// Parameter indices: the place in the parameter list, and the id the effect
// gives the host for each parameter it declares.
inline constexpr std::int32_t kParamInput = 0;  // supplied by the host
inline constexpr std::int32_t kParamChannel = 1;
inline constexpr std::int32_t kParamBlackPoint = 2;
inline constexpr std::int32_t kParamWhitePoint = 3;
inline constexpr std::int32_t kParamAntiAlias = 4;
inline constexpr std::int32_t kParamClampOutput = 5;
inline constexpr std::int32_t kParamInvert = 6;
inline constexpr std::int32_t kParamCount = 7;  // the input layer included

// Channel popup values: the number of the chosen item, from 1.
inline constexpr std::int32_t kChannelDepth = 1;
inline constexpr std::int32_t kChannelObjectId = 2;
inline constexpr std::int32_t kChannelTextureUv = 3;
inline constexpr std::int32_t kChannelNormals = 4;
inline constexpr std::int32_t kChannelCoverage = 5;
inline constexpr std::int32_t kChannelBackground = 6;
inline constexpr std::int32_t kChannelUnclamped = 7;
inline constexpr std::int32_t kChannelMaterialId = 8;
inline constexpr std::int32_t kChannelItemCount = 8;

}  // namespace lumenrake
