#include <algorithm>
#include <filesystem>
#include <mutex>
#include <vector>

#include "diagnostics/core_count.h"
#include "diagnostics/errors.h"
#include "diagnostics/text_util.h"
#include "imageio/atomic_output.h"
#include "imageio/companion_library.h"
#include "imageio/exr_encoder.h"
#include "imageio/exr_input.h"
#include "imageio/image_writers.h"

namespace lumenrake::cli {

namespace {

namespace fs = std::filesystem;

// The encoder's shared object and the threads its pool is to have.
struct EncoderState {
  std::mutex mutex;
  std::vector<fs::path> folders;
  int pool_threads = 0;  // 0: left as OpenEXR starts it
  SizeExrPool size_pool = nullptr;
};

EncoderState& encoder_state() {
  static EncoderState state;
  return state;
}

// Loaded by the first EXR write and kept for the life of the process: from
// a folder the program named, else installed beside the effect module the
// tool finds, else the build tree's.
EncodeExr load_encoder() {
  static EncodeExr encode = [] {
    CompanionLibrary library{"the EXR writer",
                             LUMENRAKE_EXR_ENCODER_FILE_NAME,
                             LUMENRAKE_BUILD_EXR_ENCODER,
                             {}};
    {
      EncoderState& state = encoder_state();
      std::lock_guard lock(state.mutex);
      library.folders = state.folders;
    }
    const std::vector<void*> entries =
        load_companion(library, {kEncodeExr, kSizeExrPool});
    EncoderState& state = encoder_state();
    std::lock_guard lock(state.mutex);
    state.size_pool = reinterpret_cast<SizeExrPool>(entries[1]);
    if (state.pool_threads > 0) state.size_pool(state.pool_threads);
    return reinterpret_cast<EncodeExr>(entries[0]);
  }();
  return encode;
}

// OpenEXR's pool, one thread per core, sized by the first write: starting
// its threads costs milliseconds that every other command would pay.
void start_write_pool() {
  static std::once_flag started;
  std::call_once(started, [] { size_exr_write_pool(core_count()); });
}

// Float ARGB pixels, packed, divided by the full value of 8 and 16 bits.
std::vector<float> float_pixels(const RenderedImage& im) {
  const std::size_t count = static_cast<std::size_t>(im.width) * im.height * 4;
  std::vector<float> out(count);
  const float full = im.bits == 8 ? 255.0f : im.bits == 16 ? 32768.0f : 1.0f;
  for (int y = 0; y < im.height; ++y) {
    for (int x = 0; x < im.width; ++x) {
      for (int c = 0; c < 4; ++c) {
        out[(static_cast<std::size_t>(y) * im.width + x) * 4 + c] =
            im.component(x, y, c) / full;
      }
    }
  }
  return out;
}

// Writes the job's file to `path`, beside the target and renamed when
// complete.
void write_float_exr(const std::string& path, ExrEncodeJob& job) {
  start_write_pool();
  AtomicOutput output(path);
  const EncodeExr encode = load_encoder();
  job.fd = output.fd();
  job.stream_name = output.temp_path().string();
  std::string error;
  if (!encode(&job, &error))
    throw InputError(path + ": cannot write (" + error + ")");
  output.commit();
}

// Whether every pixel has red = green = blue and a full alpha: looked at
// unless the image is known to be grey.
bool is_grey(const RenderedImage& image) {
  if (image.grey) return true;
  const float full = image.bits == 8    ? 255.0f
                     : image.bits == 16 ? 32768.0f
                                        : 1.0f;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const float r = image.component(x, y, 1);
      if (image.component(x, y, 0) != full || image.component(x, y, 2) != r ||
          image.component(x, y, 3) != r) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

void write_exr(const std::string& path, const RenderedImage& image,
               const ExrForm& form) {
  if (form.grey && !is_grey(image)) {
    throw InputError(path +
                     ": --grey: the render is not grey (red, green and blue "
                     "differ, or alpha is not full)");
  }
  // A float image is written from its own rows, without a copy (OpenEXR
  // takes only rows that follow one another downwards).
  const bool direct = image.bits == 32 && image.stride() > 0;
  const std::vector<float> converted =
      direct ? std::vector<float>() : float_pixels(image);
  const char* pixels = direct ? reinterpret_cast<const char*>(image.row(0))
                              : reinterpret_cast<const char*>(converted.data());
  static constexpr const char* kNames[4] = {"A", "R", "G", "B"};
  ExrEncodeJob job;
  job.width = image.width;
  job.height = image.height;
  job.facts = form.facts;
  const std::size_t x_stride = 4 * sizeof(float);
  const std::size_t y_stride =
      direct ? static_cast<std::size_t>(image.stride())
             : x_stride * static_cast<std::size_t>(image.width);
  // A grey render is its red component, as luminance.
  for (int c = form.grey ? 1 : 0; c < (form.grey ? 2 : 4); ++c) {
    job.planes.push_back({form.grey ? "Y" : kNames[c],
                          pixels + c * sizeof(float), x_stride, y_stride});
  }
  write_float_exr(path, job);
}

namespace {

// A job for the image's planes as float channels, read from where they lie.
ExrEncodeJob planes_job(const PassImage& image) {
  ExrEncodeJob job;
  job.width = image.width;
  job.height = image.height;
  for (const std::string& name : image.channel_names) {
    const std::vector<float>& plane = image.plane(name);
    job.planes.push_back({name, reinterpret_cast<const char*>(plane.data()),
                          sizeof(float), sizeof(float) * image.width});
  }
  return job;
}

}  // namespace

void write_pass_image_exr(const std::string& path, const PassImage& image,
                          const std::vector<std::string>& multi_view) {
  ExrEncodeJob job = planes_job(image);
  job.multi_view = multi_view;
  write_float_exr(path, job);
}

void write_pass_image_exr(
    const std::string& path, const PassImage& image,
    const std::vector<std::pair<std::string, std::string>>& attributes) {
  ExrEncodeJob job = planes_job(image);
  job.attributes = attributes;
  write_float_exr(path, job);
}

void size_exr_write_pool(int threads) {
  EncoderState& state = encoder_state();
  std::lock_guard lock(state.mutex);
  state.pool_threads = std::max(1, threads);
  if (state.size_pool) state.size_pool(state.pool_threads);
}

void add_exr_encoder_folder(const std::filesystem::path& folder) {
  EncoderState& state = encoder_state();
  std::lock_guard lock(state.mutex);
  state.folders.push_back(folder);
}

std::optional<ImageFormat> format_for_path(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  const std::string ext = path.substr(dot);
  if (iequals(ext, ".png")) return ImageFormat::kPng;
  if (iequals(ext, ".exr")) return ImageFormat::kExr;
  return std::nullopt;
}

void write_image(const std::string& path, const RenderedImage& image,
                 const ExrForm& form, int png_threads) {
  const auto format = format_for_path(path);
  if (format == ImageFormat::kExr) {
    write_exr(path, image, form);
  } else if (format == ImageFormat::kPng) {
    write_png(path, image, png_threads);
  } else {
    throw UsageError(path + ": output must end in .png or .exr");
  }
}

}  // namespace lumenrake::cli
