/*
 * Adds up the bytes a job will need from costs per pixel and per row, and throws InputError when
 * the sum is above a limit. The caller feeds a MemoryEstimate the passes of a frame or a row and
 * whatever else it holds, then calls a check, which sees only what was added before it. The
 * address space check keeps a sum of its own and leaves the total alone.
 */
#include "passes/memory_estimate.h"

#include <string>

#include "diagnostics/errors.h"
#include "diagnostics/text_util.h"
#include "passes/channel_data.h"

namespace lumenrake::cli {

namespace {

// An RGBA pixel of floats.
constexpr std::uint64_t kFloatPixelBytes = 16;

std::string layer_text(int width, int height) {
  return std::to_string(width) + " x " + std::to_string(height) + " layer";
}

}  // namespace

std::uint64_t world_pixel_bytes(int bits) {
  return 4u * static_cast<std::uint64_t>(bits) / 8u;
}

std::uint64_t bytes_per_pixel(const HostHolds& holds) {
  const std::uint64_t world = world_pixel_bytes(holds.bits);
  const auto reduced = static_cast<std::uint64_t>(holds.downsample) *
                       static_cast<std::uint64_t>(holds.downsample);
  // Two worlds, or three with the encoder's buffer. At 8 bits with encoded output and a downsample
  // of 3 that is 3 * 4 = 12 bytes over 9 layer pixels: (12 + 8) / 9 = 2, where plain division
  // would give 1.
  const std::uint64_t rendered = (holds.encoded_output ? 3 : 2) * world +
                                 (holds.float_pixels ? kFloatPixelBytes : 0);
  // Rounded up: a layer pixel's share of a pixel rendered.
  return (rendered + reduced - 1) / reduced + holds.channel_copies +
         holds.kept_images;
}

MemoryEstimate::MemoryEstimate(int width, int height)
    : width_(width),
      height_(height),
      pixels_(static_cast<std::uint64_t>(width) *
              static_cast<std::uint64_t>(height)) {}

void MemoryEstimate::add_float_planes(std::uint64_t count) {
  add_per_pixel(sizeof(float) * count);
}

void MemoryEstimate::add_frame_channels(std::span<const PassCost> passes) {
  for (const PassCost& pass : passes) {
    add_per_pixel(pass.element_bytes);
    // A pass of 12 bytes from 3 sources costs 24 bytes per pixel, or 12 when straight.
    if (!pass.straight) add_float_planes(pass.sources);
  }
}

void MemoryEstimate::add_row_channels(std::span<const PassCost> passes) {
  const auto width = static_cast<std::uint64_t>(width_);
  for (const PassCost& pass : passes) {
    // The row counts twice: once as converted, once in the layer-sized channel it is written into.
    add(2 * pass.element_bytes * width + 2 * ChannelData::kHostRoom);
    // Straight passes are charged for float bands here too, unlike in a whole frame.
    add(sizeof(float) * pass.sources * width);
  }
}

void MemoryEstimate::check(std::uint64_t limit, std::string_view source) const {
  if (total_ <= limit) return;
  refuse(limit, std::string(source) + ": the job",
         " for its " + layer_text(width_, height_));
}

void MemoryEstimate::check_for(std::uint64_t limit,
                               std::string_view subject) const {
  if (total_ <= limit) return;
  refuse(limit, subject, "");
}

void MemoryEstimate::refuse(std::uint64_t limit, std::string_view subject,
                            std::string_view detail) const {
  throw InputError(std::string(subject) + " needs about " + byte_size(total_) +
                   std::string(detail) + ", above the memory limit of " +
                   byte_size(limit) + " (--max-memory)");
}

void MemoryEstimate::check_row_address_space(std::span<const PassCost> passes,
                                             std::uint64_t limit,
                                             std::string_view source) const {
  std::uint64_t reserved = 0;
  for (const PassCost& pass : passes) {
    // The full layer counts here, as pages never touched still take address space.
    reserved += pass.element_bytes * pixels_ + 2 * ChannelData::kHostRoom;
  }
  if (reserved > limit) {
    throw InputError(
        std::string(source) + ": the " + layer_text(width_, height_) +
        " takes about " + byte_size(reserved) +
        " of address space, above the limit of " + byte_size(limit));
  }
}

}  // namespace lumenrake::cli
