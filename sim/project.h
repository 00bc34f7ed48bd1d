#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lumenrake_host.h"

namespace lumenrake::sim {

// A fraction of full resolution, as the host record carries it.
struct Ratio {
  std::int32_t num = 1;
  std::uint32_t den = 1;
};

// Bytes per component of a data type; 4 for a type the host does not know.
std::size_t component_size(std::uint32_t data_type);

// Memory a project lends for a chunk's rows: `size` bytes at `data`, kept
// alive by `owner`, whatever holds them (a vector, a block of fresh pages).
struct LentBytes {
  LentBytes() = default;
  LentBytes(std::shared_ptr<void> keep, std::uint8_t* at, std::size_t bytes)
      : owner(std::move(keep)), data(at), size(bytes) {}
  // A vector's bytes, kept alive by the vector.
  LentBytes(const std::shared_ptr<std::vector<std::uint8_t>>& bytes)  // NOLINT
      : LentBytes(bytes, bytes ? bytes->data() : nullptr,
                  bytes ? bytes->size() : 0) {}

  explicit operator bool() const { return owner != nullptr; }

  std::shared_ptr<void> owner;
  std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

// A channel chunk as the host will hand it out. `bytes` hold the rows
// tightly packed, top row first (width * dimension * component size each);
// the host lays them out `row_bytes` apart when it checks the chunk out.
struct ChannelChunk {
  std::uint32_t data_type = LR_DATA_FLOAT32;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t dimension = 1;
  // Distance between rows; none: tightly packed. Larger values pad the
  // rows, negative values store them bottom-up.
  std::optional<std::int32_t> row_bytes;
  bool data_null = false;  // hand out a null data pointer
  std::vector<std::uint8_t> bytes;
  // Instead of `bytes`: packed rows handed out where they lie, without a
  // copy, kLentRoom bytes after the start of the lent memory, which holds
  // kLentRoom more bytes after them (the host writes its guard bytes into
  // both). Shared, so that rows the effect holds stay valid when the project
  // changes. Rows given back are not poisoned, as they are the project's,
  // and the host touches no byte of them but its guards: rows of fresh pages
  // the project never wrote cost nothing.
  static constexpr std::size_t kLentRoom = 64;
  LentBytes lent_bytes;

  std::int64_t packed_row_length() const;
  std::int32_t effective_row_bytes() const;

  static ChannelChunk floats(std::int32_t width, std::int32_t height,
                             std::int32_t dimension,
                             const std::vector<float>& values);
  static ChannelChunk u16(std::int32_t width, std::int32_t height,
                          std::int32_t dimension,
                          const std::vector<std::uint16_t>& values);
  static ChannelChunk u8(std::int32_t width, std::int32_t height,
                         std::int32_t dimension,
                         const std::vector<std::uint8_t>& values);
};

// One auxiliary channel of the input layer.
struct AuxChannel {
  std::uint32_t channel_type = LR_CHANNEL_DEPTH;
  std::uint32_t data_type = LR_DATA_FLOAT32;  // as described
  std::int32_t dimension = 1;                 // as described
  std::string name;
  // A chunk stored for time T serves T; the default chunk serves every
  // other time. No chunk for a time: checkout fails.
  std::map<std::int32_t, ChannelChunk> chunks_at;
  std::optional<ChannelChunk> default_chunk;

  const ChannelChunk* chunk_for(std::int32_t time) const;
};

// Where the layer sits in the composition: its top-left corner in
// composition pixels.
struct CompPlacement {
  double x = 0;
  double y = 0;
};

// What a window shows: window pixel = source coordinate * zoom + offset.
struct View {
  double zoom = 1.0;
  double offset_x = 0;
  double offset_y = 0;
};

// The host's in-memory project, filled in by tests before sending
// commands; the host reads it afresh for every command.
struct Project {
  // The layer the effect is applied to, at full resolution.
  std::int32_t layer_width = 64;
  std::int32_t layer_height = 48;
  std::int32_t origin_x = 0;
  std::int32_t origin_y = 0;
  Ratio downsample_x;
  Ratio downsample_y;

  std::int32_t current_time = 0;
  std::int32_t time_step = 1;
  std::uint32_t time_scale = 24;

  // Kind of the layer's source item; none: the layer has no source item.
  std::optional<std::int16_t> source_item_kind;

  // The project: absent means get project gives a null project handle.
  bool project_present = true;
  std::uint8_t project_depth = 0;
  // Codes given by get project and get project depth (the fault plan can
  // make them fail too).
  lr_err get_project_code = LR_ERR_NONE;
  lr_err get_project_depth_code = LR_ERR_NONE;

  std::vector<AuxChannel> channels;

  // Smart render: whether layer pixels checkout gives a pixel world.
  bool input_world_present = true;

  // Events: the window the event happens in, its view, and the layer's
  // place in the composition over time (stored for T serves T, the default
  // every other time).
  std::uint32_t window_kind = LR_WINDOW_LAYER;
  View view;
  std::map<std::int32_t, CompPlacement> layer_position_at;
  CompPlacement layer_position;

  const CompPlacement& layer_position_for(std::int32_t time) const;
};

}  // namespace lumenrake::sim
