/*
 * Turns float planes, one per component, into the packed elements of a host channel.
 * make_channel_data sizes the byte buffer and collects the plane pointers, convert_planes cuts the
 * pixels into bands that threads take in turn, and convert_pixels does one range on the calling
 * thread. Both end in convert_band, which writes each pixel at its place counted from pixel 0, so
 * bands may finish in any order and share only the counter that hands them out.
 */
#include "passes/channel_data.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#include "diagnostics/core_count.h"
#include "imageio/shared_work.h"
#include "lumenrake_host.h"
#include "passes/shared_exponent.h"

namespace lumenrake::cli {

namespace {

// Pixels of a band of the conversion; below twice this one thread converts
// them all.
constexpr std::size_t kPixelsPerBand = std::size_t{1} << 16;

// The limits are applied while the value is still a float, because converting a float that T
// cannot hold is undefined. Halves round away from zero: for a byte, 2.5 gives 3, 300 gives 255
// and -3 gives 0.
template <typename T>
T rounded_clamped(float value) {
  // Exact for the 8 and 16 bit types used here; a 32-bit maximum would round up in float, past
  // what T holds.
  constexpr float kMax = static_cast<float>(std::numeric_limits<T>::max());
  if (!(value > 0.0f)) return 0;  // also not a number
  return static_cast<T>(std::min(std::round(value), kMax));
}

std::uint8_t unit_byte(float value) {
  return rounded_clamped<std::uint8_t>(std::clamp(value, 0.0f, 1.0f) * 255.0f);
}

// These are pointers, not copies, so the image must stay alive while they are read. The order of
// `sources` becomes the order of the components.
std::vector<const float*> planes_of(const PassImage& image,
                                    std::span<const std::string> sources) {
  std::vector<const float*> out;
  for (const std::string& name : sources)
    out.push_back(image.plane(name).data());
  return out;
}

// Pixels [begin, end) of the planes into the elements at `bytes`.
void convert_band(const ChannelKind& kind, std::span<const float* const> in,
                  std::uint8_t* bytes, std::size_t begin, std::size_t end) {
  // An image without pixels still makes one empty band, whose plane pointers may be null.
  if (begin == end) return;
  switch (kind.channel_type) {
    case LR_CHANNEL_OBJECT_ID:
      for (std::size_t i = begin; i < end; ++i) {
        const std::uint16_t id = rounded_clamped<std::uint16_t>(in[0][i]);
        std::memcpy(bytes + 2 * i, &id, sizeof id);
      }
      break;
    case LR_CHANNEL_MATERIAL_ID:
      for (std::size_t i = begin; i < end; ++i) {
        bytes[i] = rounded_clamped<std::uint8_t>(in[0][i]);
      }
      break;
    case LR_CHANNEL_BACKGROUND:
      for (std::size_t i = begin; i < end; ++i) {
        for (int c = 0; c < 3; ++c) bytes[3 * i + c] = unit_byte(in[c][i]);
      }
      break;
    case LR_CHANNEL_UNCLAMPED:
      encode_shared_exponents(in[0] + begin, in[1] + begin, in[2] + begin,
                              bytes + 4 * begin, end - begin);
      break;
    default: {  // float channels: interleave the components
      const auto dim = static_cast<std::size_t>(kind.dimension);
      // A single component is already packed, so the range is copied in one piece.
      if (dim == 1) {
        std::memcpy(bytes + begin * sizeof(float), in[0] + begin,
                    (end - begin) * sizeof(float));
        break;
      }
      // With three components, component 1 of pixel 2 lands at float 2 * 3 + 1 = 7.
      for (std::size_t i = begin; i < end; ++i) {
        for (std::size_t c = 0; c < dim; ++c) {
          std::memcpy(bytes + (i * dim + c) * sizeof(float), in[c] + i,
                      sizeof(float));
        }
      }
    }
  }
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

void convert_pixels(const ChannelKind& kind,
                    std::span<const float* const> planes, std::size_t begin,
                    std::size_t end, std::uint8_t* out) {
  convert_band(kind, planes, out, begin, end);
}

void convert_planes(const ChannelKind& kind,
                    std::span<const float* const> planes, std::size_t pixels,
                    std::uint8_t* out, int threads) {
  // Bands of kPixelsPerBand pixels or so, many more than threads, taken in
  // turn: a thread that joins late (a helper woken on a busy machine) takes
  // what is left instead of a fixed share that the others wait for.
  const std::size_t bands = std::max<std::size_t>(1, pixels / kPixelsPerBand);
  // No more threads than bands: 131071 pixels make one band and stay on one thread.
  const std::size_t most = std::min(
      bands, static_cast<std::size_t>(threads > 0 ? threads : core_count()));
  std::atomic<std::size_t> next{0};
  share_work(static_cast<int>(most), [&] {
    for (std::size_t b = next++; b < bands; b = next++) {
      // Each band ends where the next begins, so none overlap and the remainder is spread: 200000
      // pixels in 3 bands split at 66666 and 133333.
      convert_band(kind, planes, out, pixels * b / bands,
                   pixels * (b + 1) / bands);
    }
  });
}

ChannelData make_channel_data(const ChannelKind& kind, const PassImage& image,
                              std::span<const std::string> sources) {
  ChannelData out;
  out.channel_type = kind.channel_type;
  out.data_type = kind.data_type;
  out.width = image.width;
  out.height = image.height;
  out.dimension = kind.dimension;
  // Widened before multiplying, as the product of two ints could overflow.
  const std::size_t pixels = static_cast<std::size_t>(image.width) *
                             static_cast<std::size_t>(image.height);
  out.bytes.resize(pixels * static_cast<std::size_t>(out.dimension) *
                   static_cast<std::size_t>(out.component_size()));
  const std::vector<const float*> in = planes_of(image, sources);
  convert_planes(kind, in, pixels, out.bytes.data());
  return out;
}

}  // namespace lumenrake::cli
