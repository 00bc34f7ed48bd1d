#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "imageio/rendered_image.h"

namespace lumenrake::cli {

// A sans-serif face for labels on contact sheets: DejaVu Sans, found
// through fontconfig and drawn by FreeType with anti-aliasing. One object
// is used by one thread at a time.
class LabelFont {
 public:
  // The face at `pixel_size` pixels per em. Throws InputError when
  // fontconfig finds no such font file or FreeType cannot open it.
  explicit LabelFont(int pixel_size);
  ~LabelFont();
  LabelFont(const LabelFont&) = delete;
  LabelFont& operator=(const LabelFont&) = delete;

  // The font file in use.
  const std::string& file() const;
  // Distance from one baseline to the next, in pixels.
  int line_height() const;
  // Advance width of a UTF-8 text, in pixels.
  int text_width(std::string_view text) const;
  // Draws a UTF-8 text in grey `level` over an 8-bit image that owns its
  // pixels, the top of its line at `top`; clipped to the image. Bytes that
  // are not UTF-8 show as '?'.
  void draw(RenderedImage& image, int left, int top, std::string_view text,
            std::uint8_t level) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lumenrake::cli
