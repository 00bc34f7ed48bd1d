#include "imageio/exr_facts.h"

#include <algorithm>

namespace lumenrake::cli {

namespace {

// Division rounding towards minus infinity, so that windows left of or
// above the origin shrink as those right of it do.
int floor_div(int a, int n) {
  return a >= 0 ? a / n : -((-a + n - 1) / n);
}

}  // namespace

ExrFacts ExrFacts::reduced(int n, int width, int height) const {
  ExrFacts out = *this;
  n = std::max(n, 1);
  out.data_window.min_x = floor_div(data_window.min_x, n);
  out.data_window.min_y = floor_div(data_window.min_y, n);
  out.data_window.max_x = out.data_window.min_x + width - 1;
  out.data_window.max_y = out.data_window.min_y + height - 1;
  out.display_window.min_x = floor_div(display_window.min_x, n);
  out.display_window.min_y = floor_div(display_window.min_y, n);
  out.display_window.max_x = std::max(
      out.display_window.min_x, floor_div(display_window.max_x + 1, n) - 1);
  out.display_window.max_y = std::max(
      out.display_window.min_y, floor_div(display_window.max_y + 1, n) - 1);
  return out;
}

}  // namespace lumenrake::cli
