#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "imageio/exr_facts.h"
#include "imageio/pass_image.h"

namespace lumenrake::cli {

struct ExrChannelInfo {
  std::string name;        // as the tool shows it: unique, with the part name
                           // in front in multi-part files
  std::string pixel_type;  // "half", "float" or "uint"
  int part = 0;
  std::string view;  // the `view` attribute of its part, or empty
};

// A Cryptomatte layer's header attributes ("cryptomatte/<key>/name" and
// the others of one key), as one part holds them: text each, empty where
// absent.
struct ExrCryptomatte {
  std::string name;  // "ViewLayer.CryptoObject", with the part's name in
                     // front as its channels have
  std::string hash;
  std::string conversion;
  std::string manifest;
  std::string manifest_file;  // "manif_file": a manifest beside the file
  int part = 0;
};

struct ExrInfo {
  int width = 0;  // of the first part the tool reads
  int height = 0;
  std::vector<ExrChannelInfo> channels;
  // The `multiView` attribute (of the first part that has one): the views
  // the channel names name, the default first.
  std::vector<std::string> multi_view;
  // Parts the tool does not read, each with the reason.
  std::vector<std::string> skipped;
  // The Cryptomatte layers the parts' headers describe, in part and key
  // order.
  std::vector<ExrCryptomatte> cryptomattes;
};

// The most threads of OpenEXR's global pool, on which write_exr
// compresses (started as files need them: none for a file of one block of
// rows): given at once when the EXR writer is loaded, else when the first
// write loads it. (Reading takes its threads from each call.)
void size_exr_write_pool(int threads);

// A channel decoded into memory the caller holds: float samples, pixel
// (0, 0) of the band read at `base`, `pixel_stride` bytes from one pixel to
// the next and `row_stride` from one row to the next.
struct ExrTarget {
  std::string name;
  std::uint8_t* base = nullptr;
  std::size_t pixel_stride = sizeof(float);
  std::size_t row_stride = 0;
};

// The pixels of one chunk once read() has decoded them into the targets:
// columns x0 .. x0 + width - 1 of the target rows row .. row + rows - 1
// (counted from the first row read), for the targets of part `part`.
struct ExrChunkBand {
  int part = 0;
  int x0 = 0;
  int width = 0;
  int row = 0;
  int rows = 0;
};

// Told of each chunk on the thread that decoded it, while its rows are
// fresh in that thread's cache.
class ExrChunkObserver {
 public:
  virtual ~ExrChunkObserver() = default;
  // Before the first chunk: the threads are numbered 0 .. workers - 1.
  virtual void start(int workers) = 0;
  virtual void decoded(int worker, const ExrChunkBand& band) = 0;
};

// An OpenEXR file, opened once: the headers and every pixel read later come
// from the one open descriptor, so a file replaced or rewritten while it is
// read cannot make the pixels disagree with the sizes taken from the
// headers. Only regular files are opened. Throws InputError naming the file.
class ExrFile {
 public:
  explicit ExrFile(const std::string& path);
  ~ExrFile();
  ExrFile(const ExrFile&) = delete;
  ExrFile& operator=(const ExrFile&) = delete;

  const std::string& path() const;
  const ExrInfo& info() const;
  // The names of info().channels, in the file's order.
  std::vector<std::string> channel_names() const;

  struct Layer {
    int width = 0;
    int height = 0;
  };
  // The data window the parts holding these channels share (InputError
  // when they differ or a channel is missing or subsampled).
  Layer layer_of(std::span<const std::string> names) const;

  // The windows and frame attributes of the part holding the first of
  // these channels.
  ExrFacts facts_of(std::span<const std::string> names) const;

  // Refuses (InputError) a part holding these channels whose header claims
  // more decoded bytes than a file of this size can hold under its
  // compression, before any buffer is sized for it.
  void check_claims(std::span<const std::string> names) const;

  // What the headers hold in memory while the file is open (their
  // attributes, strings and blobs) beyond an ordinary header's 64 KiB.
  std::uint64_t header_bytes() const;

  // The bytes the decoding threads hold besides the targets while they
  // read these channels over the rows (with `threads` as read() takes it).
  std::uint64_t decode_bytes(std::span<const std::string> names, int first_row,
                             int rows, int threads = 0) const;

  // Decodes the named channels (any pixel type, converted to float) over
  // layer rows first_row .. first_row + rows - 1, reading only the chunks
  // that hold them, on up to `threads` threads (0: one per core): this one
  // and the shared helpers left idle by the other loops running
  // (imageio/shared_work.h). A chunk
  // that is missing, short or does not decode is an InputError naming the
  // file and the row. `observer`, when given, is told of every chunk
  // decoded; what it throws fails the chunk.
  void read(std::span<const ExrTarget> targets, int first_row, int rows,
            int threads = 0, ExrChunkObserver* observer = nullptr) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The headers only.
ExrInfo read_exr_info(const std::string& path);

// Reads the named channels over the whole layer into planes of the result;
// `channel_names` of the result lists every channel of the file.
// `threads` as ExrFile::read takes it.
PassImage read_exr(const std::string& path, std::span<const std::string> wanted,
                   int threads = 0);
// The same from a file already open.
PassImage read_exr(const ExrFile& file, std::span<const std::string> wanted,
                   int threads = 0);

}  // namespace lumenrake::cli
