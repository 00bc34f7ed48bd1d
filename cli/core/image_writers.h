#pragma once

#include <optional>
#include <string>

#include "core/pass_image.h"
#include "core/rendered_image.h"

namespace lumenrake::cli {

enum class ImageFormat { kPng, kExr };

// From the file name's extension (".png", ".exr", any case).
std::optional<ImageFormat> format_for_path(const std::string& path);

// Writes an 8-bit or 16-bit image as PNG: greyscale when red, green and
// blue agree in every pixel (looked at unless the image says so), RGB
// otherwise; alpha is left out, since the
// effect renders opaque. 16-bit components (full 32768) are scaled to the
// PNG's 65535. Throws InputError naming the file; no partial file remains.
// The rows are split into bands deflated in parallel, on as many threads as
// set_encode_threads() gives (default: one per core), joined into one
// stream.
void write_png(const std::string& path, const RenderedImage& image);

// Threads of one PNG encode; 0 for one per core. A sequence rendered by
// several workers gives each encode its share.
void set_encode_threads(int threads);

// The channels of a float EXR: the render's alpha, red, green and blue, or
// for a grey render (red, green and blue equal, alpha full) its red alone as
// one Y channel, a quarter of the bytes to compress and write.
enum class ExrChannels { kRgba, kY };

// Writes float RGBA or Y (8-bit and 16-bit images are divided by their full
// value). Throws InputError naming the file; no partial file remains.
void write_exr(const std::string& path, const RenderedImage& image,
               ExrChannels channels = ExrChannels::kRgba);

// Writes every plane of a pass image as a float channel of its name (ZIP),
// the form a renderer's single-part file takes.
void write_pass_image_exr(const std::string& path, const PassImage& image);

// Throws InputError naming the file when an image of this size cannot be
// written in the format the extension picks (PNG: rows and columns of at
// most a million pixels, libpng's limit).
void check_format_limits(const std::string& path, int width, int height);

// Picks the writer by the extension; `exr_channels` applies to EXR files.
void write_image(const std::string& path, const RenderedImage& image,
                 ExrChannels exr_channels = ExrChannels::kRgba);

}  // namespace lumenrake::cli
