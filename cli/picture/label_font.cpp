/*
 * Forwards text measuring and drawing to a face created by a function in a separately loaded
 * shared object. Constructing the first LabelFont triggers the load; later ones reuse the function
 * pointer.
 */
#include "picture/label_font.h"

#include <stdexcept>

#include "diagnostics/errors.h"
#include "imageio/companion_library.h"
#include "picture/label_face.h"

namespace lumenrake::cli {

namespace {

// The face's shared object: installed beside the effect module, else the
// build tree's. Loaded once and kept for the life of the process.
MakeLabelFace load_label_face() {
  // If loading throws, the static stays uninitialized and the next call tries again.
  static MakeLabelFace make = [] {
    const CompanionLibrary library{"the label font's drawing",
                                   LUMENRAKE_LABEL_FACE_FILE_NAME,
                                   LUMENRAKE_BUILD_LABEL_FACE,
                                   {}};
    // The cast is unchecked: the exported function must match MakeLabelFace exactly.
    return reinterpret_cast<MakeLabelFace>(
        load_companion(library, {kMakeLabelFace})[0]);
  }();
  return make;
}

}  // namespace

// The face's destructor runs code from the shared object, which must therefore stay loaded.
struct LabelFont::Impl {
  std::unique_ptr<LabelFace> face;
};

LabelFont::LabelFont(int pixel_size) : impl_(std::make_unique<Impl>()) {
  std::string error;
  impl_->face.reset(load_label_face()(pixel_size, &error));
  if (!impl_->face) throw InputError(error);
}

// Defined here because unique_ptr needs the complete Impl to delete it.
LabelFont::~LabelFont() = default;

const std::string& LabelFont::file() const {
  return impl_->face->file();
}

int LabelFont::line_height() const {
  return impl_->face->line_height();
}

int LabelFont::text_width(std::string_view text) const {
  return impl_->face->text_width(text);
}

void LabelFont::draw(RenderedImage& image, int left, int top,
                     std::string_view text, std::uint8_t level) const {
  if (image.bits != 8 || image.borrowed)
    throw std::logic_error("labels go on 8-bit images of their own");
  impl_->face->draw(image, left, top, text, level);
}

}  // namespace lumenrake::cli
