#pragma once

#include <optional>
#include <string>
#include <vector>

#include "channel_data.h"
#include "channel_kinds.h"
#include "pass_image.h"
#include "pass_mapping.h"

namespace lumenrake::cli {

// One frame's auxiliary channels, ready to hand to the host's layer.
struct FrameInput {
  int width = 0;
  int height = 0;
  std::vector<ChannelData> channels;

  const ChannelData* find(std::uint32_t channel_type) const;
};

struct FrameRequest {
  const ChannelKind* shown = nullptr;  // must be mapped
  bool with_antialias = false;         // add the dpaa pass when mapped
};

// Maps the file's passes, reads only the channels the request needs and
// converts them. Throws InputError naming the file when the shown channel
// has no pass.
FrameInput load_frame(const std::string& path, const MappingOptions& mapping,
                      const FrameRequest& request);

// The same from planes already in memory (the demo scene).
FrameInput frame_from_passes(const PassImage& passes, std::string_view source,
                             const MappingOptions& mapping,
                             const FrameRequest& request);

// Every n-th channel pixel across and down, out_width x out_height of them:
// the channel at a reduced rendering resolution. Point samples, so that IDs
// stay IDs.
ChannelData decimate(const ChannelData& full, int n, int out_width,
                     int out_height);

}  // namespace lumenrake::cli
