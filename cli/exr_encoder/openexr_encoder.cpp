// The EXR writer's encoding over OpenEXR's C++ library, built as its own
// shared object (see imageio/exr_encoder.h).
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfOutputFile.h>
#include <ImfStandardAttributes.h>
#include <ImfStringAttribute.h>
#include <ImfThreading.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>

#include "imageio/exr_encoder.h"

namespace lumenrake::cli {

namespace {

// ZIP over 16-row blocks at zlib level 1, compressed in parallel by
// OpenEXR's thread pool: the effect's float renders are flat or smooth, so
// even the fastest level shrinks them some thirty times. On a 3840 x 2160
// depth render level 1 writes in about 60% of the time of the default
// level 4, for a file 20% larger.
constexpr Imf::Compression kCompression = Imf::ZIP_COMPRESSION;
constexpr int kZipLevel = 1;
// The rows of one ZIP block, the unit the pool's threads compress.
constexpr int kZipBlockRows = 16;

// OpenEXR's global pool: at most `cap` threads (the count the writer
// sets), started as a file needs them, one per block up to the cap, and
// kept for later files. A file of one block is compressed on the writing
// thread alone: starting a thread per core for it took longer than the
// whole job.
struct Pool {
  std::mutex mutex;
  int cap = 1;
  int started = 0;
};

Pool& pool() {
  static Pool p;
  return p;
}

void start_threads_for(int height) {
  const int blocks = (std::max(height, 0) + kZipBlockRows - 1) / kZipBlockRows;
  Pool& p = pool();
  std::lock_guard lock(p.mutex);
  const int wanted = std::min(p.cap, blocks);
  if (wanted <= 1 || wanted <= p.started) return;
  Imf::setGlobalThreadCount(wanted);
  p.started = wanted;
}

Imath::Box2i box_of(const PixelWindow& w) {
  return {Imath::V2i(w.min_x, w.min_y), Imath::V2i(w.max_x, w.max_y)};
}

// The header of a `width` x `height` image, with the input's windows and
// frame attributes when `facts` are given (and their data window has the
// image's size).
Imf::Header header_for(int width, int height, const ExrFacts* facts) {
  Imf::Header header(width, height);
  const bool fits =
      facts &&
      facts->data_window.max_x - facts->data_window.min_x + 1 == width &&
      facts->data_window.max_y - facts->data_window.min_y + 1 == height;
  if (!fits) return header;
  header.dataWindow() = box_of(facts->data_window);
  header.displayWindow() = box_of(facts->display_window);
  header.pixelAspectRatio() = facts->pixel_aspect;
  if (facts->frames_per_second) {
    Imf::addFramesPerSecond(
        header, Imf::Rational(facts->frames_per_second->numerator,
                              facts->frames_per_second->denominator));
  }
  if (facts->time_code) {
    Imf::addTimeCode(header, Imf::TimeCode(facts->time_code->time_and_flags,
                                           facts->time_code->user_data));
  }
  auto matrix = [](const std::array<float, 16>& m) {
    return Imath::M44f(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8],
                       m[9], m[10], m[11], m[12], m[13], m[14], m[15]);
  };
  if (facts->world_to_camera)
    Imf::addWorldToCamera(header, matrix(*facts->world_to_camera));
  if (facts->world_to_ndc)
    Imf::addWorldToNDC(header, matrix(*facts->world_to_ndc));
  return header;
}

// OpenEXR's output over the temporary file the writer opened, so that the
// library never opens a file by name.
class DescriptorStream : public Imf::OStream {
 public:
  DescriptorStream(int fd, const std::string& name)
      : Imf::OStream(name.c_str()), fd_(fd) {}

  void write(const char c[], int n) override {
    while (n > 0) {
      const ssize_t done = ::pwrite(fd_, c, static_cast<std::size_t>(n),
                                    static_cast<off_t>(at_));
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) throw std::runtime_error(std::strerror(errno));
      c += done;
      n -= static_cast<int>(done);
      at_ += static_cast<std::uint64_t>(done);
    }
  }
  std::uint64_t tellp() override { return at_; }
  void seekp(std::uint64_t pos) override { at_ = pos; }

 private:
  int fd_;
  std::uint64_t at_ = 0;
};

void encode(const ExrEncodeJob& job) {
  start_threads_for(job.height);
  Imf::Header header = header_for(job.width, job.height, job.facts);
  header.compression() = kCompression;
  header.zipCompressionLevel() = kZipLevel;
  if (!job.multi_view.empty()) Imf::addMultiView(header, job.multi_view);
  for (const auto& [name, value] : job.attributes)
    header.insert(name, Imf::StringAttribute(value));
  Imf::FrameBuffer buffer;
  const Imath::Box2i& window = header.dataWindow();
  for (const ExrPlane& plane : job.planes) {
    header.channels().insert(plane.name, Imf::Channel(Imf::FLOAT));
    buffer.insert(plane.name, Imf::Slice::Make(Imf::FLOAT, plane.first, window,
                                               plane.x_stride, plane.y_stride));
  }
  DescriptorStream stream(job.fd, job.stream_name);
  Imf::OutputFile file(stream, header);
  file.setFrameBuffer(buffer);
  file.writePixels(job.height);
}

}  // namespace

}  // namespace lumenrake::cli

extern "C" __attribute__((visibility("default"))) bool lumenrake_encode_exr(
    const lumenrake::cli::ExrEncodeJob* job, std::string* error) {
  try {
    lumenrake::cli::encode(*job);
    return true;
  } catch (const std::exception& e) {
    *error = e.what();
    return false;
  }
}

extern "C" __attribute__((visibility("default"))) void lumenrake_size_exr_pool(
    int threads) {
  lumenrake::cli::Pool& p = lumenrake::cli::pool();
  std::lock_guard lock(p.mutex);
  p.cap = std::max(1, threads);
  // A smaller count takes effect at once; a larger one when a file needs it.
  if (p.started > p.cap) {
    Imf::setGlobalThreadCount(p.cap);
    p.started = p.cap;
  }
}
