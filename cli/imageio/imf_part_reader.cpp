#include "imageio/imf_part_reader.h"

#include <Iex.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputPart.h>
#include <ImfMultiPartInputFile.h>
#include <ImfThreading.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <mutex>
#include <optional>

#include "diagnostics/errors.h"

namespace lumenrake::cli {

namespace {

// The library's stream over the descriptor the file was opened with, so
// that these pixels come from the same file as the headers the core
// library read.
class DescriptorStream : public Imf::IStream {
 public:
  DescriptorStream(int fd, std::int64_t size, const std::string& path)
      : Imf::IStream(path.c_str()),
        fd_(fd),
        size_(static_cast<std::uint64_t>(size)) {}

  bool read(char c[], int n) override {
    if (n < 0 || static_cast<std::uint64_t>(n) > size_ ||
        position_ > size_ - static_cast<std::uint64_t>(n)) {
      throw Iex::InputExc("unexpected end of file");
    }
    std::uint64_t done = 0;
    while (done < static_cast<std::uint64_t>(n)) {
      const ssize_t got =
          ::pread(fd_, c + done, static_cast<std::size_t>(n) - done,
                  static_cast<off_t>(position_ + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) throw Iex::InputExc("cannot read the file");
      done += static_cast<std::uint64_t>(got);
    }
    position_ += done;
    return true;
  }
  std::uint64_t tellg() override { return position_; }
  void seekg(std::uint64_t pos) override { position_ = pos; }

 private:
  int fd_;
  std::uint64_t size_;
  std::uint64_t position_ = 0;
};

}  // namespace

struct ImfPartReader::Impl {
  std::string path;
  DescriptorStream stream;
  std::mutex mutex;  // one read at a time through the one stream
  std::optional<Imf::MultiPartInputFile> file;

  Impl(int fd, std::int64_t size, std::string path_)
      : path(std::move(path_)), stream(fd, size, path) {}
};

ImfPartReader::ImfPartReader(int fd, std::int64_t size, std::string path)
    : impl_(std::make_unique<Impl>(fd, size, std::move(path))) {}

ImfPartReader::~ImfPartReader() = default;

void ImfPartReader::read(int part, int min_x, int min_y,
                         std::span<const Target> targets, int first_row,
                         int rows) {
  Impl& f = *impl_;
  std::lock_guard lock(f.mutex);
  const int first_y = min_y + first_row;
  const int last_y = first_y + rows - 1;
  const std::string band = rows == 1
                               ? "row " + std::to_string(first_row)
                               : "rows " + std::to_string(first_row) + " to " +
                                     std::to_string(first_row + rows - 1);
  try {
    if (!f.file) {
      // No reconstruction of a damaged chunk table: a chunk that is not
      // where the table says is an error, as in the core library's reads.
      f.file.emplace(f.stream, Imf::globalThreadCount(), false);
    }
    Imf::InputPart input(*f.file, part);
    Imf::FrameBuffer buffer;
    for (const Target& t : targets) {
      // Slice::Make places pixel (min_x, first_y) at the target's base.
      buffer.insert(
          t.channel,
          Imf::Slice::Make(Imf::FLOAT, t.base, Imath::V2i(min_x, first_y), 1, 1,
                           t.pixel_stride, t.row_stride));
    }
    input.setFrameBuffer(buffer);
    input.readPixels(first_y, last_y);
  } catch (const std::exception& e) {
    throw InputError(f.path + ": " + band + " cannot be decoded (" + e.what() +
                     ")");
  }
}

}  // namespace lumenrake::cli
