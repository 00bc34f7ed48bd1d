#include "passes/frame_input.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <span>
#include <thread>
#include <vector>

#include "diagnostics/core_count.h"
#include "diagnostics/errors.h"
#include "diagnostics/setting_error.h"
#include "diagnostics/text_util.h"
#include "imageio/exr_input.h"
#include "lumenrake_host.h"
#include "passes/auto_range.h"
#include "passes/memory_estimate.h"

namespace lumenrake::cli {

namespace {

std::vector<const MappedPass*> needed(const PassMapping& mapping,
                                      const FrameRequest& request,
                                      std::string_view source) {
  std::vector<const MappedPass*> out;
  const MappedPass* shown = &mapping.require(*request.shown, source);
  out.push_back(shown);
  if (request.with_antialias) {
    if (const MappedPass* aa = mapping.find(*find_channel_kind("dpaa"))) {
      out.push_back(aa);
    }
  }
  return out;
}

// A Cryptomatte pass's channel values: each pixel's rank-0 ID numbered by
// the manifest, from its two planes, with a warning in `warnings` when some
// IDs are not in it.
std::vector<float> crypto_ids(const MappedPass& pass,
                              std::span<const float> ids,
                              std::span<const float> coverage,
                              std::vector<std::string>& warnings,
                              std::string_view source) {
  const CryptoSource& crypto = *pass.crypto;
  RankZeroIds ranked;
  try {
    ranked = rank_zero_ids(ids, coverage, *crypto.manifest);
  } catch (const InputError& e) {
    throw InputError(std::string(source) + ": " + crypto.name + ": " +
                     e.what());
  }
  const std::size_t named = crypto.manifest->entries.size();
  if (!ranked.unknown.empty() && named > 0) {
    warnings.push_back(
        crypto.name + ": " + std::to_string(ranked.unknown.size()) +
        (ranked.unknown.size() == 1 ? " ID is" : " IDs are") +
        " not in its manifest; numbered " + std::to_string(named + 1) +
        " on, after its " + std::to_string(named) +
        " names, in the order of their "
        "hashes");
  }
  const std::uint64_t most = named + ranked.unknown.size();
  const std::uint64_t fits =
      pass.kind->data_type == LR_DATA_UINT16 ? 65535 : 255;
  if (most > fits) {
    warnings.push_back(crypto.name + ": IDs up to " + std::to_string(most) +
                       ", of which the " + std::string(pass.kind->name) +
                       " channel holds 0 to " + std::to_string(fits) +
                       " (the larger ones become " + std::to_string(fits) +
                       ")");
  }
  return std::move(ranked.ids);
}

// The pass's channel from float planes; for a Cryptomatte pass, each
// pixel's rank-0 ID numbered by the manifest, with a warning in `warnings`
// when some IDs are not in it.
ChannelData pass_channel(const MappedPass& pass, const PassImage& image,
                         std::vector<std::string>& warnings,
                         std::string_view source) {
  if (!pass.crypto) return make_channel_data(*pass.kind, image, pass.sources);
  const auto plane = [&](const std::string& name) -> std::span<const float> {
    const auto it = image.planes.find(name);
    if (it == image.planes.end()) return {};
    return it->second;
  };
  PassImage one;
  one.width = image.width;
  one.height = image.height;
  one.planes[pass.crypto->name] = crypto_ids(
      pass, plane(pass.sources[0]), plane(pass.sources[1]), warnings, source);
  const std::string name[] = {pass.crypto->name};
  return make_channel_data(*pass.kind, one, name);
}

// The warnings of the Cryptomatte layers read, before those of their IDs.
void add_crypto_warnings(const std::vector<const MappedPass*>& passes,
                         FrameInput& frame) {
  std::vector<std::string> first;
  for (const MappedPass* pass : passes) {
    if (pass->crypto)
      first.insert(first.end(), pass->crypto->warnings.begin(),
                   pass->crypto->warnings.end());
  }
  frame.warnings.insert(frame.warnings.begin(), first.begin(), first.end());
}

FrameInput convert(const PassImage& image,
                   const std::vector<const MappedPass*>& passes,
                   std::string_view source) {
  FrameInput out;
  out.width = image.width;
  out.height = image.height;
  for (const MappedPass* pass : passes) {
    out.channels.push_back(pass_channel(*pass, image, out.warnings, source));
  }
  return out;
}

// A `width` x `height` channel of the kind's type with the host's room
// around its rows, in zeroed memory from the system of which nothing is
// written yet: calloc hands out a block this large as fresh pages without
// clearing them, so only the pages written later cost anything.
// Says in `refusal` why it cannot be had.
ChannelData try_zeroed_channel(std::uint32_t channel_type,
                               std::uint32_t data_type, int dimension,
                               int width, int height, std::string& refusal) {
  ChannelData out;
  out.channel_type = channel_type;
  out.data_type = data_type;
  out.dimension = dimension;
  out.width = width;
  out.height = height;
  out.room = ChannelData::kHostRoom;
  const std::string layer =
      std::to_string(width) + " x " + std::to_string(height) + " layer";
  const std::uint64_t row = static_cast<std::uint64_t>(width) *
                            static_cast<std::uint64_t>(dimension) *
                            static_cast<std::uint64_t>(out.component_size());
  // The host describes a chunk's rows with a 32-bit distance.
  if (row >
      static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
    refusal = "rows of " + byte_size(row) + " for the " + layer +
              ", more than a channel holds";
    return out;
  }
  const std::uint64_t size =
      row * static_cast<std::uint64_t>(height) + 2 * out.room;
  void* block = size <= std::numeric_limits<std::size_t>::max()
                    ? std::calloc(static_cast<std::size_t>(size), 1)
                    : nullptr;
  if (block == nullptr) {
    refusal = "cannot reserve " + byte_size(size) +
              " of address space for the " + layer;
    return out;
  }
  out.zeroed.reset(static_cast<std::uint8_t*>(block),
                   [](std::uint8_t* p) { std::free(p); });
  out.zeroed_size = static_cast<std::size_t>(size);
  out.filled_begin = 0;
  out.filled_end = 0;
  return out;
}

// The same, refused as an InputError of `source`.
ChannelData zeroed_channel(std::uint32_t channel_type, std::uint32_t data_type,
                           int dimension, int width, int height,
                           std::string_view source) {
  std::string refusal;
  ChannelData out = try_zeroed_channel(channel_type, data_type, dimension,
                                       width, height, refusal);
  if (!refusal.empty()) throw InputError(std::string(source) + ": " + refusal);
  return out;
}

// One row of the passes (or none), read into bands of their own and
// converted, then written into layer-sized channels of zeroed memory: the
// channels cost that row, and a file whose header claims a vast window
// fails on its chunk before anything layer-sized is made.
FrameInput load_row(const ExrFile& file,
                    const std::vector<const MappedPass*>& passes, int width,
                    int height, int row, int rows, int threads) {
  std::vector<std::string> names;
  for (const MappedPass* pass : passes) {
    for (const std::string& s : pass->sources) {
      if (std::find(names.begin(), names.end(), s) == names.end())
        names.push_back(s);
    }
  }
  const auto w = static_cast<std::size_t>(width);
  // Allocated without being written, so that untouched pages cost nothing.
  std::vector<std::unique_ptr<float[]>> bands;
  std::vector<ExrTarget> targets;
  for (const std::string& name : names) {
    bands.emplace_back(new float[w]);
    targets.push_back({name,
                       reinterpret_cast<std::uint8_t*>(bands.back().get()),
                       sizeof(float), sizeof(float) * w});
  }
  file.read(targets, row, rows, threads);
  PassImage band;
  band.width = width;
  band.height = 1;
  for (std::size_t i = 0; rows > 0 && i < names.size(); ++i) {
    band.planes[names[i]].assign(bands[i].get(), bands[i].get() + w);
  }
  bands.clear();
  FrameInput out;
  out.facts = file.facts_of(names);
  out.width = width;
  out.height = height;
  for (const MappedPass* pass : passes) {
    const ChannelKind& kind = *pass->kind;
    ChannelData full =
        zeroed_channel(kind.channel_type, kind.data_type, kind.dimension, width,
                       height, file.path());
    if (rows > 0) {
      const ChannelData line =
          pass_channel(*pass, band, out.warnings, file.path());
      std::memcpy(full.storage() + full.room +
                      line.bytes.size() * static_cast<std::size_t>(row),
                  line.bytes.data(), line.bytes.size());
      full.filled_begin = row;
      full.filled_end = row + rows;
    }
    out.channels.push_back(std::move(full));
  }
  return out;
}

// How a frame's passes are read: the file channels, which passes decode
// straight into the bytes handed to the host, and the rows.
struct ReadPlan {
  PassMapping mapped;
  std::vector<const MappedPass*> passes;  // of `mapped`
  std::vector<std::string> sources;       // each pass's file channels, in turn
  // Float passes are decoded straight into the bytes handed to the host,
  // each component into its place in the element, unless another pass
  // reads the same file channel; the others go through float planes.
  std::vector<bool> straight;
  ExrFile::Layer layer;
  int first_row = 0;
  int rows = 0;
  bool whole = false;  // every row, even for a request of one

  std::size_t pixels() const {
    return static_cast<std::size_t>(layer.width) *
           static_cast<std::size_t>(layer.height);
  }
  std::vector<PassCost> costs() const {
    std::vector<PassCost> out;
    for (std::size_t i = 0; i < passes.size(); ++i) {
      // A Cryptomatte pass also holds the float plane of the IDs it works
      // out from its two channels, counted as one more channel read.
      out.push_back(
          {static_cast<std::uint64_t>(element_bytes(*passes[i]->kind)),
           passes[i]->sources.size() + (passes[i]->crypto ? 1u : 0u),
           straight[i]});
    }
    return out;
  }
};

// The part that holds all these file channels, or -1 when they lie in
// more than one.
int part_of(const ExrFile& file, std::span<const std::string> names) {
  int part = -1;
  for (const std::string& name : names) {
    const auto& channels = file.info().channels;
    const auto it =
        std::find_if(channels.begin(), channels.end(),
                     [&](const ExrChannelInfo& c) { return c.name == name; });
    if (it == channels.end() || (part >= 0 && it->part != part)) return -1;
    part = it->part;
  }
  return part;
}

ReadPlan plan_read(const ExrFile& file, const MappingOptions& mapping,
                   const FrameRequest& request) {
  ReadPlan plan;
  plan.mapped = map_passes(channel_set(file.info()), mapping, file.path());
  plan.passes = needed(plan.mapped, request, file.path());
  for (const MappedPass* pass : plan.passes) {
    plan.sources.insert(plan.sources.end(), pass->sources.begin(),
                        pass->sources.end());
  }
  plan.layer = file.layer_of(plan.sources);
  plan.rows = plan.layer.height;
  // The IDs a Cryptomatte manifest lacks are numbered over the whole frame,
  // so a pass of them reads every row even for one.
  plan.whole = std::any_of(plan.passes.begin(), plan.passes.end(),
                           [](const MappedPass* p) { return bool(p->crypto); });
  if (request.only_row && !plan.whole) {
    const bool inside = *request.only_row >= 0 && *request.only_row < plan.rows;
    plan.first_row = inside ? *request.only_row : 0;
    plan.rows = inside ? 1 : 0;
  }
  for (const MappedPass* pass : plan.passes) {
    bool direct = pass->kind->data_type == LR_DATA_FLOAT32;
    for (const std::string& s : pass->sources) {
      direct = direct &&
               std::count(plan.sources.begin(), plan.sources.end(), s) == 1;
    }
    plan.straight.push_back(direct);
  }
  return plan;
}

// Values below which a pass is ranged after its decode, as fast as a tally.
constexpr std::uint64_t kLeastTallied = std::uint64_t{1} << 18;

// Whether pass `i` is tallied as it is decoded: decoded straight over every
// row, its channel type asked for, its file channels in one part, and few
// enough values for the tally's counts.
bool tallied(const ExrFile& file, const ReadPlan& plan, std::size_t i,
             const FrameRequest& request) {
  const MappedPass& pass = *plan.passes[i];
  if (!plan.straight[i] || plan.first_row != 0 ||
      plan.rows != plan.layer.height ||
      std::find(request.tallied.begin(), request.tallied.end(),
                pass.kind->channel_type) == request.tallied.end()) {
    return false;
  }
  const std::uint64_t values =
      plan.pixels() * static_cast<std::uint64_t>(pass.sources.size());
  if (values < kLeastTallied || values >= (std::uint64_t{1} << 32))
    return false;
  return part_of(file, pass.sources) >= 0;
}

// Refuses the job before anything is decoded when what it will hold is
// above the request's limits.
std::uint64_t check_memory(const ExrFile& file, const ReadPlan& plan,
                           const FrameRequest& request) {
  MemoryEstimate estimate(plan.layer.width, plan.layer.height);
  const std::vector<PassCost> costs = plan.costs();
  if (request.only_row && !plan.whole) {
    estimate.check_row_address_space(costs, request.address_limit, file.path());
    estimate.add_row_channels(costs);
  } else {
    // The host lends every channel to the effect where it lies.
    estimate.add_frame_channels(costs);
  }
  estimate.add_per_pixel(request.other_bytes_per_pixel);
  // The decode threads' tallies.
  for (std::size_t i = 0; i < plan.passes.size(); ++i) {
    if (!(request.only_row && !plan.whole) && tallied(file, plan, i, request)) {
      estimate.add(RangeTally::bytes_per_worker() *
                   static_cast<std::uint64_t>(request.decode_threads > 0
                                                  ? request.decode_threads
                                                  : core_count()));
    }
  }
  estimate.add(file.decode_bytes(plan.sources, plan.first_row, plan.rows,
                                 request.decode_threads));
  estimate.add(file.header_bytes());
  estimate.check(request.memory_limit, file.path());
  file.check_claims(plan.sources);
  return estimate.total();
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Unmaps a block from fresh_zeroed_block. Freeing its pages costs about as
// much as faulting them in, and unmapping does it on one thread, so a large
// block's pages are dropped first in bands of kFreedPerThread bytes on
// several threads (MADV_DONTNEED, which threads may do side by side).
void unmap_block(std::uint8_t* block, std::size_t size) {
  constexpr std::size_t kFreedPerThread = std::size_t{4} << 20;
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t threads =
      std::min<std::size_t>(size / kFreedPerThread, std::size_t(core_count()));
  if (threads > 1 && page > 0) {
    auto edge = [&](std::size_t b) {
      return b == threads ? size : size / threads * b / page * page;
    };
    auto drop = [&](std::size_t b) {
      ::madvise(block + edge(b), edge(b + 1) - edge(b), MADV_DONTNEED);
    };
    std::vector<std::jthread> pool;
    try {
      for (std::size_t b = 1; b < threads; ++b) pool.emplace_back(drop, b);
    } catch (const std::exception&) {
      // No thread to spare: the unmapping frees what is left.
    }
    drop(0);
  }
  ::munmap(block, size);
}
#endif

// `size` bytes of zeros that are not written: pages fresh from the system,
// faulted in where they are first written (the decode threads, each in its
// rows). Large blocks are mapped, marked for huge pages with `huge`;
// smaller ones, and every block in a sanitizer build, come from calloc.
std::shared_ptr<std::uint8_t> fresh_zeroed_block(std::size_t size, bool huge) {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  constexpr std::size_t kLargeBlock = std::size_t{16} << 20;
  if (size >= kLargeBlock) {
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    if (huge) ::madvise(p, size, MADV_HUGEPAGE);  // a hint: failure is harmless
    return {static_cast<std::uint8_t*>(p),
            [size](std::uint8_t* q) { unmap_block(q, size); }};
  }
#else
  (void)huge;
#endif
  void* p = std::calloc(size, 1);
  if (p == nullptr) throw std::bad_alloc();
  return {static_cast<std::uint8_t*>(p), [](std::uint8_t* q) { std::free(q); }};
}

// The bytes of pass `i`'s channel, with room for the host's guards, so
// that the host lends these very bytes to the effect: a spare buffer of the
// size, pages fresh from the system, or a buffer of its own. `rows` is
// where the plan's first row goes.
ChannelData lent_channel(const ReadPlan& plan, std::size_t i,
                         const FrameRequest& request, std::uint8_t*& rows) {
  const ChannelKind& kind = *plan.passes[i]->kind;
  ChannelData data;
  data.room = ChannelData::kHostRoom;
  const std::size_t element = static_cast<std::size_t>(element_bytes(kind));
  const std::size_t size = plan.pixels() * element + 2 * data.room;
  // A spare buffer is only taken when every row is written into it.
  if (request.spare_bytes && plan.rows == plan.layer.height) {
    auto& spare = *request.spare_bytes;
    auto fits = std::find_if(spare.begin(), spare.end(),
                             [&](const auto& b) { return b.size() == size; });
    if (fits != spare.end()) {
      data.bytes = std::move(*fits);
      spare.erase(fits);
    }
  }
  std::uint8_t* base = nullptr;
  if (data.bytes.empty() && request.fresh_pages &&
      plan.rows == plan.layer.height) {
    data.zeroed = fresh_zeroed_block(size, request.huge_pages);
    data.zeroed_size = size;
    data.filled_begin = 0;
    data.filled_end = plan.layer.height;
    base = data.zeroed.get();
  } else {
    data.bytes.resize(size);
    base = data.bytes.data();
  }
  rows = base + data.room +
         static_cast<std::size_t>(plan.first_row) *
             static_cast<std::size_t>(plan.layer.width) * element;
  data.channel_type = kind.channel_type;
  data.data_type = kind.data_type;
  data.width = plan.layer.width;
  data.height = plan.layer.height;
  data.dimension = kind.dimension;
  return data;
}

// A channel for pass `i` decoded straight, lent by the host where it lies.
// Adds the targets its components are decoded into.
ChannelData straight_channel(const ReadPlan& plan, std::size_t i,
                             const FrameRequest& request,
                             std::vector<ExrTarget>& targets) {
  const MappedPass& pass = *plan.passes[i];
  const std::size_t element =
      static_cast<std::size_t>(element_bytes(*pass.kind));
  std::uint8_t* band = nullptr;
  ChannelData data = lent_channel(plan, i, request, band);
  for (std::size_t c = 0; c < pass.sources.size(); ++c) {
    targets.push_back({pass.sources[c], band + c * sizeof(float), element,
                       element * static_cast<std::size_t>(plan.layer.width)});
  }
  return data;
}

// The float planes of the file channels that converted passes read, each
// decoded over every row. Without a reader of the file's own values they
// are blocks that nothing writes before the decode threads (whose first
// touch of their pages then lies on those threads, not on one that clears
// them); with one, the planes of a PassImage kept for it.
class FilePlanes {
 public:
  FilePlanes(const ReadPlan& plan, bool kept) : pixels_(plan.pixels()) {
    if (kept) {
      image_.width = plan.layer.width;
      image_.height = plan.layer.height;
    }
    kept_ = kept;
  }

  // The plane of `name`, made on first asking, with its decode target.
  void add(const std::string& name, const ReadPlan& plan,
           std::vector<ExrTarget>& targets) {
    if (planes_.contains(name)) return;
    float* plane = nullptr;
    if (kept_) {
      std::vector<float>& v = image_.planes[name];
      v.resize(pixels_);
      plane = v.data();
    } else {
      blocks_.emplace_back(new float[pixels_]);
      plane = blocks_.back().get();
    }
    planes_[name] = plane;
    const auto width = static_cast<std::size_t>(plan.layer.width);
    targets.push_back({name, reinterpret_cast<std::uint8_t*>(plane),
                       sizeof(float), sizeof(float) * width});
  }

  std::span<const float> operator[](const std::string& name) const {
    const auto it = planes_.find(name);
    if (it == planes_.end()) return {};
    return {it->second, pixels_};
  }

  PassImage take_image() { return std::move(image_); }

 private:
  std::size_t pixels_ = 0;
  bool kept_ = false;
  std::map<std::string, float*, std::less<>> planes_;
  std::vector<std::unique_ptr<float[]>> blocks_;
  PassImage image_;
};

// What the decode threads do with each chunk right after decoding it,
// while its rows are fresh in their cache: the tallies of the passes that
// have one, and the conversion of the passes converted from float planes
// whose file channels lie in one part.
class ChunkWork : public ExrChunkObserver {
 public:
  void add_tally(int part, RangeTally* tally, const std::uint8_t* rows) {
    tallies_.push_back({part, tally, rows});
  }
  void add_conversion(int part, const ChannelKind* kind,
                      std::vector<const float*> planes, std::uint8_t* rows,
                      int width) {
    conversions_.push_back(
        {part, kind, std::move(planes), rows, static_cast<std::size_t>(width)});
  }
  bool empty() const { return tallies_.empty() && conversions_.empty(); }
  void start(int workers) override {
    for (const Tally& t : tallies_) t.tally->start(workers);
  }
  void decoded(int worker, const ExrChunkBand& band) override {
    for (const Tally& t : tallies_) {
      if (t.part == band.part)
        t.tally->add(worker, t.rows, band.x0, band.width, band.row, band.rows);
    }
    for (const Conversion& c : conversions_) {
      if (c.part != band.part) continue;
      const auto x0 = static_cast<std::size_t>(band.x0);
      const auto width = static_cast<std::size_t>(band.width);
      const auto row = static_cast<std::size_t>(band.row);
      if (x0 == 0 && width == c.width) {  // whole rows: one run of pixels
        convert_pixels(*c.kind, c.planes, row * c.width,
                       (row + static_cast<std::size_t>(band.rows)) * c.width,
                       c.rows);
        continue;
      }
      for (int y = 0; y < band.rows; ++y) {
        const std::size_t first =
            (row + static_cast<std::size_t>(y)) * c.width + x0;
        convert_pixels(*c.kind, c.planes, first, first + width, c.rows);
      }
    }
  }

 private:
  struct Tally {
    int part;
    RangeTally* tally;
    const std::uint8_t* rows;
  };
  struct Conversion {
    int part;
    const ChannelKind* kind;
    std::vector<const float*> planes;
    std::uint8_t* rows;
    std::size_t width;
  };
  std::vector<Tally> tallies_;
  std::vector<Conversion> conversions_;
};

// Every row of the plan: the straight passes into their channels, the
// others through float planes converted after the read into channels that
// the host lends in the same way.
FrameInput read_frame(const ExrFile& file, const ReadPlan& plan,
                      const FrameRequest& request) {
  FrameInput out;
  out.facts = file.facts_of(plan.sources);
  out.width = plan.layer.width;
  out.height = plan.layer.height;
  std::vector<ExrTarget> targets;
  FilePlanes planes(plan, request.keep_file_planes);
  ChunkWork work;
  // The converted passes left for after the read (Cryptomatte IDs, which
  // are numbered over the whole frame, and passes over several parts).
  std::vector<std::size_t> after;
  for (std::size_t i = 0; i < plan.passes.size(); ++i) {
    const MappedPass& pass = *plan.passes[i];
    if (plan.straight[i]) {
      // Moving the channel keeps its bytes where the targets point.
      out.channels.push_back(straight_channel(plan, i, request, targets));
      if (tallied(file, plan, i, request)) {
        ChannelData& c = out.channels.back();
        const auto element =
            static_cast<std::size_t>(element_bytes(*pass.kind));
        auto tally = std::make_shared<RangeTally>(
            counted_values(c.channel_type), element,
            element * static_cast<std::size_t>(plan.layer.width),
            static_cast<int>(pass.sources.size()));
        work.add_tally(part_of(file, pass.sources), tally.get(), c.rows());
        c.tally = std::move(tally);
      }
      continue;
    }
    for (const std::string& s : pass.sources) planes.add(s, plan, targets);
    const int part = part_of(file, pass.sources);
    if (pass.crypto || part < 0) {
      out.channels.emplace_back();
      after.push_back(i);
      continue;
    }
    std::vector<const float*> in;
    for (const std::string& s : pass.sources) in.push_back(planes[s].data());
    std::uint8_t* rows = nullptr;
    out.channels.push_back(lent_channel(plan, i, request, rows));
    work.add_conversion(part, pass.kind, std::move(in), rows, plan.layer.width);
  }
  file.read(targets, plan.first_row, plan.rows, 0,
            work.empty() ? nullptr : &work);
  for (const std::size_t i : after) {
    const MappedPass& pass = *plan.passes[i];
    std::vector<float> ids;
    std::vector<const float*> in;
    if (pass.crypto) {
      ids = crypto_ids(pass, planes[pass.sources[0]], planes[pass.sources[1]],
                       out.warnings, file.path());
      in.push_back(ids.data());
    } else {
      for (const std::string& s : pass.sources) in.push_back(planes[s].data());
    }
    std::uint8_t* rows = nullptr;
    ChannelData data = lent_channel(plan, i, request, rows);
    convert_planes(*pass.kind, in, plan.pixels(), rows, request.decode_threads);
    out.channels[i] = std::move(data);
  }
  if (request.keep_file_planes) out.file_planes = planes.take_image();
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
  const ExrFile file(path);
  return load_frame(file, mapping, request);
}

FrameInput load_frame(const ExrFile& file, const MappingOptions& mapping,
                      const FrameRequest& request) {
  const ReadPlan plan = plan_read(file, mapping, request);
  const std::uint64_t needs = check_memory(file, plan, request);
  if (request.before_decode) {
    request.before_decode(plan.layer.width, plan.layer.height);
  }
  // The frame's share of the limit, taken before anything is decoded; it
  // may wait for frames beside it to end.
  MemoryBudget::Hold memory;
  if (request.budget) {
    memory = request.budget->take(needs, request.previous_hold,
                                  request.before_memory_wait);
  }
  FrameInput out =
      request.only_row && !plan.whole
          ? load_row(file, plan.passes, plan.layer.width, plan.layer.height,
                     plan.first_row, plan.rows, request.decode_threads)
          : read_frame(file, plan, request);
  out.memory = std::move(memory);
  out.notes = plan.mapped.notes;
  add_crypto_warnings(plan.passes, out);
  return out;
}

FrameInput frame_from_passes(const PassImage& passes, std::string_view source,
                             const MappingOptions& mapping,
                             const FrameRequest& request) {
  const PassMapping mapped = map_passes(passes.channel_names, mapping, source);
  return frame_from_mapped_passes(passes, source, mapped, request);
}

FrameInput frame_from_mapped_passes(const PassImage& passes,
                                    std::string_view source,
                                    const PassMapping& mapped,
                                    const FrameRequest& request) {
  FrameInput out = convert(passes, needed(mapped, request, source), source);
  out.notes = mapped.notes;
  add_crypto_warnings(needed(mapped, request, source), out);
  return out;
}

ChannelData decimate(const ChannelData& full, int n, int out_width,
                     int out_height) {
  std::string refusal;
  ChannelData out =
      try_zeroed_channel(full.channel_type, full.data_type, full.dimension,
                         std::min(out_width, full.width),
                         std::min(out_height, full.height), refusal);
  if (!refusal.empty())
    throw SettingError(Setting::kDownsample, std::to_string(n), refusal);
  const std::size_t element =
      static_cast<std::size_t>(full.dimension) * full.component_size();
  const auto out_row = static_cast<std::size_t>(out.width) * element;
  const auto full_row = static_cast<std::size_t>(full.width) * element;
  std::uint8_t* rows = out.storage() + out.room;
  for (int y = 0; y < out.height; ++y) {
    const auto sy = static_cast<int>(
        std::min<std::int64_t>(std::int64_t{y} * n, full.height - 1));
    // Rows that are zeros stay untouched.
    if (sy < full.filled_begin || sy >= full.filled_end) continue;
    for (int x = 0; x < out.width; ++x) {
      const auto sx = static_cast<std::size_t>(
          std::min<std::int64_t>(std::int64_t{x} * n, full.width - 1));
      std::memcpy(
          rows + static_cast<std::size_t>(y) * out_row + x * element,
          full.rows() + static_cast<std::size_t>(sy) * full_row + sx * element,
          element);
    }
    if (out.filled_begin == out.filled_end) out.filled_begin = y;
    out.filled_end = y + 1;
  }
  return out;
}

}  // namespace lumenrake::cli
