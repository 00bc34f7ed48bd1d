/*
 * Turns a frame's passes into the channel buffers a request asks for, from an EXR file or from
 * planes already in memory. Both routes map channel names to passes, let needed() pick among them
 * and build one ChannelData per picked pass, in that order. load_frame reads the headers first, so
 * that the pixel read can be limited to the picked channels, and some of them skip the
 * intermediate planes. decimate works on a finished channel.
 */
#include "frame_input.h"

#include <algorithm>
#include <cstring>

#include "errors.h"
#include "exr_input.h"
#include "lumenrake_host.h"

namespace lumenrake::cli {

namespace {

// The shown pass comes first and must exist; an unmapped dpaa pass is left out without an error.
// request.shown is dereferenced unchecked, so it must be set. The result holds the pointers
// mapping.find() returned, so keep the mapping alive while using it.
std::vector<const MappedPass*> needed(const PassMapping& mapping,
                                      const FrameRequest& request,
                                      std::string_view source) {
  std::vector<const MappedPass*> out;
  const MappedPass* shown = mapping.find(*request.shown);
  if (!shown) {
    throw InputError(std::string(source) + ": no pass for " +
                     std::string(request.shown->name) +
                     " (see `lumenrake channels`, or --map " +
                     std::string(request.shown->name) + "=NAME)");
  }
  out.push_back(shown);
  if (request.with_antialias) {
    if (const MappedPass* aa = mapping.find(*find_channel_kind("dpaa"))) {
      out.push_back(aa);
    }
  }
  return out;
}

FrameInput convert(const PassImage& image,
                   const std::vector<const MappedPass*>& passes) {
  FrameInput out;
  out.width = image.width;
  out.height = image.height;
  for (const MappedPass* pass : passes) {
    out.channels.push_back(
        make_channel_data(*pass->kind, image, pass->sources));
  }
  return out;
}

}  // namespace

const ChannelData* FrameInput::find(std::uint32_t channel_type) const {
  for (const ChannelData& c : channels) {
    if (c.channel_type == channel_type) return &c;
  }
  return nullptr;
}

FrameInput load_frame(const std::string& path, const MappingOptions& mapping,
                      const FrameRequest& request) {
  const ExrInfo info = read_exr_info(path);
  std::vector<std::string> names;
  for (const ExrChannelInfo& c : info.channels) names.push_back(c.name);
  const PassMapping mapped = map_passes(names, mapping, path);
  const std::vector<const MappedPass*> passes = needed(mapped, request, path);

  // A single float channel is decoded straight into the bytes handed to
  // the host, unless another pass reads the same file channel.
  auto uses = [&](const std::string& name) {
    // Counts mentions, not passes: a pass that names the same channel twice also gives 2.
    std::size_t n = 0;
    for (const MappedPass* pass : passes) {
      n += std::count(pass->sources.begin(), pass->sources.end(), name);
    }
    return n;
  };
  const std::size_t pixels = static_cast<std::size_t>(info.width) *
                             static_cast<std::size_t>(info.height);
  FrameInput out;
  out.width = info.width;
  out.height = info.height;
  std::vector<bool> decoded_direct;
  std::vector<ExrTarget> direct;
  std::vector<std::string> wanted;
  for (const MappedPass* pass : passes) {
    const ChannelKind& kind = *pass->kind;
    ChannelData data;
    // Other types and multi-component kinds need make_channel_data to convert or interleave their
    // planes.
    const bool straight = kind.data_type == LR_DATA_FLOAT32 &&
                          kind.dimension == 1 && uses(pass->sources[0]) == 1;
    if (straight) {
      data.channel_type = kind.channel_type;
      data.data_type = kind.data_type;
      data.width = info.width;
      data.height = info.height;
      data.dimension = 1;
      // Sized before its address is taken, since a later resize could move the bytes away from the
      // target. A 1920 x 1080 frame takes 2,073,600 floats, or 8,294,400 bytes.
      data.bytes.resize(pixels * sizeof(float));
      direct.push_back(
          {pass->sources[0], reinterpret_cast<float*>(data.bytes.data())});
    } else {
      wanted.insert(wanted.end(), pass->sources.begin(), pass->sources.end());
    }
    // Pushed for every pass, as is the channel below, so index i means the same pass in all three
    // vectors. A pass that is not straight leaves an empty placeholder.
    decoded_direct.push_back(straight);
    // Moving the channel keeps its bytes where the target points.
    out.channels.push_back(std::move(data));
  }
  const PassImage image = read_exr(path, wanted, direct);
  // The direct channels were filled during read_exr; just the placeholders are replaced here.
  for (std::size_t i = 0; i < passes.size(); ++i) {
    if (!decoded_direct[i]) {
      out.channels[i] =
          make_channel_data(*passes[i]->kind, image, passes[i]->sources);
    }
  }
  return out;
}

FrameInput frame_from_passes(const PassImage& passes, std::string_view source,
                             const MappingOptions& mapping,
                             const FrameRequest& request) {
  const PassMapping mapped = map_passes(passes.channel_names, mapping, source);
  return convert(passes, needed(mapped, request, source));
}

// With n = 4, a 10 pixel wide channel and out_width 3, the columns read are 0, 4 and 8. With
// out_width 4 the last would be 12 and is clamped to 9, repeating the edge pixel.
ChannelData decimate(const ChannelData& full, int n, int out_width,
                     int out_height) {
  ChannelData out = full;
  out.width = std::min(out_width, full.width);
  out.height = std::min(out_height, full.height);
  // A whole pixel is copied at once, so its components stay together: three 4-byte components make
  // 12 bytes.
  const std::size_t element =
      static_cast<std::size_t>(full.dimension) * full.component_size();
  out.bytes.assign(static_cast<std::size_t>(out.row_bytes()) * out.height, 0);
  for (int y = 0; y < out.height; ++y) {
    const int sy = std::min(y * n, full.height - 1);
    for (int x = 0; x < out.width; ++x) {
      const int sx = std::min(x * n, full.width - 1);
      std::memcpy(
          out.bytes.data() + static_cast<std::size_t>(y) * out.row_bytes() +
              x * element,
          full.bytes.data() + static_cast<std::size_t>(sy) * full.row_bytes() +
              sx * element,
          element);
    }
  }
  return out;
}

}  // namespace lumenrake::cli
