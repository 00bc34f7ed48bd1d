#pragma once

// Bands of rows of one part decoded by OpenEXR's C++ library, for the
// compressions whose decoder in the core library of OpenEXR 3.1 gives wrong
// values or crashes (B44 and B44A parts of several channels, or of widths
// that are not a multiple of 4).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace lumenrake::cli {

class ImfPartReader {
 public:
  // Reads the file through `fd` (which stays the caller's), whose size is
  // `size`; `path` names it in messages.
  ImfPartReader(int fd, std::int64_t size, std::string path);
  ~ImfPartReader();
  ImfPartReader(const ImfPartReader&) = delete;
  ImfPartReader& operator=(const ImfPartReader&) = delete;

  // A channel of the part, by the name the part gives it, decoded to float
  // at `base`: the first column of the first row read, `pixel_stride` and
  // `row_stride` bytes to the next.
  struct Target {
    std::string channel;
    std::uint8_t* base = nullptr;
    std::size_t pixel_stride = sizeof(float);
    std::size_t row_stride = 0;
  };

  // Decodes the targets over rows `first_row` to `first_row + rows - 1` of
  // part `part` (counted from its data window's top, which is at `min_x`,
  // `min_y`). Throws InputError naming the file and the rows when the
  // library cannot read them.
  void read(int part, int min_x, int min_y, std::span<const Target> targets,
            int first_row, int rows);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lumenrake::cli
