#include "render/downsampled_size.h"

namespace lumenrake {

bool downsampled_size(lr_ratio ratio, std::int32_t size, std::int32_t* out) {
  if (ratio.den == 0) return false;
  const float quotient = float(ratio.num) / float(ratio.den);
  const float scaled = quotient * float(size);
  // 2^31 is exact in single precision; every float below it and at or above
  // -2^31 truncates into range (a value that is not a number fails both).
  if (!(scaled >= -2147483648.0f && scaled < 2147483648.0f)) return false;
  *out = static_cast<std::int32_t>(scaled);
  return true;
}

}  // namespace lumenrake
