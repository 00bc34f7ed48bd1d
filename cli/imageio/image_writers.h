#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "imageio/exr_facts.h"
#include "imageio/pass_image.h"
#include "imageio/rendered_image.h"

namespace lumenrake::cli {

enum class ImageFormat { kPng, kExr };

// From the file name's extension (".png", ".exr", any case).
std::optional<ImageFormat> format_for_path(const std::string& path);

// Writes an 8-bit or 16-bit image as PNG: greyscale when red, green and
// blue agree in every pixel (looked at unless the image says so), RGB
// otherwise; alpha is left out, since the
// effect renders opaque. 16-bit components (full 32768) are scaled to the
// PNG's 65535. Throws InputError naming the file; no partial file remains.
// The rows are split into bands deflated in parallel, on up to `threads`
// threads (0: one per core) of this one and the shared helpers left idle
// by the other loops running (imageio/shared_work.h), joined into one
// stream.
void write_png(const std::string& path, const RenderedImage& image,
               int threads = 0);

// How an EXR output is laid out beyond its pixels.
struct ExrForm {
  // The input's windows and frame attributes, kept when given (the data
  // window must have the image's size, else the image starts at 0, 0).
  const ExrFacts* facts = nullptr;
  // One Y channel instead of RGBA, for a grey render: InputError when the
  // image has a pixel whose red, green and blue differ or whose alpha is
  // not full.
  bool grey = false;
};

// Writes float RGBA (8-bit and 16-bit images are divided by their full
// value). Throws InputError naming the file; no partial file remains.
void write_exr(const std::string& path, const RenderedImage& image,
               const ExrForm& form = {});

// A folder where the EXR writers look first for their encoder's shared
// object, loaded by the first EXR write (a program other than the tool,
// such as the Python package, names its own); then beside the tool's
// effect module, then in the build tree.
void add_exr_encoder_folder(const std::filesystem::path& folder);

// Writes every plane of a pass image as a float channel of its name (ZIP),
// the form a renderer's single-part file takes; with `multi_view`, as the
// `multiView` attribute, the views its channel names name.
void write_pass_image_exr(const std::string& path, const PassImage& image,
                          const std::vector<std::string>& multi_view = {});
// The same with string attributes in the header (name, value), such as a
// Cryptomatte layer's.
void write_pass_image_exr(
    const std::string& path, const PassImage& image,
    const std::vector<std::pair<std::string, std::string>>& attributes);

// Throws InputError naming the file when an image of this size cannot be
// written in the format the extension picks (PNG: rows and columns of at
// most a million pixels, libpng's limit).
void check_format_limits(const std::string& path, int width, int height);

// Picks the writer by the extension; `form` applies to EXR, `png_threads`
// (as write_png takes them) to PNG.
void write_image(const std::string& path, const RenderedImage& image,
                 const ExrForm& form = {}, int png_threads = 0);

}  // namespace lumenrake::cli
