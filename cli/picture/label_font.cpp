#include "picture/label_font.h"

#include <dlfcn.h>

#include <filesystem>
#include <stdexcept>

#include "diagnostics/errors.h"
#include "picture/label_face.h"

namespace lumenrake::cli {

namespace {

namespace fs = std::filesystem;

// The face's shared object: installed beside the effect module, else the
// build tree's. Loaded once and kept for the life of the process.
MakeLabelFace load_label_face() {
  static MakeLabelFace make = [] {
    std::error_code ec;
    std::string path = LUMENRAKE_BUILD_LABEL_FACE;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
      const fs::path installed = exe.parent_path() / LUMENRAKE_MODULE_RELDIR /
                                 LUMENRAKE_LABEL_FACE_FILE_NAME;
      if (fs::is_regular_file(installed, ec))
        path = installed.lexically_normal().string();
    }
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      const char* why = ::dlerror();
      throw InputError("cannot load the label font's drawing (" +
                       std::string(why ? why : path) + ")");
    }
    void* entry = ::dlsym(library, kMakeLabelFace);
    if (!entry) {
      throw InputError(path + ": not the label font's drawing (no " +
                       kMakeLabelFace + ")");
    }
    return reinterpret_cast<MakeLabelFace>(entry);
  }();
  return make;
}

}  // namespace

struct LabelFont::Impl {
  std::unique_ptr<LabelFace> face;
};

LabelFont::LabelFont(int pixel_size) : impl_(std::make_unique<Impl>()) {
  std::string error;
  impl_->face.reset(load_label_face()(pixel_size, &error));
  if (!impl_->face) throw InputError(error);
}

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
