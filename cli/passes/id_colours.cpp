#include "passes/id_colours.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "passes/cryptomatte.h"

namespace lumenrake::cli {

namespace {

// The golden ratio's fraction: hues stepped by it from one ID to the next
// land far apart on the colour wheel however many IDs there are, so the
// consecutive IDs renderers give out (1, 2, 3 ...) never look alike.
constexpr double kHueStep = 0.6180339887498949;

std::array<float, 3> from_hsv(double h, double s, double v) {
  const double sector = h * 6.0;
  const int i = static_cast<int>(sector) % 6;
  const double f = sector - std::floor(sector);
  const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  const double rgb[6][3] = {{v, t, p}, {q, v, p}, {p, v, t},
                            {p, q, v}, {t, p, v}, {v, p, q}};
  return {float(rgb[i][0]), float(rgb[i][1]), float(rgb[i][2])};
}

}  // namespace

std::array<float, 3> id_colour(std::uint32_t id) {
  if (id == 0) return {0.0f, 0.0f, 0.0f};
  double hue = std::fmod(0.1 + id * kHueStep, 1.0);
  // Mixed for the saturation and brightness levels: IDs whose hues come
  // near each other still differ in these.
  const std::uint32_t h = murmur3_mix(id);
  static constexpr double kSaturation[3] = {0.9, 0.65, 0.45};
  static constexpr double kValue[2] = {1.0, 0.78};
  return from_hsv(hue, kSaturation[h % 3], kValue[(h >> 8) & 1]);
}

void colour_ids(RenderedImage& image) {
  if (image.borrowed) throw std::logic_error("colour_ids on borrowed pixels");
  image.grey = false;  // writers must look at its colours again
  const std::size_t size = image.component_size();
  const float full = image.bits == 8    ? 255.0f
                     : image.bits == 16 ? 32768.0f
                                        : 1.0f;
  for (int y = 0; y < image.height; ++y) {
    std::uint8_t* row =
        image.data.data() + image.row_bytes() * static_cast<std::size_t>(y);
    for (int x = 0; x < image.width; ++x) {
      std::uint8_t* pixel = row + static_cast<std::size_t>(x) * 4 * size;
      const float grey = image.component(x, y, 1);
      const auto id = static_cast<std::uint32_t>(
          grey > 0.0f && grey < 4.0e9f ? std::lround(grey) : 0);
      const std::array<float, 3> colour = id_colour(id);
      for (int c = 0; c < 3; ++c) {
        std::uint8_t* at = pixel + static_cast<std::size_t>(c + 1) * size;
        const float v = colour[c] * full;
        if (image.bits == 8) {
          *at = static_cast<std::uint8_t>(std::lround(v));
        } else if (image.bits == 16) {
          const auto w = static_cast<std::uint16_t>(std::lround(v));
          std::memcpy(at, &w, sizeof w);
        } else {
          std::memcpy(at, &v, sizeof v);
        }
      }
    }
  }
}

bool holds_ids_above_a_byte(const ChannelData& object_ids) {
  const std::uint8_t* at = object_ids.rows();
  for (std::size_t i = 0; i + 2 <= object_ids.rows_size(); i += 2) {
    std::uint16_t id = 0;
    std::memcpy(&id, at + i, sizeof id);
    if (id > 255) return true;
  }
  return false;
}

std::string ids_above_a_byte_note(const std::string& file,
                                  const std::string& remedy) {
  return file +
         " holds object IDs above 255, and an 8-bit render keeps only their "
         "low byte (IDs 256 apart share a colour, 256 is black); " +
         remedy + " keeps them apart";
}

}  // namespace lumenrake::cli
