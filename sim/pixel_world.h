#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "lumenrake_host.h"
#include "sim/guarded_buffer.h"

namespace lumenrake::sim {

// One pixel's components as numbers (0..255, 0..32768 or floats).
struct Components {
  double alpha = 0, red = 0, green = 0, blue = 0;
  bool operator==(const Components&) const = default;
};

struct WorldLayout {
  std::int32_t row_padding = 0;  // extra bytes at the end of each row
  bool bottom_up = false;        // negative row bytes
};

// A pixel world of depth 8 (lr_pixel8), 16 (lr_pixel16, flags 0x1) or 32
// (lr_pixel32), owned by the host, with guard space around it and in its
// row padding. world() is the record handed to the effect.
class PixelWorld {
 public:
  // With `huge_pages`, a large world asks for huge pages (ZeroedBlock).
  PixelWorld(int depth, std::int32_t width, std::int32_t height,
             WorldLayout layout = {}, std::string label = "world",
             bool huge_pages = false);
  PixelWorld(const PixelWorld&) = delete;
  PixelWorld& operator=(const PixelWorld&) = delete;

  lr_world* world() { return &world_; }
  const lr_world* world() const { return &world_; }
  int depth() const { return depth_; }
  std::int32_t width() const { return world_.width; }
  std::int32_t height() const { return world_.height; }
  std::size_t pixel_bytes() const;

  Components at(std::int32_t x, std::int32_t y) const;
  void set(std::int32_t x, std::int32_t y, const Components& c);
  void fill(const Components& c);
  // The pixels of [left, right) x [top, bottom), clipped to the world, set
  // to `c` at the speed of a host's own fill: a large fill in bands of rows
  // on several threads, at most one per core the process may run on.
  void fill_rect(std::int32_t left, std::int32_t top, std::int32_t right,
                 std::int32_t bottom, const Components& c);
  // Every pixel set to the same recognisable non-zero value, so that a
  // test can tell which pixels the effect wrote.
  void fill_marker();

  // Guard damage, or a changed world record; none when intact.
  std::optional<std::string> check() const;
  void retire() { rows_.buffer().retire(); }

 private:
  int depth_;
  WorldLayout layout_;
  RowBuffer rows_;
  lr_world world_;
  lr_world handed_;  // the record as handed out, to spot changes
};

}  // namespace lumenrake::sim
