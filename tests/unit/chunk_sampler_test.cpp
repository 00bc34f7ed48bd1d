// Where the elements of a chunk lie for each output pixel, and the guards
// that keep every address inside what the host handed over. The chunks
// here are never read: the sampler only forms addresses, so a chunk may
// claim to lie at the very top of the address space, which no host can
// arrange through the module.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "channel/chunk_sampler.h"

namespace lumenrake {
namespace {

constexpr std::uintptr_t kTop = std::numeric_limits<std::uintptr_t>::max();

const ChannelDescriptor& depth() {
  return *channel_for_type(LR_CHANNEL_DEPTH);
}

lr_channel_chunk chunk_at(std::uintptr_t address, std::int32_t width,
                          std::int32_t height, std::int32_t row_bytes,
                          std::int32_t dimension = 1,
                          std::uint32_t data_type = LR_DATA_FLOAT32) {
  lr_channel_chunk c{};
  c.data = reinterpret_cast<void*>(address);
  c.width = width;
  c.height = height;
  c.row_bytes = row_bytes;
  c.dimension = dimension;
  c.data_type = data_type;
  return c;
}

std::intptr_t offset(const std::byte* element, std::uintptr_t base) {
  return std::intptr_t(reinterpret_cast<std::uintptr_t>(element) - base);
}

// Within an output row of `width`, the row span covers exactly the columns
// at() gives an element for.
void expect_span_matches_at(const ChunkSampler& s, std::int64_t y,
                            std::int64_t width) {
  const ChunkSampler::Span span = s.row(y, width);
  for (std::int64_t x = 0; x < width; ++x) {
    const bool inside = x >= span.begin && x < span.end;
    const std::byte* e = s.at(x, y);
    EXPECT_EQ(e != nullptr, inside) << "column " << x << " row " << y;
    if (inside && e != nullptr) {
      EXPECT_EQ(e, span.first + (x - span.begin) * s.stride());
    }
  }
}

TEST(ChunkSampler, OriginShiftsTheChunkUnderTheOutput) {
  const std::uintptr_t base = 0x10000;
  const ChunkSampler s(chunk_at(base, 4, 3, 64), depth(), 2, -1);
  // Output (x, y) reads chunk (x - 2, y + 1).
  EXPECT_EQ(offset(s.at(2, -1), base), 0);
  EXPECT_EQ(offset(s.at(5, 1), base), 2 * 64 + 3 * 4);
  EXPECT_EQ(s.at(1, 0), nullptr);
  EXPECT_EQ(s.at(6, 0), nullptr);
  EXPECT_EQ(s.at(2, 2), nullptr);
  for (std::int64_t y = -2; y < 4; ++y) expect_span_matches_at(s, y, 7);
}

TEST(ChunkSampler, ChunksTheConversionCannotReadHaveNoSamples) {
  const std::uintptr_t base = 0x10000;
  const lr_channel_chunk unusable[] = {
      chunk_at(base, 4, 4, 16, 1, LR_DATA_UINT8),  // another data type
      chunk_at(base, 4, 4, 16, 0),                 // narrower elements
      chunk_at(0, 4, 4, 16),                       // no data
      chunk_at(base, 0, 4, 16),
      chunk_at(base, 4, -1, 16),
  };
  for (const lr_channel_chunk& c : unusable) {
    const ChunkSampler s(c, depth(), 0, 0);
    EXPECT_EQ(s.at(0, 0), nullptr);
    EXPECT_EQ(s.row(0, 4).end, s.row(0, 4).begin);
  }
  // Normals read three components: a chunk of two per element has none.
  const ChunkSampler normals(chunk_at(base, 4, 4, 32, 2),
                             *channel_for_type(LR_CHANNEL_NORMALS), 0, 0);
  EXPECT_EQ(normals.at(0, 0), nullptr);
}

TEST(ChunkSampler, WideElementsStrideByTheirDimension) {
  const std::uintptr_t base = 0x10000;
  // Four components described, three read: 16 bytes apart.
  const ChunkSampler s(chunk_at(base, 3, 1, 48, 4),
                       *channel_for_type(LR_CHANNEL_NORMALS), 0, 0);
  EXPECT_EQ(s.stride(), 16);
  EXPECT_EQ(offset(s.at(2, 0), base), 32);
}

// An element must end inside the address range: near its top a row holds
// fewer columns than the chunk claims.
TEST(ChunkSampler, ElementsNeverReachPastTheAddressRange) {
  // Room for elements at columns 0 to 8: column 8 ends 4 bytes below the top.
  const std::uintptr_t base = kTop - 39;
  const ChunkSampler s(chunk_at(base, 100, 1, 400), depth(), 0, 0);
  EXPECT_NE(s.at(8, 0), nullptr);
  EXPECT_EQ(s.at(9, 0), nullptr);
  EXPECT_EQ(s.row(0, 100).end, 9);
  expect_span_matches_at(s, 0, 100);

  // A chunk whose first element would already wrap has no sample at all.
  const ChunkSampler wraps(chunk_at(kTop - 2, 4, 1, 16), depth(), 0, 0);
  EXPECT_EQ(wraps.at(0, 0), nullptr);
  EXPECT_EQ(wraps.row(0, 4).end, wraps.row(0, 4).begin);
}

// Rows stored bottom-up (negative row bytes) below the start of the
// address range have no samples; those above it do.
TEST(ChunkSampler, RowsNeverWrapBelowTheAddressRange) {
  const ChunkSampler s(chunk_at(40, 2, 3, -32), depth(), 0, 0);
  EXPECT_EQ(offset(s.at(1, 1), 40), -32 + 4);
  EXPECT_EQ(s.at(0, 2), nullptr);  // 40 - 64 would wrap
  expect_span_matches_at(s, 2, 2);
}

}  // namespace
}  // namespace lumenrake
