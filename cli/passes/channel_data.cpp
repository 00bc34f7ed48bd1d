#include "passes/channel_data.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "lumenrake_host.h"
#include "passes/shared_exponent.h"

namespace lumenrake::cli {

namespace {

template <typename T>
T rounded_clamped(float value) {
  constexpr float kMax = static_cast<float>(std::numeric_limits<T>::max());
  if (!(value > 0.0f)) return 0;  // also not a number
  return static_cast<T>(std::min(std::round(value), kMax));
}

std::uint8_t unit_byte(float value) {
  return rounded_clamped<std::uint8_t>(std::clamp(value, 0.0f, 1.0f) * 255.0f);
}

std::vector<const float*> planes_of(const PassImage& image,
                                    std::span<const std::string> sources) {
  std::vector<const float*> out;
  for (const std::string& name : sources)
    out.push_back(image.plane(name).data());
  return out;
}

}  // namespace

int ChannelData::component_size() const {
  switch (data_type) {
    case LR_DATA_FLOAT32:
      return 4;
    case LR_DATA_UINT16:
      return 2;
    default:
      return 1;
  }
}

ChannelData make_channel_data(const ChannelKind& kind, const PassImage& image,
                              std::span<const std::string> sources) {
  ChannelData out;
  out.channel_type = kind.channel_type;
  out.data_type = kind.data_type;
  out.width = image.width;
  out.height = image.height;
  out.dimension = kind.dimension;
  const std::size_t pixels = static_cast<std::size_t>(image.width) *
                             static_cast<std::size_t>(image.height);
  out.bytes.resize(pixels * static_cast<std::size_t>(out.dimension) *
                   static_cast<std::size_t>(out.component_size()));
  const std::vector<const float*> in = planes_of(image, sources);
  std::uint8_t* bytes = out.bytes.data();

  switch (kind.channel_type) {
    case LR_CHANNEL_OBJECT_ID:
      for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint16_t id = rounded_clamped<std::uint16_t>(in[0][i]);
        std::memcpy(bytes + 2 * i, &id, sizeof id);
      }
      break;
    case LR_CHANNEL_MATERIAL_ID:
      for (std::size_t i = 0; i < pixels; ++i) {
        bytes[i] = rounded_clamped<std::uint8_t>(in[0][i]);
      }
      break;
    case LR_CHANNEL_BACKGROUND:
      for (std::size_t i = 0; i < pixels; ++i) {
        for (int c = 0; c < 3; ++c) bytes[3 * i + c] = unit_byte(in[c][i]);
      }
      break;
    case LR_CHANNEL_UNCLAMPED:
      encode_shared_exponents(in[0], in[1], in[2], bytes, pixels);
      break;
    default: {  // float channels: interleave the components
      const int dim = out.dimension;
      if (dim == 1) {
        std::memcpy(bytes, in[0], pixels * sizeof(float));
        break;
      }
      for (std::size_t i = 0; i < pixels; ++i) {
        for (int c = 0; c < dim; ++c) {
          std::memcpy(bytes + (i * dim + c) * sizeof(float), in[c] + i,
                      sizeof(float));
        }
      }
    }
  }
  return out;
}

}  // namespace lumenrake::cli
