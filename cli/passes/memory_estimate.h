#pragma once

// What a job will hold in memory, added up before anything is decoded, and
// its refusal above the limit the user set (--max-memory). Every command
// that reads a file counts with these.

#include <cstdint>
#include <span>
#include <string_view>

namespace lumenrake::cli {

// What the host and the command hold per layer pixel besides the channels
// read.
struct HostHolds {
  // The host's input and output worlds, at `bits` per component and at the
  // reduced rendering resolution of `downsample`.
  int bits = 8;
  int downsample = 1;
  // Float RGBA pixels at the rendering resolution, written from an 8- or
  // 16-bit render (an EXR).
  bool float_pixels = false;
  // The encoder's buffer of the whole output (a PNG's deflated bands, held
  // until the file is written), about a world pixel per rendered pixel.
  bool encoded_output = false;
  // Bytes per layer pixel of the channels' copies the host makes or the
  // command converts, and of the images the command keeps (a display, a
  // sheet's tiles).
  std::uint64_t channel_copies = 0;
  std::uint64_t kept_images = 0;
};

// Bytes per layer pixel of what `holds` says.
std::uint64_t bytes_per_pixel(const HostHolds& holds);

// Bytes of one pixel of a host world (ARGB) at `bits` per component.
std::uint64_t world_pixel_bytes(int bits);

// One pass a frame reads, as the estimate counts it.
struct PassCost {
  std::uint64_t element_bytes = 0;  // of the channel handed to the host
  std::uint64_t sources = 0;        // file channels read for it
  // Decoded straight into the bytes handed to the host, not through float
  // planes.
  bool straight = false;
};

class MemoryEstimate {
 public:
  MemoryEstimate(int width, int height);

  std::uint64_t pixels() const { return pixels_; }
  std::uint64_t total() const { return total_; }

  void add(std::uint64_t bytes) { total_ += bytes; }
  void add_per_pixel(std::uint64_t bytes) { total_ += bytes * pixels_; }
  // The float planes of `count` file channels over the layer.
  void add_float_planes(std::uint64_t count);
  // A whole frame's channels, each lent by the host where it lies: those
  // not decoded straight also read into float planes first.
  void add_frame_channels(std::span<const PassCost> passes);
  // One row of the channels: read into float bands and converted, the
  // converted row written into layer-sized channels whose other pages are
  // never touched (the host lends them all).
  void add_row_channels(std::span<const PassCost> passes);

  // Throws InputError when the total is above `limit`:
  // "SOURCE: the job needs about 1.2 GB for its W x H layer, above the
  // memory limit of 1.0 GB (--max-memory)".
  void check(std::uint64_t limit, std::string_view source) const;
  // The same for what `subject` names: "SUBJECT needs about 1.2 GB, above
  // the memory limit of 1.0 GB (--max-memory)".
  void check_for(std::uint64_t limit, std::string_view subject) const;

  // The address space the layer-sized channels of one row take (see
  // add_row_channels); InputError above `limit`.
  void check_row_address_space(std::span<const PassCost> passes,
                               std::uint64_t limit,
                               std::string_view source) const;

 private:
  [[noreturn]] void refuse(std::uint64_t limit, std::string_view subject,
                           std::string_view detail) const;

  int width_ = 0;
  int height_ = 0;
  std::uint64_t pixels_ = 0;
  std::uint64_t total_ = 0;
};

}  // namespace lumenrake::cli
