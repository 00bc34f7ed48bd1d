#include "imageio/exr_input.h"

#include <fcntl.h>
#include <openexr.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>
#include <utility>

#include "diagnostics/core_count.h"
#include "diagnostics/errors.h"
#include "diagnostics/text_util.h"
#include "imageio/shared_work.h"

namespace lumenrake::cli {

namespace {

// Threads for a read that names none: one per core.
int threads_or_cores(int threads) {
  if (threads > 0) return threads;
  return core_count();
}

// The core library's last message on this thread (see Impl::on_error).
thread_local std::string core_message;

[[noreturn]] void fail(const std::string& path, const std::string& reason) {
  throw InputError(path + ": " + reason);
}

// What OpenEXR 3.1's core library, which decodes the chunks, cannot be
// trusted with is refused before any chunk is read, not reported as
// damaged at its first compressed chunk (or decoded wrong):
// - it has no DWAA or DWAB decoder;
// - its B44 and B44A decoder gives wrong values without an error for parts
//   of two or more float or uint channels and for some of half channels
//   only, and crashes on some (three half channels 37 pixels wide).
// OpenEXR's C++ library reads B44 right, but allocates what a damaged
// header claims before reading it, so it is not given the files.
std::string undecodable_compression(exr_compression_t compression) {
  const char* name = nullptr;
  const char* fault = nullptr;
  switch (compression) {
    case EXR_COMPRESSION_DWAA:
      name = "DWAA";
      fault = "cannot decode";
      break;
    case EXR_COMPRESSION_DWAB:
      name = "DWAB";
      fault = "cannot decode";
      break;
    case EXR_COMPRESSION_B44:
      name = "B44";
      fault = "decodes wrong";
      break;
    case EXR_COMPRESSION_B44A:
      name = "B44A";
      fault = "decodes wrong";
      break;
    default:
      return {};
  }
  int major = 0, minor = 0, patch = 0;
  const char* extra = nullptr;
  exr_get_library_version(&major, &minor, &patch, &extra);
  if (major > 3 || (major == 3 && minor >= 2)) return {};
  return std::string(name) + " compression, which OpenEXR " +
         std::to_string(major) + "." + std::to_string(minor) + "." +
         std::to_string(patch) + " " + fault +
         " (save the passes with ZIP, PIZ or another compression)";
}

// The most one stored byte of a chunk decodes to under each compression,
// with margin: OpenEXR's run-length code gives a run of up to 128 bytes
// from two; deflate (ZIP, ZIPS) at most 1032 bytes from one, and PXR24
// packs 4-byte floats into 3 before it; PIZ's Huffman code gives a run of
// 256 16-bit values from 10 bits; B44 a 4 x 4 block of halves (32 bytes)
// from 3; DWAA and DWAB an 8 x 8 block of zero detail from one 16-bit code,
// then deflate.
std::uint64_t largest_ratio(exr_compression_t compression) {
  switch (compression) {
    case EXR_COMPRESSION_NONE:
      return 1;
    case EXR_COMPRESSION_RLE:
      return 64;
    case EXR_COMPRESSION_ZIPS:
    case EXR_COMPRESSION_ZIP:
      return 1100;
    case EXR_COMPRESSION_PXR24:
      return 1500;
    case EXR_COMPRESSION_PIZ:
      return 1024;
    case EXR_COMPRESSION_B44:
    case EXR_COMPRESSION_B44A:
      return 16;
    default:
      return std::uint64_t{1} << 18;
  }
}

const char* compression_name(exr_compression_t compression) {
  switch (compression) {
    case EXR_COMPRESSION_NONE:
      return "no";
    case EXR_COMPRESSION_RLE:
      return "RLE";
    case EXR_COMPRESSION_ZIPS:
      return "ZIPS";
    case EXR_COMPRESSION_ZIP:
      return "ZIP";
    case EXR_COMPRESSION_PIZ:
      return "PIZ";
    case EXR_COMPRESSION_PXR24:
      return "PXR24";
    case EXR_COMPRESSION_B44:
      return "B44";
    case EXR_COMPRESSION_B44A:
      return "B44A";
    case EXR_COMPRESSION_DWAA:
      return "DWAA";
    case EXR_COMPRESSION_DWAB:
      return "DWAB";
    default:
      return "its";
  }
}

std::string type_name(exr_pixel_type_t type) {
  switch (type) {
    case EXR_PIXEL_HALF:
      return "half";
    case EXR_PIXEL_UINT:
      return "uint";
    default:
      return "float";
  }
}

struct Part {
  std::string name;
  exr_storage_t storage = EXR_STORAGE_SCANLINE;
  exr_attr_box2i_t window{};
  int width = 0;
  int height = 0;
  int lines_per_chunk = 1;  // scanline parts
  int tile_width = 0;       // tiled parts
  int tile_height = 0;
  std::uint64_t unpacked_chunk_bytes = 0;
  // What its first level decodes to, every channel at its sampling.
  std::uint64_t claimed_bytes = 0;
  exr_compression_t compression = EXR_COMPRESSION_NONE;
  // Its channels are not all of one pixel type (see point_skipped).
  bool mixed_types = false;
  // Why the part's pixels cannot be decoded at all (its compression), or
  // empty.
  std::string undecodable;
};

struct SourceChannel {
  std::string part_name;  // as the part holds it
  int x_sampling = 1;
  int y_sampling = 1;
};

// One chunk to decode: a scanline block (by its first file row) or a tile.
struct ChunkRef {
  int part = 0;
  int y = 0;  // scanline block: first row in file coordinates
  int tile_x = -1;
  int tile_y = -1;
};

// Where a chunk lies in its part's layer, as the header says it must.
struct ChunkPlace {
  int x0 = 0;
  int y0 = 0;
  int width = 0;
  int height = 0;
  std::string where;  // "the chunk at row 16, column 32", for messages

  std::size_t plane() const { return static_cast<std::size_t>(width) * height; }
};

// One part's decoder on one thread, kept from chunk to chunk.
struct ChunkDecoder {
  exr_decode_pipeline_t pipeline{};
  char initialised = 0;
  // Where the channels not read are decoded to, in their own pixel type,
  // when the chunk's channels mix pixel types (see point_skipped).
  std::vector<std::uint8_t> skipped;
};

// A chunk's channel (by its index in the decoder) and the target it fills.
struct AssignedChannel {
  int channel;
  std::size_t target;
};

// One read: the targets, the file channel of each and the band of rows.
struct ReadRequest {
  std::span<const ExrTarget> targets;
  std::span<const std::size_t> channel_of;
  int first_row = 0;
  int rows = 0;
};

}  // namespace

struct ExrFile::Impl {
  std::string path;
  int fd = -1;
  std::int64_t size = 0;
  exr_context_t context = nullptr;
  ExrInfo info;
  std::vector<Part> parts;
  std::vector<SourceChannel> sources;  // beside info.channels

  ~Impl() {
    if (context) exr_finish(&context);
    if (fd >= 0) ::close(fd);
  }

  static std::int64_t read_at(exr_const_context_t, void* user, void* buffer,
                              std::uint64_t bytes, std::uint64_t offset,
                              exr_stream_error_func_ptr_t) {
    const Impl& self = *static_cast<const Impl*>(user);
    if (offset > static_cast<std::uint64_t>(self.size)) return -1;
    std::uint64_t done = 0;
    auto* out = static_cast<char*>(buffer);
    while (done < bytes) {
      const ssize_t n = ::pread(self.fd, out + done, bytes - done,
                                static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return -1;
      if (n == 0) break;
      done += static_cast<std::uint64_t>(n);
    }
    // OpenEXR 3.1's core library refuses a multi-part file with deep data
    // unless every part, flat ones too, carries a version attribute, which
    // OpenEXR's own writer gives only the deep parts. In a multi-part file
    // each part names its type, so the file's "non-image data" flag (bit 11
    // of the version field, in byte 5) is not shown to it: the deep parts
    // are still known as deep, and the tool never reads them.
    constexpr std::uint64_t kFlagsByte = 5;
    constexpr unsigned char kMultiPart = 0x10;
    constexpr unsigned char kNonImage = 0x08;
    if (offset <= kFlagsByte && kFlagsByte < offset + done) {
      unsigned char& flags =
          static_cast<unsigned char*>(buffer)[kFlagsByte - offset];
      if (flags & kMultiPart) flags &= static_cast<unsigned char>(~kNonImage);
    }
    return static_cast<std::int64_t>(done);
  }

  static std::int64_t size_of(exr_const_context_t, void* user) {
    return static_cast<const Impl*>(user)->size;
  }

  // The core library reports the detail of a failure to this handler, on
  // the thread that made the call; each thread keeps its own.
  static void on_error(exr_const_context_t, exr_result_t, const char* message) {
    if (core_message.empty() && message) core_message = message;
  }

  static std::string reason(exr_result_t code) {
    std::string out = core_message.empty() ? exr_get_default_error_message(code)
                                           : core_message;
    core_message.clear();
    return out;
  }

  std::size_t find(const std::string& name) const {
    for (std::size_t i = 0; i < info.channels.size(); ++i) {
      if (info.channels[i].name == name) return i;
    }
    fail(path, "no channel \"" + name + "\"");
  }

  void open();
  void describe_parts();
  // The part's size and its tiles or scanline blocks, checked.
  void lay_out(int p, const std::string& label, Part& part) const;
  // Adds the part's channels to info.channels and sources under the names
  // the tool shows; gives the bytes of one pixel of them all.
  std::uint64_t add_channels(int p, const std::string& prefix,
                             std::set<std::string>& shown_names, Part& part);
  void check_chunk_count(const std::string& label, const Part& part) const;
  // The part's `view` attribute, given to its channels from `first_channel`
  // on, and the file's `multiView` list if this part has the first.
  void read_views(int p, std::size_t first_channel);
  // Adds the part's "cryptomatte/<key>/<field>" string attributes to
  // info.cryptomattes, the name with the part's channel prefix.
  void read_cryptomattes(int p, const std::string& prefix);
  std::vector<ChunkRef> chunks_for(const std::set<int>& used, int first_row,
                                   int rows) const;
  // Decodes one chunk's rows of the band into the request's targets.
  void decode(const ChunkRef& chunk, ChunkDecoder& decoder,
              const ReadRequest& request, std::vector<float>& scratch);
  ChunkPlace place_of(const ChunkRef& chunk) const;
  // The chunk's table entry, checked against the header and the file size.
  exr_chunk_info_t checked_chunk(const ChunkRef& chunk,
                                 const ChunkPlace& place) const;
  void start_decoder(const ChunkRef& chunk, const exr_chunk_info_t& ci,
                     const ChunkPlace& place, ChunkDecoder& decoder);
  // The decoder's channels that the request reads, each with its target;
  // the others are skipped.
  std::vector<AssignedChannel> assign(const ChunkRef& chunk,
                                      const ChunkPlace& place,
                                      exr_decode_pipeline_t& decoder,
                                      const ReadRequest& request) const;
  // For a chunk stored without compression: reads the band's lines of the
  // assigned channels from the file into their targets, and only those
  // bytes. False (nothing read) when its layout is not the plain one this
  // reads, for the library to decode.
  bool read_stored(const exr_chunk_info_t& ci, const ChunkPlace& place,
                   const exr_decode_pipeline_t& decoder,
                   const ReadRequest& request,
                   std::span<const AssignedChannel> assigned, int band_top,
                   int band_bottom, std::vector<float>& scratch) const;
  // `bytes` of the file at `offset` into `to`; an InputError naming the
  // chunk when the file has fewer.
  void read_exactly(void* to, std::size_t bytes, std::uint64_t offset,
                    const ChunkPlace& place) const;
};

void ExrFile::Impl::open() {
  fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) throw MissingFileError(path + ": no such file");
    fail(path, std::string("cannot open (") + std::strerror(errno) + ")");
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    fail(path, std::string("cannot open (") + std::strerror(errno) + ")");
  }
  if (S_ISDIR(st.st_mode)) fail(path, "is a directory");
  if (!S_ISREG(st.st_mode)) {
    fail(path, "not a regular file (a pipe, device or socket cannot be read)");
  }
  size = st.st_size;

  core_message.clear();
  exr_context_initializer_t init = EXR_DEFAULT_CONTEXT_INITIALIZER;
  init.user_data = this;
  init.read_fn = &Impl::read_at;
  init.size_fn = &Impl::size_of;
  init.error_handler_fn = &Impl::on_error;
  init.flags = EXR_CONTEXT_FLAG_DISABLE_CHUNK_RECONSTRUCTION;
  const exr_result_t rv = exr_start_read(&context, path.c_str(), &init);
  if (rv != EXR_ERR_SUCCESS) {
    if (context) exr_finish(&context);
    context = nullptr;
    fail(path, "not a readable OpenEXR file (" + reason(rv) + ")");
  }
  describe_parts();
}

void ExrFile::Impl::describe_parts() {
  int count = 0;
  exr_get_count(context, &count);
  std::set<std::string> shown_names;
  bool first_flat = true;
  for (int p = 0; p < count; ++p) {
    Part part;
    const char* name = nullptr;
    if (exr_get_name(context, p, &name) == EXR_ERR_SUCCESS && name) {
      part.name = name;
    }
    exr_get_storage(context, p, &part.storage);
    exr_get_data_window(context, p, &part.window);
    const std::string label =
        "part " + std::to_string(p) +
        (part.name.empty() ? std::string() : " \"" + part.name + "\"");
    if (part.storage == EXR_STORAGE_DEEP_SCANLINE ||
        part.storage == EXR_STORAGE_DEEP_TILED) {
      info.skipped.push_back(label +
                             ": deep data, which the tool does not read");
      parts.push_back(std::move(part));
      continue;
    }
    lay_out(p, label, part);
    exr_get_compression(context, p, &part.compression);
    part.undecodable = undecodable_compression(part.compression);
    const std::string prefix =
        count > 1 && !part.name.empty() ? part.name + "." : std::string();
    const std::size_t first_channel = info.channels.size();
    const std::uint64_t pixel_bytes =
        add_channels(p, prefix, shown_names, part);
    read_views(p, first_channel);
    read_cryptomattes(p, prefix);
    for (std::size_t c = first_channel; c < info.channels.size(); ++c) {
      part.mixed_types =
          part.mixed_types || info.channels[c].pixel_type !=
                                  info.channels[first_channel].pixel_type;
    }
    const bool tiled = part.storage == EXR_STORAGE_TILED;
    const auto chunk_rows = static_cast<std::uint64_t>(
        std::min(tiled ? part.tile_height : part.lines_per_chunk, part.height));
    const auto chunk_cols = static_cast<std::uint64_t>(
        tiled ? std::min(part.tile_width, part.width) : part.width);
    part.unpacked_chunk_bytes = pixel_bytes * chunk_rows * chunk_cols;
    check_chunk_count(label, part);
    if (first_flat) {
      info.width = part.width;
      info.height = part.height;
      first_flat = false;
    }
    parts.push_back(std::move(part));
  }
  if (first_flat)
    fail(path, "no part the tool can read (" +
                   (info.skipped.empty() ? std::string("no parts")
                                         : info.skipped[0]) +
                   ")");
}

void ExrFile::Impl::lay_out(int p, const std::string& label, Part& part) const {
  const long long w =
      static_cast<long long>(part.window.max.x) - part.window.min.x + 1;
  const long long h =
      static_cast<long long>(part.window.max.y) - part.window.min.y + 1;
  if (w <= 0 || h <= 0 || w * h > std::numeric_limits<int>::max() / 16) {
    fail(path, label + ": data window of unusable size (" + std::to_string(w) +
                   " x " + std::to_string(h) + ")");
  }
  part.width = static_cast<int>(w);
  part.height = static_cast<int>(h);
  if (part.storage == EXR_STORAGE_TILED) {
    std::uint32_t tw = 0, th = 0;
    exr_tile_level_mode_t level{};
    exr_tile_round_mode_t round{};
    if (exr_get_tile_descriptor(context, p, &tw, &th, &level, &round) !=
            EXR_ERR_SUCCESS ||
        tw == 0 || th == 0 || tw > (1u << 30) || th > (1u << 30)) {
      fail(path, label + ": unusable tile description");
    }
    part.tile_width = static_cast<int>(tw);
    part.tile_height = static_cast<int>(th);
  } else {
    std::int32_t lines = 0;
    if (exr_get_scanlines_per_chunk(context, p, &lines) != EXR_ERR_SUCCESS ||
        lines <= 0) {
      fail(path, label + ": unusable scanline blocks");
    }
    part.lines_per_chunk = lines;
  }
}

std::uint64_t ExrFile::Impl::add_channels(int p, const std::string& prefix,
                                          std::set<std::string>& shown_names,
                                          Part& part) {
  const exr_attr_chlist_t* list = nullptr;
  exr_get_channels(context, p, &list);
  std::uint64_t pixel_bytes = 0;
  for (int c = 0; list && c < list->num_channels; ++c) {
    const exr_attr_chlist_entry_t& entry = list->entries[c];
    const std::string channel(entry.name.str,
                              static_cast<std::size_t>(entry.name.length));
    const std::uint64_t sample = entry.pixel_type == EXR_PIXEL_HALF ? 2 : 4;
    pixel_bytes += sample;
    const auto sampled = [](int extent, int sampling) {
      return static_cast<std::uint64_t>(
          sampling > 1 ? (extent + sampling - 1) / sampling : extent);
    };
    part.claimed_bytes += sample * sampled(part.width, entry.x_sampling) *
                          sampled(part.height, entry.y_sampling);
    std::string shown = channel;
    if (!prefix.empty() && shown.rfind(prefix, 0) != 0) {
      shown = prefix + shown;
    }
    // Two parts (or a part's own names with and without its prefix) can
    // come to the same name: later ones take their part's number.
    std::string unique = shown;
    for (int n = 1; shown_names.contains(unique); ++n) {
      unique = shown;
      unique.append("@").append(std::to_string(p));
      if (n > 1) unique.append(".").append(std::to_string(n));
    }
    shown_names.insert(unique);
    info.channels.push_back({unique, type_name(entry.pixel_type), p, {}});
    sources.push_back({channel, entry.x_sampling, entry.y_sampling});
  }
  return pixel_bytes;
}

void ExrFile::Impl::read_views(int p, std::size_t first_channel) {
  const exr_attribute_t* attr = nullptr;
  if (exr_get_attribute_by_name(context, p, "view", &attr) == EXR_ERR_SUCCESS &&
      attr && attr->type == EXR_ATTR_STRING && attr->string &&
      attr->string->length > 0 && attr->string->str) {
    const std::string view(attr->string->str,
                           static_cast<std::size_t>(attr->string->length));
    for (std::size_t c = first_channel; c < info.channels.size(); ++c)
      info.channels[c].view = view;
  }
  attr = nullptr;
  if (!info.multi_view.empty() ||
      exr_get_attribute_by_name(context, p, "multiView", &attr) !=
          EXR_ERR_SUCCESS ||
      !attr || attr->type != EXR_ATTR_STRING_VECTOR || !attr->stringvector) {
    return;
  }
  const exr_attr_string_vector_t& list = *attr->stringvector;
  for (int i = 0; i < list.n_strings && list.strings; ++i) {
    const exr_attr_string_t& name = list.strings[i];
    if (name.length <= 0 || !name.str) continue;
    std::string view(name.str, static_cast<std::size_t>(name.length));
    if (std::find(info.multi_view.begin(), info.multi_view.end(), view) ==
        info.multi_view.end())
      info.multi_view.push_back(std::move(view));
  }
}

void ExrFile::Impl::read_cryptomattes(int p, const std::string& prefix) {
  std::int32_t count = 0;
  if (exr_get_attribute_count(context, p, &count) != EXR_ERR_SUCCESS) return;
  constexpr std::string_view kPrefix = "cryptomatte/";
  std::vector<std::pair<std::string, ExrCryptomatte>> keys;
  for (std::int32_t i = 0; i < count; ++i) {
    const exr_attribute_t* attr = nullptr;
    if (exr_get_attribute_by_index(context, p, EXR_ATTR_LIST_SORTED_ORDER, i,
                                   &attr) != EXR_ERR_SUCCESS ||
        !attr || !attr->name || attr->type != EXR_ATTR_STRING ||
        !attr->string || !attr->string->str || attr->string->length < 0) {
      continue;
    }
    const std::string_view name(attr->name);
    if (name.substr(0, kPrefix.size()) != kPrefix) continue;
    const std::string_view rest = name.substr(kPrefix.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos || slash == 0) continue;
    const std::string key(rest.substr(0, slash));
    const std::string_view field = rest.substr(slash + 1);
    std::string value(attr->string->str,
                      static_cast<std::size_t>(attr->string->length));
    auto it = std::find_if(keys.begin(), keys.end(),
                           [&](const auto& k) { return k.first == key; });
    if (it == keys.end()) {
      keys.emplace_back(key, ExrCryptomatte{});
      it = keys.end() - 1;
      it->second.part = p;
    }
    ExrCryptomatte& c = it->second;
    if (field == "name") {
      c.name = std::move(value);
    } else if (field == "hash") {
      c.hash = std::move(value);
    } else if (field == "conversion") {
      c.conversion = std::move(value);
    } else if (field == "manifest") {
      c.manifest = std::move(value);
    } else if (field == "manif_file") {
      c.manifest_file = std::move(value);
    }
  }
  for (auto& [key, c] : keys) {
    if (c.name.empty()) continue;
    if (!prefix.empty() && c.name.rfind(prefix, 0) != 0)
      c.name = prefix + c.name;
    info.cryptomattes.push_back(std::move(c));
  }
}

// Every chunk of the first level takes at least its offset and its leader
// in the file, so a header that claims more chunks than the file can hold
// is refused before any table or list of them is made.
void ExrFile::Impl::check_chunk_count(const std::string& label,
                                      const Part& part) const {
  const bool tiled = part.storage == EXR_STORAGE_TILED;
  const auto down = static_cast<std::uint64_t>(
      (part.height + (tiled ? part.tile_height : part.lines_per_chunk) - 1) /
      (tiled ? part.tile_height : part.lines_per_chunk));
  const auto across =
      tiled ? static_cast<std::uint64_t>((part.width + part.tile_width - 1) /
                                         part.tile_width)
            : std::uint64_t(1);
  constexpr std::uint64_t kLeastChunkBytes = 16;
  if (down * across > static_cast<std::uint64_t>(size) / kLeastChunkBytes) {
    fail(path, label + ": the header claims " + std::to_string(down * across) +
                   " chunks, more than the file's " + std::to_string(size) +
                   " bytes can hold");
  }
}

std::vector<ChunkRef> ExrFile::Impl::chunks_for(const std::set<int>& used,
                                                int first_row, int rows) const {
  std::vector<ChunkRef> out;
  const int last_row = first_row + rows - 1;
  for (int p : used) {
    const Part& part = parts[static_cast<std::size_t>(p)];
    if (part.storage == EXR_STORAGE_TILED) {
      const int across = (part.width + part.tile_width - 1) / part.tile_width;
      for (int ty = first_row / part.tile_height;
           ty <= last_row / part.tile_height; ++ty) {
        for (int tx = 0; tx < across; ++tx) out.push_back({p, 0, tx, ty});
      }
    } else {
      const int lines = part.lines_per_chunk;
      for (long long k = first_row / lines; k <= last_row / lines; ++k) {
        out.push_back(
            {p, static_cast<int>(part.window.min.y + k * lines), -1, -1});
      }
    }
  }
  return out;
}

ChunkPlace ExrFile::Impl::place_of(const ChunkRef& chunk) const {
  const Part& part = parts[static_cast<std::size_t>(chunk.part)];
  const bool tiled = chunk.tile_x >= 0;
  ChunkPlace out;
  out.x0 = tiled ? chunk.tile_x * part.tile_width : 0;
  out.y0 =
      tiled ? chunk.tile_y * part.tile_height : chunk.y - part.window.min.y;
  out.width =
      tiled ? std::min(part.tile_width, part.width - out.x0) : part.width;
  out.height = std::min(tiled ? part.tile_height : part.lines_per_chunk,
                        part.height - out.y0);
  out.where = "the chunk at row " + std::to_string(out.y0) +
              (tiled ? ", column " + std::to_string(out.x0) : std::string());
  return out;
}

exr_chunk_info_t ExrFile::Impl::checked_chunk(const ChunkRef& chunk,
                                              const ChunkPlace& place) const {
  core_message.clear();
  exr_chunk_info_t ci{};
  const exr_result_t rv =
      chunk.tile_x >= 0
          ? exr_read_tile_chunk_info(context, chunk.part, chunk.tile_x,
                                     chunk.tile_y, 0, 0, &ci)
          : exr_read_scanline_chunk_info(context, chunk.part, chunk.y, &ci);
  const std::string& where = place.where;
  if (rv != EXR_ERR_SUCCESS) {
    fail(path, where + " is missing or damaged (" + reason(rv) + ")");
  }
  if (ci.width != place.width || ci.height != place.height) {
    fail(path, where + " does not match the data window");
  }
  if (ci.data_offset > static_cast<std::uint64_t>(size) ||
      ci.packed_size > static_cast<std::uint64_t>(size) - ci.data_offset) {
    fail(path, where + " runs past the end of the file");
  }
  if (ci.compression == EXR_COMPRESSION_NONE &&
      ci.packed_size != ci.unpacked_size) {
    fail(path, where + " is short: " + std::to_string(ci.packed_size) +
                   " bytes of " + std::to_string(ci.unpacked_size));
  }
  return ci;
}

void ExrFile::Impl::start_decoder(const ChunkRef& chunk,
                                  const exr_chunk_info_t& ci,
                                  const ChunkPlace& place, ChunkDecoder& d) {
  // Marked before the call, so that what a failed start allocated is
  // freed with the rest.
  const bool update = d.initialised != 0;
  d.initialised = 1;
  const exr_result_t rv =
      update ? exr_decoding_update(context, chunk.part, &ci, &d.pipeline)
             : exr_decoding_initialize(context, chunk.part, &ci, &d.pipeline);
  if (rv != EXR_ERR_SUCCESS) {
    fail(path, place.where + " cannot be decoded (" + reason(rv) + ")");
  }
}

std::vector<AssignedChannel> ExrFile::Impl::assign(
    const ChunkRef& chunk, const ChunkPlace& place,
    exr_decode_pipeline_t& decoder, const ReadRequest& request) const {
  std::vector<AssignedChannel> out;
  for (int c = 0; c < decoder.channel_count; ++c) {
    exr_coding_channel_info_t& channel = decoder.channels[c];
    channel.decode_to_ptr = nullptr;
    for (std::size_t t = 0; t < request.targets.size(); ++t) {
      const std::size_t index = request.channel_of[t];
      if (info.channels[index].part == chunk.part &&
          sources[index].part_name == channel.channel_name) {
        if (channel.width != place.width || channel.height != place.height) {
          fail(path, place.where + " does not match the data window");
        }
        out.push_back({c, t});
        break;  // each file channel has one target
      }
    }
  }
  return out;
}

namespace {

// A chunk wholly inside the band decodes straight into the targets; one
// that reaches outside decodes into scratch planes, from which the band's
// rows are copied (copy_rows).
void point_channels(exr_decode_pipeline_t& decoder, const ChunkPlace& place,
                    const ReadRequest& request,
                    std::span<const AssignedChannel> assigned, bool direct,
                    std::vector<float>& scratch) {
  const std::size_t plane = place.plane();
  if (!direct && scratch.size() < plane * assigned.size()) {
    scratch.resize(plane * assigned.size());
  }
  for (std::size_t i = 0; i < assigned.size(); ++i) {
    exr_coding_channel_info_t& channel = decoder.channels[assigned[i].channel];
    const ExrTarget& target = request.targets[assigned[i].target];
    channel.user_data_type = EXR_PIXEL_FLOAT;
    channel.user_bytes_per_element = sizeof(float);
    if (direct) {
      channel.user_pixel_stride =
          static_cast<std::int32_t>(target.pixel_stride);
      channel.user_line_stride = static_cast<std::int32_t>(target.row_stride);
      channel.decode_to_ptr =
          target.base +
          static_cast<std::size_t>(place.y0 - request.first_row) *
              target.row_stride +
          static_cast<std::size_t>(place.x0) * target.pixel_stride;
    } else {
      channel.user_pixel_stride = sizeof(float);
      channel.user_line_stride =
          static_cast<std::int32_t>(sizeof(float) * place.width);
      channel.decode_to_ptr =
          reinterpret_cast<std::uint8_t*>(scratch.data() + plane * i);
    }
  }
}

// OpenEXR 3.1's core library reads past its buffers when it skips some
// channels of a chunk whose channels are not all of one pixel type: there
// every channel not read is decoded too, in its own type, into a scratch
// buffer no larger than the decompressed chunk.
void point_skipped(exr_decode_pipeline_t& decoder,
                   std::vector<std::uint8_t>& skipped) {
  bool mixed = false;
  bool skipping = false;
  for (int c = 0; c < decoder.channel_count; ++c) {
    const exr_coding_channel_info_t& channel = decoder.channels[c];
    mixed = mixed || channel.data_type != decoder.channels[0].data_type;
    skipping = skipping || channel.decode_to_ptr == nullptr;
  }
  if (!mixed || !skipping) return;
  std::size_t bytes = 0;
  for (int c = 0; c < decoder.channel_count; ++c) {
    const exr_coding_channel_info_t& channel = decoder.channels[c];
    if (channel.decode_to_ptr != nullptr) continue;
    bytes += static_cast<std::size_t>(channel.width) *
             static_cast<std::size_t>(channel.height) *
             static_cast<std::size_t>(channel.bytes_per_element);
  }
  if (skipped.size() < bytes) skipped.resize(bytes);
  std::size_t at = 0;
  for (int c = 0; c < decoder.channel_count; ++c) {
    exr_coding_channel_info_t& channel = decoder.channels[c];
    if (channel.decode_to_ptr != nullptr) continue;
    channel.user_data_type = channel.data_type;
    channel.user_bytes_per_element = channel.bytes_per_element;
    channel.user_pixel_stride = channel.bytes_per_element;
    channel.user_line_stride = channel.bytes_per_element * channel.width;
    channel.decode_to_ptr = skipped.data() + at;
    at += static_cast<std::size_t>(channel.width) *
          static_cast<std::size_t>(channel.height) *
          static_cast<std::size_t>(channel.bytes_per_element);
  }
}

// The band's rows of a chunk decoded into scratch planes, copied into the
// targets.
void copy_rows(const ChunkPlace& place, const ReadRequest& request,
               std::span<const AssignedChannel> assigned, int band_top,
               int band_bottom, const std::vector<float>& scratch) {
  const std::size_t plane = place.plane();
  for (std::size_t index = 0; index < assigned.size(); ++index) {
    const ExrTarget& target = request.targets[assigned[index].target];
    for (int y = band_top; y < band_bottom; ++y) {
      const float* from = scratch.data() + plane * index +
                          static_cast<std::size_t>(y - place.y0) * place.width;
      std::uint8_t* to =
          target.base +
          static_cast<std::size_t>(y - request.first_row) * target.row_stride +
          static_cast<std::size_t>(place.x0) * target.pixel_stride;
      for (int x = 0; x < place.width; ++x) {
        std::memcpy(to + static_cast<std::size_t>(x) * target.pixel_stride,
                    from + x, sizeof(float));
      }
    }
  }
}

}  // namespace

void ExrFile::Impl::read_exactly(void* to, std::size_t bytes,
                                 std::uint64_t offset,
                                 const ChunkPlace& place) const {
  auto* out = static_cast<std::uint8_t*>(to);
  std::size_t done = 0;
  while (done < bytes) {
    const ssize_t n = ::pread(fd, out + done, bytes - done,
                              static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      fail(path,
           place.where + " cannot be read (" + std::strerror(errno) + ")");
    }
    if (n == 0) fail(path, place.where + " runs past the end of the file");
    done += static_cast<std::size_t>(n);
  }
}

// A chunk stored without compression holds its lines one after another,
// and in each line every channel's samples in turn, in the order of the
// part's channel list, little-endian. With no channel subsampled, a float
// channel's samples of a line are one run of bytes at a known place in the
// chunk, which is read straight into the target (or, for a target whose
// samples are not packed, into a row of scratch first), so that a job that
// needs one channel of many reads that channel alone rather than every
// channel of every chunk. The chunk's size, checked against the file
// already, must be exactly what its lines hold, so every read lies inside
// the chunk.
bool ExrFile::Impl::read_stored(const exr_chunk_info_t& ci,
                                const ChunkPlace& place,
                                const exr_decode_pipeline_t& decoder,
                                const ReadRequest& request,
                                std::span<const AssignedChannel> assigned,
                                int band_top, int band_bottom,
                                std::vector<float>& scratch) const {
  if constexpr (std::endian::native != std::endian::little) return false;
  if (ci.compression != EXR_COMPRESSION_NONE || assigned.empty()) return false;
  std::uint64_t line_bytes = 0;
  std::vector<std::uint64_t> starts;  // of each channel in a line
  for (int c = 0; c < decoder.channel_count; ++c) {
    const exr_coding_channel_info_t& channel = decoder.channels[c];
    if (channel.x_samples != 1 || channel.y_samples != 1 ||
        channel.width != place.width || channel.height != place.height ||
        channel.bytes_per_element <= 0) {
      return false;
    }
    starts.push_back(line_bytes);
    line_bytes += static_cast<std::uint64_t>(channel.width) *
                  static_cast<std::uint64_t>(channel.bytes_per_element);
  }
  for (const AssignedChannel& a : assigned) {
    if (decoder.channels[a.channel].data_type != EXR_PIXEL_FLOAT) return false;
  }
  if (line_bytes * static_cast<std::uint64_t>(place.height) != ci.packed_size)
    return false;
  const std::size_t samples = static_cast<std::size_t>(place.width);
  for (int y = band_top; y < band_bottom; ++y) {
    const std::uint64_t line =
        ci.data_offset + static_cast<std::uint64_t>(y - place.y0) * line_bytes;
    for (const AssignedChannel& a : assigned) {
      const ExrTarget& target = request.targets[a.target];
      std::uint8_t* to =
          target.base +
          static_cast<std::size_t>(y - request.first_row) * target.row_stride +
          static_cast<std::size_t>(place.x0) * target.pixel_stride;
      const std::uint64_t from =
          line + starts[static_cast<std::size_t>(a.channel)];
      if (target.pixel_stride == sizeof(float)) {
        read_exactly(to, samples * sizeof(float), from, place);
        continue;
      }
      if (scratch.size() < samples) scratch.resize(samples);
      read_exactly(scratch.data(), samples * sizeof(float), from, place);
      for (std::size_t x = 0; x < samples; ++x) {
        std::memcpy(to + x * target.pixel_stride, &scratch[x], sizeof(float));
      }
    }
  }
  return true;
}

void ExrFile::Impl::decode(const ChunkRef& chunk, ChunkDecoder& d,
                           const ReadRequest& request,
                           std::vector<float>& scratch) {
  const ChunkPlace place = place_of(chunk);
  const exr_chunk_info_t ci = checked_chunk(chunk, place);
  start_decoder(chunk, ci, place, d);
  const std::vector<AssignedChannel> assigned =
      assign(chunk, place, d.pipeline, request);
  const int band_top = std::max(place.y0, request.first_row);
  const int band_bottom =
      std::min(place.y0 + place.height, request.first_row + request.rows);
  if (read_stored(ci, place, d.pipeline, request, assigned, band_top,
                  band_bottom, scratch)) {
    return;
  }
  const bool direct =
      band_top == place.y0 && band_bottom == place.y0 + place.height;
  point_channels(d.pipeline, place, request, assigned, direct, scratch);
  point_skipped(d.pipeline, d.skipped);
  exr_result_t rv =
      exr_decoding_choose_default_routines(context, chunk.part, &d.pipeline);
  if (rv == EXR_ERR_SUCCESS)
    rv = exr_decoding_run(context, chunk.part, &d.pipeline);
  if (rv != EXR_ERR_SUCCESS) {
    fail(path, place.where + " cannot be decoded (" + reason(rv) + ")");
  }
  if (!direct) {
    copy_rows(place, request, assigned, band_top, band_bottom, scratch);
  }
}

ExrFile::ExrFile(const std::string& path) : impl_(std::make_unique<Impl>()) {
  impl_->path = path;
  impl_->open();
}

ExrFile::~ExrFile() = default;

const std::string& ExrFile::path() const {
  return impl_->path;
}

const ExrInfo& ExrFile::info() const {
  return impl_->info;
}

std::vector<std::string> ExrFile::channel_names() const {
  std::vector<std::string> out;
  for (const ExrChannelInfo& c : info().channels) out.push_back(c.name);
  return out;
}

ExrFile::Layer ExrFile::layer_of(std::span<const std::string> names) const {
  const Impl& f = *impl_;
  const Part* shared = nullptr;
  std::string first;
  for (const std::string& name : names) {
    const std::size_t index = f.find(name);
    const SourceChannel& source = f.sources[index];
    if (source.x_sampling != 1 || source.y_sampling != 1) {
      fail(f.path, "channel \"" + name + "\" is subsampled");
    }
    const Part& part =
        f.parts[static_cast<std::size_t>(f.info.channels[index].part)];
    if (!part.undecodable.empty()) {
      fail(f.path, "channel \"" + name + "\": " + part.undecodable);
    }
    if (!shared) {
      shared = &part;
      first = name;
    } else if (std::memcmp(&shared->window, &part.window, sizeof part.window) !=
               0) {
      fail(f.path, "channels \"" + first + "\" and \"" + name +
                       "\" lie in parts of different data windows");
    }
  }
  if (!shared) return {f.info.width, f.info.height};
  return {shared->width, shared->height};
}

void ExrFile::check_claims(std::span<const std::string> names) const {
  const Impl& f = *impl_;
  std::set<int> checked;
  for (const std::string& name : names) {
    const int p = f.info.channels[f.find(name)].part;
    if (!checked.insert(p).second) continue;
    const Part& part = f.parts[static_cast<std::size_t>(p)];
    const std::uint64_t most =
        largest_ratio(part.compression) * static_cast<std::uint64_t>(f.size);
    if (part.claimed_bytes <= most) continue;
    fail(f.path, "part " + std::to_string(p) + ": the header claims " +
                     std::to_string(part.width) + " x " +
                     std::to_string(part.height) + " pixels (" +
                     byte_size(part.claimed_bytes) +
                     " decoded), more than a file of " +
                     std::to_string(f.size) + " bytes holds with " +
                     compression_name(part.compression) + " compression");
  }
}

namespace {

// What one attribute holds in memory besides its entry and names.
std::uint64_t attribute_bytes(const exr_attribute_t& a) {
  std::uint64_t total = 0;
  switch (a.type) {
    case EXR_ATTR_STRING:
      if (a.string)
        total += static_cast<std::uint64_t>(std::max(a.string->length, 0)) + 1;
      break;
    case EXR_ATTR_STRING_VECTOR:
      if (a.stringvector) {
        for (int k = 0; k < a.stringvector->n_strings; ++k)
          total += sizeof(exr_attr_string_t) +
                   static_cast<std::uint64_t>(
                       std::max(a.stringvector->strings[k].length, 0)) +
                   1;
      }
      break;
    case EXR_ATTR_OPAQUE:
      if (a.opaque)
        total += static_cast<std::uint64_t>(
            std::max(a.opaque->size, 0) + std::max(a.opaque->unpacked_size, 0));
      break;
    case EXR_ATTR_PREVIEW:
      if (a.preview)
        total += std::uint64_t{4} * a.preview->width * a.preview->height;
      break;
    case EXR_ATTR_CHLIST:
      if (a.chlist)
        total +=
            static_cast<std::uint64_t>(std::max(a.chlist->num_channels, 0)) *
            (sizeof(exr_attr_chlist_entry_t) + 256);
      break;
    case EXR_ATTR_FLOAT_VECTOR:
      if (a.floatvector)
        total += sizeof(float) *
                 static_cast<std::uint64_t>(std::max(a.floatvector->length, 0));
      break;
    default:
      break;
  }
  return total;
}

}  // namespace

std::uint64_t ExrFile::header_bytes() const {
  const Impl& f = *impl_;
  std::uint64_t total = 0;
  int count = 0;
  exr_get_count(f.context, &count);
  for (int p = 0; p < count; ++p) {
    int attributes = 0;
    if (exr_get_attribute_count(f.context, p, &attributes) != EXR_ERR_SUCCESS)
      continue;
    for (int i = 0; i < attributes; ++i) {
      const exr_attribute_t* a = nullptr;
      if (exr_get_attribute_by_index(f.context, p, EXR_ATTR_LIST_FILE_ORDER, i,
                                     &a) != EXR_ERR_SUCCESS ||
          !a) {
        continue;
      }
      // The entry and its names, and what it holds.
      total += sizeof(exr_attribute_t) + 64 + attribute_bytes(*a);
    }
  }
  // An ordinary header's few kB are part of what the tool holds anyway,
  // beside its code and libraries, as no estimate counts them.
  constexpr std::uint64_t kOrdinaryHeader = std::uint64_t{64} << 10;
  return total > kOrdinaryHeader ? total - kOrdinaryHeader : 0;
}

ExrFacts ExrFile::facts_of(std::span<const std::string> names) const {
  const Impl& f = *impl_;
  const int part =
      names.empty() ? 0 : f.info.channels[f.find(names.front())].part;
  exr_const_context_t c = f.context;
  ExrFacts out;
  exr_attr_box2i_t box{};
  auto window = [](const exr_attr_box2i_t& b) {
    return PixelWindow{b.min.x, b.min.y, b.max.x, b.max.y};
  };
  if (exr_get_data_window(c, part, &box) == EXR_ERR_SUCCESS)
    out.data_window = window(box);
  out.display_window = out.data_window;
  if (exr_get_display_window(c, part, &box) == EXR_ERR_SUCCESS)
    out.display_window = window(box);
  float aspect = 1.0f;
  if (exr_get_pixel_aspect_ratio(c, part, &aspect) == EXR_ERR_SUCCESS &&
      std::isfinite(aspect) && aspect > 0.0f) {
    out.pixel_aspect = aspect;
  }
  // The optional attributes, each kept when the file has it with its
  // standard type.
  exr_attr_rational_t rate{};
  if (exr_attr_get_rational(c, part, "framesPerSecond", &rate) ==
          EXR_ERR_SUCCESS &&
      rate.denom != 0) {
    out.frames_per_second = ExrFacts::Rate{rate.num, rate.denom};
  }
  exr_attr_timecode_t code{};
  if (exr_attr_get_timecode(c, part, "timeCode", &code) == EXR_ERR_SUCCESS)
    out.time_code = ExrFacts::TimeCode{code.time_and_flags, code.user_data};
  auto matrix = [&](const char* name) -> std::optional<std::array<float, 16>> {
    exr_attr_m44f_t m{};
    if (exr_attr_get_m44f(c, part, name, &m) != EXR_ERR_SUCCESS)
      return std::nullopt;
    std::array<float, 16> out_m{};
    std::copy(std::begin(m.m), std::end(m.m), out_m.begin());
    return out_m;
  };
  out.world_to_camera = matrix("worldToCamera");
  out.world_to_ndc = matrix("worldToNDC");
  return out;
}

std::uint64_t ExrFile::decode_bytes(std::span<const std::string> names,
                                    int first_row, int rows,
                                    int threads) const {
  const Impl& f = *impl_;
  std::uint64_t most = 0;
  std::set<int> used;
  for (const std::string& name : names) {
    const int p = f.info.channels[f.find(name)].part;
    used.insert(p);
    // Per thread: the packed chunk (no larger than the decompressed one for
    // a sound file), its decompressed form and a scratch buffer of the same
    // size (zlib's, or the float planes of a chunk that reaches outside the
    // rows read); where the part mixes pixel types, the channels not read
    // in their own type too.
    const Part& part = f.parts[static_cast<std::size_t>(p)];
    most =
        std::max(most, part.unpacked_chunk_bytes * (part.mixed_types ? 4 : 3));
  }
  if (rows <= 0) return 0;
  const std::size_t chunks = f.chunks_for(used, first_row, rows).size();
  const std::uint64_t running = std::min<std::uint64_t>(
      static_cast<std::uint64_t>(threads_or_cores(threads)), chunks);
  return most * running;
}

void ExrFile::read(std::span<const ExrTarget> targets, int first_row, int rows,
                   int threads, ExrChunkObserver* observer) const {
  Impl& f = *impl_;
  if (targets.empty() || rows <= 0) return;
  std::vector<std::string> names;
  std::vector<std::size_t> channel_of;
  std::set<int> used;
  for (const ExrTarget& target : targets) {
    names.push_back(target.name);
    channel_of.push_back(f.find(target.name));
    used.insert(f.info.channels[channel_of.back()].part);
  }
  const Layer layer = layer_of(names);
  if (first_row < 0 ||
      first_row + static_cast<long long>(rows) > layer.height) {
    fail(f.path, "rows outside the data window");
  }
  const std::vector<ChunkRef> chunks = f.chunks_for(used, first_row, rows);
  const ReadRequest request{targets, channel_of, first_row, rows};

  const int running = static_cast<int>(std::min<std::size_t>(
      static_cast<std::size_t>(threads_or_cores(threads)), chunks.size()));
  // Chunks are taken in order, in runs of neighbours (about eight runs per
  // thread, so that chunks of uneven cost still spread evenly), so that
  // each thread writes rows of its own: threads taking one chunk each in
  // turn wrote rows side by side, whose first writes then waited for the
  // same page-table lock (with the 1-row chunks of an uncompressed 4K
  // scene, a third of the run's samples). After a failure only the chunks
  // before it are still decoded, so that the error reported is the first
  // chunk in the file that fails, however the threads run.
  const std::size_t run = std::max<std::size_t>(
      1, chunks.size() / (8 * static_cast<std::size_t>(std::max(running, 1))));
  std::atomic<std::size_t> next{0};
  std::size_t first_failed = chunks.size();
  std::atomic<std::size_t> stop_at{chunks.size()};
  std::exception_ptr error;
  std::mutex error_mutex;
  // Each thread that joins the read takes the next number.
  std::atomic<int> joined{0};
  auto work = [&] {
    const int worker = joined++;
    std::vector<ChunkDecoder> decoders(f.parts.size());
    std::vector<float> scratch;
    for (std::size_t first = next.fetch_add(run); first < stop_at;
         first = next.fetch_add(run)) {
      for (std::size_t i = first;
           i < std::min(first + run, chunks.size()) && i < stop_at; ++i) {
        const auto p = static_cast<std::size_t>(chunks[i].part);
        try {
          f.decode(chunks[i], decoders[p], request, scratch);
          if (observer) {
            const ChunkPlace place = f.place_of(chunks[i]);
            const int top = std::max(place.y0, first_row);
            const int bottom =
                std::min(place.y0 + place.height, first_row + rows);
            if (top < bottom) {
              observer->decoded(worker, {chunks[i].part, place.x0, place.width,
                                         top - first_row, bottom - top});
            }
          }
        } catch (...) {
          std::lock_guard lock(error_mutex);
          if (i < first_failed) {
            first_failed = i;
            error = std::current_exception();
            stop_at = i;
          }
        }
      }
    }
    for (ChunkDecoder& d : decoders) {
      if (d.initialised) exr_decoding_destroy(f.context, &d.pipeline);
    }
  };
  if (observer) observer->start(running);
  share_work(running, work);
  if (error) std::rethrow_exception(error);
}

ExrInfo read_exr_info(const std::string& path) {
  return ExrFile(path).info();
}

PassImage read_exr(const std::string& path, std::span<const std::string> wanted,
                   int threads) {
  return read_exr(ExrFile(path), wanted, threads);
}

PassImage read_exr(const ExrFile& file, std::span<const std::string> wanted,
                   int threads) {
  PassImage out;
  for (const ExrChannelInfo& c : file.info().channels)
    out.channel_names.push_back(c.name);
  const ExrFile::Layer layer = file.layer_of(wanted);
  out.width = layer.width;
  out.height = layer.height;
  std::vector<ExrTarget> targets;
  for (const std::string& name : wanted) {
    if (out.planes.contains(name)) continue;
    std::vector<float>& plane = out.planes[name];
    plane.resize(static_cast<std::size_t>(layer.width) * layer.height);
    targets.push_back({name, reinterpret_cast<std::uint8_t*>(plane.data()),
                       sizeof(float), sizeof(float) * layer.width});
  }
  file.read(targets, 0, layer.height, threads);
  return out;
}

}  // namespace lumenrake::cli
