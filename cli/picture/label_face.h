#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "imageio/rendered_image.h"

namespace lumenrake::cli {

// The face that LabelFont draws with, from a shared object of its own
// (lumenrake_label_face.so, with FreeType and fontconfig), loaded by the
// commands that draw labels only, so that no other command pays for
// loading those libraries.
class LabelFace {
 public:
  virtual ~LabelFace() = default;
  virtual const std::string& file() const = 0;
  virtual int line_height() const = 0;
  virtual int text_width(std::string_view text) const = 0;
  virtual void draw(RenderedImage& image, int left, int top,
                    std::string_view text, std::uint8_t level) const = 0;
};

// The shared object's one entry point, by this name: the face at
// `pixel_size` pixels per em, or null with the reason in `error`.
inline constexpr const char* kMakeLabelFace = "lumenrake_make_label_face";
using MakeLabelFace = LabelFace* (*)(int pixel_size, std::string* error);

}  // namespace lumenrake::cli
