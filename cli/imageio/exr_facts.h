#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace lumenrake::cli {

// An inclusive pixel rectangle, as OpenEXR's windows are.
struct PixelWindow {
  int min_x = 0, min_y = 0, max_x = -1, max_y = -1;
  bool operator==(const PixelWindow&) const = default;
};

// What a rendered file says about its frame besides its pixels, as far as
// it still holds for an image made from it: where the data sits in the
// display window (a crop stays where it was), the pixel aspect, the frame
// rate, the time code and the camera.
struct ExrFacts {
  PixelWindow data_window;
  PixelWindow display_window;
  float pixel_aspect = 1.0f;
  struct Rate {
    std::int32_t numerator;
    std::uint32_t denominator;
  };
  std::optional<Rate> frames_per_second;
  struct TimeCode {
    std::uint32_t time_and_flags, user_data;
  };
  std::optional<TimeCode> time_code;
  std::optional<std::array<float, 16>> world_to_camera;
  std::optional<std::array<float, 16>> world_to_ndc;

  // The same for the image rendered at 1/n resolution, `width` x `height`
  // pixels: the windows' corners divided by n (the display window kept
  // at least the data window's size); the rest holds as it is.
  ExrFacts reduced(int n, int width, int height) const;
};

}  // namespace lumenrake::cli
