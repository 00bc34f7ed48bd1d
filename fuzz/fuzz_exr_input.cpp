// The tool's own reading path: the input bytes as a file, opened, its
// passes mapped to every channel kind in turn, converted and ranged, as
// `render`, `probe` and `channels` read it; its Cryptomatte manifests read,
// and its object and material IDs mapped by name (Cryptomatte layers too).
// Anything but a clean InputError is a finding, and so is memory beyond the
// run's limit: the job's estimate is held to 64 MB here, below libFuzzer's
// allocation limit.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "diagnostics/errors.h"
#include "imageio/exr_input.h"
#include "passes/auto_range.h"
#include "passes/channel_kinds.h"
#include "passes/cryptomatte.h"
#include "passes/frame_input.h"

using namespace lumenrake::cli;

namespace {

constexpr std::uint64_t kMemoryLimit = 64ull << 20;

// The input lives in an anonymous in-memory file, opened by its
// /proc/self/fd path as the tool opens any file: nothing is left on disk
// when a run is killed at its memory or time limit.
int scratch_fd() {
  static const int fd = ::memfd_create("lumenrake_fuzz_exr_input", 0);
  if (fd < 0) std::abort();
  return fd;
}

const std::string& scratch_file() {
  static const std::string path =
      "/proc/self/fd/" + std::to_string(scratch_fd());
  return path;
}

void write_file(const std::uint8_t* data, std::size_t size) {
  const int fd = scratch_fd();
  if (::ftruncate(fd, 0) != 0) std::abort();
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n =
        ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
}

// Maps the kind to the file's first channels, so that every kind converts
// whatever the channels are called.
MappingOptions map_first_channels(const ChannelKind& kind,
                                  const ExrInfo& info) {
  MappingOptions out;
  MapOverride o;
  o.kind = &kind;
  for (int c = 0; c < kind.components; ++c) {
    o.names.push_back(
        info.channels[static_cast<std::size_t>(c) % info.channels.size()].name);
  }
  out.overrides.push_back(std::move(o));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  write_file(data, size);
  const std::string& path = scratch_file();
  ExrInfo info;
  try {
    info = read_exr_info(path);
  } catch (const InputError&) {
    return 0;
  }
  if (info.channels.empty()) return 0;
  // Each Cryptomatte manifest the header holds, read as any text may be.
  for (const ExrCryptomatte& c : info.cryptomattes) {
    const CryptoManifest manifest = parse_manifest(c.manifest);
    if (!manifest.error.empty() && !manifest.entries.empty()) std::abort();
  }
  // The IDs as the mapping finds them by name, Cryptomatte layers included.
  for (const ChannelKind* kind :
       {find_channel_kind("object-id"), find_channel_kind("material-id")}) {
    FrameRequest request;
    request.shown = kind;
    request.memory_limit = kMemoryLimit;
    request.address_limit = kMemoryLimit;
    request.decode_threads = 1;
    try {
      const FrameInput frame = load_frame(path, MappingOptions{}, request);
      for (const ChannelData& c : frame.channels) channel_range(c);
    } catch (const InputError&) {
    }
  }
  for (const ChannelKind& kind : channel_kinds()) {
    for (const bool one_row : {false, true}) {
      FrameRequest request;
      request.shown = &kind;
      request.with_antialias = true;
      request.memory_limit = kMemoryLimit;
      // A row's layer-sized channels are untouched pages, but libFuzzer's
      // allocation limit counts them as memory.
      request.address_limit = kMemoryLimit;
      // One decoding thread, as a fuzzer's run wants.
      request.decode_threads = 1;
      if (one_row) request.only_row = info.height / 2;
      try {
        const FrameInput frame =
            load_frame(path, map_first_channels(kind, info), request);
        for (const ChannelData& c : frame.channels) {
          const std::size_t expected = static_cast<std::size_t>(c.width) *
                                       c.height * element_bytes(kind);
          if (c.channel_type == kind.channel_type && c.rows_size() != expected)
            std::abort();
          channel_range(c);
        }
      } catch (const InputError&) {
      }
    }
  }
  return 0;
}
