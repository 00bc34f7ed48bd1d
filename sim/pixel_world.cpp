/*
 * Holds the pixels of one world in a guarded row buffer and presents them to the effect through a
 * world record. The constructor fixes depth, size and row layout and keeps a second copy of the
 * record, against which check later compares. Single pixels go through at and set with bounds
 * checks; rectangles are clipped and then filled in bands of rows, on several threads when large.
 * Components travel as doubles and are converted to the depth's own type on access.
 */
#include "sim/pixel_world.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include "sim/platform.h"

namespace lumenrake::sim {
namespace {

// The constructor calls this first, so an unsupported depth throws before any memory is taken, and
// the default branches of the switches below can stand for depth 32.
std::size_t bytes_per_pixel(int depth) {
  switch (depth) {
    case 8:
      return sizeof(lr_pixel8);
    case 16:
      return sizeof(lr_pixel16);
    case 32:
      return sizeof(lr_pixel32);
    default:
      throw std::invalid_argument("pixel depth must be 8, 16 or 32");
  }
}

std::int32_t row_bytes_for(int depth, std::int32_t width,
                           const WorldLayout& layout) {
  // Computed in 64 bits so that a wide world is caught instead of wrapping. Rows of 400 pixel
  // bytes with 16 of padding give 416, or -416 when the world is stored bottom up.
  std::int64_t n =
      std::int64_t(bytes_per_pixel(depth)) * width + layout.row_padding;
  if (n > INT32_MAX) throw std::length_error("world rows too long");
  return std::int32_t(layout.bottom_up ? -n : n);
}

template <typename P, typename T>
Components read(const std::uint8_t* at) {
  P p;
  // Row padding can be any number of bytes, so a pixel may be misaligned for its type; copying
  // bytes avoids reading through a misaligned pointer.
  std::memcpy(&p, at, sizeof p);
  return {double(T(p.alpha)), double(T(p.red)), double(T(p.green)),
          double(T(p.blue))};
}

template <typename P, typename T>
void write(std::uint8_t* at, const Components& c) {
  // The conversion neither rounds nor clamps: 77.9 becomes 77 at depth 8, and components must
  // already lie within the range of T.
  P p{T(c.alpha), T(c.red), T(c.green), T(c.blue)};
  std::memcpy(at, &p, sizeof p);
}

}  // namespace

PixelWorld::PixelWorld(int depth, std::int32_t width, std::int32_t height,
                       WorldLayout layout, std::string label, bool huge_pages)
    : depth_(depth),
      layout_(layout),
      rows_(std::int64_t(bytes_per_pixel(depth)) * width, height,
            row_bytes_for(depth, width, layout), std::move(label), huge_pages) {
  // The flag separates depth 16 from the rest; depths 8 and 32 both leave the flags at 0.
  world_.flags = depth == 16 ? std::uint32_t(LR_WORLD_FLAG_16_BIT) : 0u;
  world_.data = rows_.first_row();
  world_.row_bytes = rows_.row_bytes();
  world_.width = width;
  world_.height = height;
  // Taken last, once the record is complete, because check treats any difference from this copy as
  // a change made later.
  handed_ = world_;
}

std::size_t PixelWorld::pixel_bytes() const {
  return bytes_per_pixel(depth_);
}

Components PixelWorld::at(std::int32_t x, std::int32_t y) const {
  if (x < 0 || y < 0 || x >= width() || y >= height()) {
    throw std::out_of_range("pixel outside the world");
  }
  const std::uint8_t* p = rows_.row(y) + std::size_t(x) * pixel_bytes();
  switch (depth_) {
    case 8:
      return read<lr_pixel8, std::uint8_t>(p);
    case 16:
      return read<lr_pixel16, std::uint16_t>(p);
    default:
      return read<lr_pixel32, float>(p);
  }
}

void PixelWorld::set(std::int32_t x, std::int32_t y, const Components& c) {
  if (x < 0 || y < 0 || x >= width() || y >= height()) {
    throw std::out_of_range("pixel outside the world");
  }
  std::uint8_t* p = rows_.row(y) + std::size_t(x) * pixel_bytes();
  switch (depth_) {
    case 8:
      write<lr_pixel8, std::uint8_t>(p, c);
      break;
    case 16:
      write<lr_pixel16, std::uint16_t>(p, c);
      break;
    default:
      write<lr_pixel32, float>(p, c);
  }
}

void PixelWorld::fill(const Components& c) {
  for (std::int32_t y = 0; y < height(); ++y) {
    for (std::int32_t x = 0; x < width(); ++x) set(x, y, c);
  }
}

namespace {

// Rows below which one thread fills them all: a fill of a frame-sized world
// is usually the first touch of its pages, and faulting them in costs more
// than the stores, so a large fill goes to bands of rows, one thread each.
constexpr std::size_t kBytesPerThread = std::size_t{4} << 20;

template <typename P, typename T>
void fill_rows(RowBuffer& rows, std::int32_t left, std::int32_t top,
               std::int32_t right, std::int32_t bottom, const Components& c) {
  if (right <= left || bottom <= top) return;
  const P p{T(c.alpha), T(c.red), T(c.green), T(c.blue)};
  auto fill = [&](std::int32_t first, std::int32_t end) {
    for (std::int32_t y = first; y < end; ++y) {
      std::uint8_t* row = rows.row(y);
      for (std::int32_t x = left; x < right; ++x) {
        std::memcpy(row + std::size_t(x) * sizeof p, &p, sizeof p);
      }
    }
  };
  const std::int64_t count = bottom - top;
  const std::size_t bytes =
      std::size_t(right - left) * sizeof p * std::size_t(count);
  // One thread per full 4 MiB, with at least one and no more than there are rows or usable cores:
  // 10 MiB asks for two, and anything under 8 MiB stays on the calling thread.
  const std::int64_t threads = std::clamp<std::int64_t>(
      std::int64_t(bytes / kBytesPerThread), 1,
      std::min<std::int64_t>(count, platform::usable_cores()));
  // Each band ends where the next begins, so no row is missed or written twice. Ten rows from 0 on
  // four threads split at 0, 2, 5, 7 and 10.
  auto band = [&](std::int64_t b) {
    return top + std::int32_t(count * b / threads);
  };
  // Declared after the pixel and the lambda that refers to it, so the threads are joined before
  // those go away, and the fill is complete on return.
  std::vector<std::jthread> pool;
  for (std::int64_t b = 1; b < threads; ++b) {
    pool.emplace_back(fill, band(b), band(b + 1));
  }
  fill(top, band(1));
}

}  // namespace

void PixelWorld::fill_rect(std::int32_t left, std::int32_t top,
                           std::int32_t right, std::int32_t bottom,
                           const Components& c) {
  // A rectangle wholly outside ends up empty: in a world 100 wide, 120 to 130 becomes 120 to 100,
  // which fill_rows skips.
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, width());
  bottom = std::min(bottom, height());
  switch (depth_) {
    case 8:
      fill_rows<lr_pixel8, std::uint8_t>(rows_, left, top, right, bottom, c);
      break;
    case 16:
      fill_rows<lr_pixel16, std::uint16_t>(rows_, left, top, right, bottom, c);
      break;
    default:
      fill_rows<lr_pixel32, float>(rows_, left, top, right, bottom, c);
  }
}

void PixelWorld::fill_marker() {
  // The marker goes into all four components, alpha included, and differs by depth because 7777
  // would not fit in 8 bits.
  const double v = depth_ == 8 ? 77 : depth_ == 16 ? 7777 : 0.777;
  fill_rect(0, 0, width(), height(), {v, v, v, v});
}

std::optional<std::string> PixelWorld::check() const {
  // Damage to the buffer is reported ahead of a changed record, so when both happened the caller
  // sees the first alone.
  if (auto damage = rows_.buffer().check()) return damage;
  if (std::memcmp(&world_, &handed_, sizeof world_) != 0) {
    return rows_.buffer().label() + ": the world record was changed";
  }
  return std::nullopt;
}

}  // namespace lumenrake::sim
