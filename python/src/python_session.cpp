/*
 * Renders the passes of an EXR file, or arrays the caller holds, through the effect into RGBA
 * pixels, and writes such pixels to PNG or EXR. OpenFile and render_planes each build a loader for
 * their source and give it to render_frame, which checks the request, plans settings and points,
 * loads the frame, renders it and reorders the components. An OpenFile maps its passes once, when
 * built; its mutex then guards pixel reads and a session made on first use. Renders and writes
 * share the cores through one counter. start must run before the first EXR write.
 */
#include "python_session.h"

#include <dlfcn.h>
#include <png.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "commands/options.h"
#include "commands/single_file.h"
#include "diagnostics/errors.h"
#include "diagnostics/text_util.h"
#include "imageio/atomic_output.h"
#include "imageio/display_window.h"
#include "imageio/image_writers.h"
#include "lumenrake_host.h"
#include "passes/channel_kinds.h"
#include "passes/frame_input.h"
#include "passes/id_colours.h"
#include "sequence/option_words.h"
#include "sequence/point_words.h"
#include "sequence/render_plan.h"
#include "session/black_white_points.h"
#include "session/effect_settings.h"
#include "session/job_settings.h"
#include "session/no_channel_output.h"
#include "session/source_options.h"

namespace lumenrake::python {

namespace fs = std::filesystem;
using namespace lumenrake::cli;

namespace {

// The readout's largest layer coordinate: the host hands the pointer over
// as 16.16 fixed point.
constexpr int kReadoutMax = 32767;

// The folder this extension was loaded from.
fs::path package_dir() {
  // The address of this very function lies in the extension's shared object, so dladdr reports
  // that object's file. Links are resolved before the parent is taken. A failure gives an empty
  // path, which callers must test for.
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&package_dir), &info) == 0 ||
      !info.dli_fname) {
    return {};
  }
  std::error_code ec;
  const fs::path self = fs::canonical(info.dli_fname, ec);
  return ec ? fs::path() : self.parent_path();
}

// Stricter than find_channel_kind: a kind with popup value 0 is known but cannot be shown, so it
// is refused like an unknown name. The reference is to the table's own entry, which render_planes
// relies on when it compares addresses.
const ChannelKind& popup_kind(const std::string& channel) {
  const ChannelKind* kind = find_channel_kind(channel);
  if (!kind || kind->popup == 0) {
    throw UsageError("channel " + channel + ": not one of " +
                     std::string(popup_channel_names()));
  }
  return *kind;
}

// The tool's options for what the render asks.
EffectOptions effect_options(const RenderAsk& ask) {
  // Keyword values do not pass through the tool's option parser, so its limits are applied here,
  // before anything is decoded.
  if (ask.bits != 8 && ask.bits != 16 && ask.bits != 32) {
    throw UsageError("bits " + std::to_string(ask.bits) + ": not 8, 16 or 32");
  }
  // The lower bound also keeps render_frame from dividing by zero where it spreads bytes over
  // downsample squared.
  if (ask.downsample < 1 || ask.downsample > 64) {
    throw UsageError("downsample " + std::to_string(ask.downsample) +
                     ": not 1 to 64");
  }
  // The range the tool's option parser holds the points to.
  for (const auto& [name, point] :
       {std::pair{"black", ask.black}, std::pair{"white", ask.white}}) {
    // Written as a negated "inside the range" so that NaN, which fails both comparisons, is
    // refused along with the infinities.
    if (point && !(*point >= -kPointLimit && *point <= kPointLimit)) {
      char text[32];
      std::snprintf(text, sizeof text, "%g", *point);
      throw UsageError(std::string(name) + " " + text +
                       ": outside the effect's range -1e7 to 1e7");
    }
  }
  EffectOptions o;
  o.channel = ask.channel;
  o.black = ask.black;
  o.white = ask.white;
  o.invert = ask.invert;
  // The keyword says clamp and the tool's option says no clamp, hence the inversion.
  o.no_clamp = !ask.clamp;
  o.antialias = ask.antialias;
  o.auto_range = ask.auto_range;
  o.id_colours = ask.id_colours;
  o.bits = ask.bits;
  o.downsample = ask.downsample;
  return o;
}

// A warning of the tool's in the keywords' terms: "--black alone: ..." is
// "black alone: ...".
std::string in_keywords(std::string text) {
  static const std::pair<std::string_view, std::string_view> kWords[] = {
      {"--map dpaa=NAME", "maps={\"dpaa\": NAME}"},
      {"--no-clamp", "clamp=False"},
      {"--auto-range", "auto_range"},
      {"--id-colours", "id_colours"},
      {"--max-memory", "max_memory"},
      {"--bits 16", "bits=16"},
      {"--antialias", "antialias"},
      {"--black", "black"},
      {"--white", "white"},
      {"--invert", "invert"},
  };
  for (const auto& [flag, keyword] : kWords) {
    // The search resumes behind the inserted keyword, so every occurrence is replaced and the new
    // text is not scanned again for the same flag.
    for (std::size_t at = text.find(flag); at != std::string::npos;
         at = text.find(flag, at + keyword.size())) {
      text.replace(at, flag.size(), keyword);
    }
  }
  return text;
}

// These words reach Python as the points source of a render; anything not listed reads as
// "effect".
const char* source_name(PointSource source) {
  switch (source) {
    case PointSource::kAsked:
      return "asked";
    case PointSource::kAutoRange:
      return "auto-range";
    case PointSource::kAsRendered:
      return "as-rendered";
    default:
      return "effect";
  }
}

// fn(y) for every row, the rows split in bands over up to `threads`
// threads (the pages of a frame-sized block fault in side by side).
void for_rows(int height, int threads, const std::function<void(int)>& fn) {
  // Fewer rows than this per band would not repay the cost of starting a thread.
  constexpr int kMinBandRows = 64;
  // 1080 rows on 8 threads give min(16, 8) = 8 bands; 100 rows give 1 and start no thread. The
  // inner max keeps the upper bound of clamp from falling below the lower one, which would be
  // undefined.
  const int bands = std::clamp(height / kMinBandRows, 1, std::max(1, threads));
  std::vector<std::thread> workers;
  auto band = [&](int b) {
    // A band ends by the same formula by which the next begins, so no row is skipped or done
    // twice: with 1080 rows in 7 bands the first covers 0 to 153 and the second starts at 154. The
    // product is 64-bit because height times band could overflow an int.
    const int end = static_cast<int>(std::int64_t{height} * (b + 1) / bands);
    for (int y = static_cast<int>(std::int64_t{height} * b / bands); y < end;
         ++y)
      fn(y);
  };
  // The calling thread does band 0 itself, so one thread fewer than there are bands is started.
  // `fn` runs for different rows at once and must not throw: an exception leaving a worker ends
  // the process.
  for (int b = 1; b < bands; ++b) workers.emplace_back(band, b);
  band(0);
  for (std::thread& t : workers) t.join();
}

// Pixels of four components of type T from alpha, red, green, blue order
// to red, green, blue, alpha (`forward`), or back.
template <typename T>
void reorder(const std::uint8_t* from, std::uint8_t* to, std::size_t pixels,
             bool forward) {
  // A rotation by one turns A R G B into R G B A, as out[0] = in[1] and out[3] = in[0]. A rotation
  // by three undoes it, as out[0] = in[3].
  const int shift = forward ? 1 : 3;
  for (std::size_t i = 0; i < pixels; ++i) {
    // Going through local copies with memcpy puts no alignment demand on the byte pointers.
    T in[4], out[4];
    std::memcpy(in, from + i * sizeof in, sizeof in);
    for (int c = 0; c < 4; ++c) out[c] = in[(c + shift) % 4];
    std::memcpy(to + i * sizeof out, out, sizeof out);
  }
}

// The depth only chooses how wide a component is; the values are moved and not rescaled.
void reorder_row(const std::uint8_t* from, std::uint8_t* to, int width,
                 int bits, bool forward) {
  const auto pixels = static_cast<std::size_t>(width);
  switch (bits) {
    case 8:
      return reorder<std::uint8_t>(from, to, pixels, forward);
    case 16:
      return reorder<std::uint16_t>(from, to, pixels, forward);
    default:
      return reorder<float>(from, to, pixels, forward);
  }
}

// The effect's components (alpha, red, green, blue) reordered to red,
// green, blue, alpha.
void copy_rgba(const RenderedImage& image, Rendered& out, int threads) {
  // The source is read through row(y), whatever its stride, and the result is written packed,
  // which is the layout pixel_array describes to numpy.
  out.width = image.width;
  out.height = image.height;
  out.bits = image.bits;
  out.grey = image.grey;
  out.rgba.allocate(image.row_bytes() * static_cast<std::size_t>(image.height));
  std::uint8_t* to = out.rgba.data();
  // Each row has its own range of the output, so the threads need no lock.
  for_rows(image.height, threads, [&](int y) {
    reorder_row(image.row(y), to + image.row_bytes() * y, image.width,
                image.bits, true);
  });
}

using FrameLoader = std::function<FrameInput(const FrameRequest&)>;

// The renders and writes running now, in every thread: each decodes and
// encodes on its share of the cores, as the frames of a sequence share
// them in the tool.
std::atomic<int> g_in_flight{0};

// Counts one running job for as long as it lives, so the count also falls when the job throws.
class InFlight {
 public:
  // The increment counts this job too, so the divisor is at least 1. On 16 cores the first job
  // gets 16, a second one 8 and a third 5. A share is fixed at the start: jobs already running
  // keep theirs. With more jobs than cores each still gets 1.
  InFlight() : share_(std::max(1, core_count() / ++g_in_flight)) {}
  ~InFlight() { --g_in_flight; }
  // A copy would lower the counter a second time when destroyed.
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;
  int share() const { return share_; }

 private:
  int share_;
};

// One frame rendered as `lumenrake render` renders it, into `out`'s pixels
// instead of a file.
Rendered render_frame(EffectSession& session, const FrameLoader& load,
                      const std::string& source, const RenderAsk& ask,
                      std::uint64_t memory_limit) {
  // The checks on the request come first, so a wrong keyword costs no decoding.
  const ChannelKind& kind = popup_kind(ask.channel);
  const EffectOptions options = effect_options(ask);
  if (ask.id_colours && !kind.is_id) {
    throw UsageError(
        "id_colours: colours object-id and material-id renders, "
        "not " +
        std::string(kind.name));
  }
  RenderPlan plan = RenderPlan::for_channel(options, kind, ask.bits);
  // Without tool_points the plan's own choice of points is dropped in favour of the effect's.
  // Points the caller gave and an asked-for auto range still count.
  if (!ask.tool_points && plan.points.source != PointSource::kAsked &&
      ask.auto_range.empty()) {
    plan.points.source = PointSource::kEffect;
  }
  Rendered out;
  const std::string lone =
      lone_point_warning(options, kind, session.as_rendered(plan.settings));
  if (!lone.empty()) out.warnings.push_back(lone);

  // Made after the checks and kept to the end of the function, so loading, rendering and copying
  // all run on the same share.
  const InFlight running;
  FrameRequest request = plan.request();
  request.memory_limit = memory_limit;
  request.decode_threads = running.share();
  // Besides the channels: the host's input and output worlds, and the
  // pixels handed to Python.
  const std::uint64_t ds = static_cast<std::uint64_t>(ask.downsample);
  // Bytes of one four-component pixel: 4, 8 or 16 for 8, 16 or 32 bits.
  const std::uint64_t world = 4u * static_cast<std::uint64_t>(ask.bits) / 8u;
  // Three buffers of the reduced size, spread over the full-size pixels and rounded up: at 32 bits
  // and downsample 3 that is (48 + 8) / 9 = 6 bytes. Rounding down would count nothing at strong
  // downsampling.
  request.other_bytes_per_pixel = (3 * world + ds * ds - 1) / (ds * ds);
  FrameInput frame = load(request);

  EffectSettings settings = plan.settings;
  out.warnings.insert(out.warnings.end(), frame.warnings.begin(),
                      frame.warnings.end());
  if (plan.ids_lost_at_8_bits(frame)) {
    out.warnings.push_back("--id-colours: " +
                           ids_above_a_byte_note(source, "--bits 16"));
  }
  const std::string ranged = plan.ranged_name(frame);
  const std::optional<ValueRange> range = plan.own_range(frame);
  // A pass without one finite value is a warning and not an error: the render goes on, and the
  // source is reported as "effect" below.
  if (plan.auto_range() && !range) {
    out.warnings.push_back("--auto-range: " + source +
                           " has no finite values in the " + ranged +
                           " pass; black and white points left as they are");
  }
  out.points_note = apply_points(plan.points, ranged, range, settings);
  out.points_source =
      plan.auto_range() && !range ? "effect" : source_name(plan.points.source);
  // The pass is missing though it was asked for, so the setting is taken out of the user's list
  // and the render goes on with a warning. This has to happen before render_into receives the
  // settings.
  if (ask.antialias && request.with_antialias &&
      !frame.find(LR_CHANNEL_DEPTH_AA)) {
    std::erase_if(settings.user_set, [](const auto& set) {
      return set.second == Setting::kAntiAlias;
    });
    out.warnings.push_back("--antialias: " + source +
                           " has no anti-aliased depth pass (map one with "
                           "--map dpaa=NAME)");
  }
  // Taken out here because the frame itself is moved into the render further down.
  const std::optional<ExrFacts> facts = std::move(frame.facts);
  // For a crop in its frame: the effect's output where there is no
  // channel, and the frame's size checked before the render.
  std::optional<RenderedImage> fill;
  // Without file facts there is no display window, and full_frame has no effect.
  if (ask.full_frame && facts) {
    // The rendered size is not known before the render, so 1 x 1 is passed for it; only the
    // display window matters for this check.
    const FrameSize size = display_size(facts->reduced(ask.downsample, 1, 1));
    // Counts two frame-sized images, the framed one and the copy for Python: 3840 x 2160 at 32
    // bits is 8294400 * 2 * 16 = 265420800 bytes.
    const std::uint64_t bytes = static_cast<std::uint64_t>(size.width) *
                                static_cast<std::uint64_t>(size.height) * 2 *
                                world;
    if (size.width > kMaxFrameSide || size.height > kMaxFrameSide ||
        bytes > memory_limit) {
      throw InputError("full_frame: the display window of " + source + " is " +
                       std::to_string(size.width) + " x " +
                       std::to_string(size.height) + ", which needs about " +
                       byte_size(bytes) + ", above the memory limit of " +
                       byte_size(memory_limit) + " (max_memory), or more " +
                       "than " + std::to_string(kMaxFrameSide) +
                       " pixels each way");
    }
    // Set only when both full_frame and facts are present, so the callback below can test `fill`
    // alone to know that a frame is wanted.
    fill = no_channel_output(session, settings);
  }
  const std::vector<GreyedOut> greyed = session.render_into(
      std::move(frame), settings, [&](const RenderedImage& image) {
        // Must precede plan.finish, whose callback reads and changes `out.facts`. The image's real
        // size goes in, so the data window can match the pixels when they are written later.
        if (facts)
          out.facts = facts->reduced(ask.downsample, image.width, image.height);
        plan.finish(image, [&](const RenderedImage& shown) {
          if (!fill || !out.facts) {
            copy_rgba(shown, out, running.share());
            return;
          }
          // All of the frame's pixels are the output's: its data window
          // becomes its display window.
          copy_rgba(in_display_window(shown, *fill, *out.facts), out,
                    running.share());
          out.facts->data_window = out.facts->display_window;
        });
      });
  session.take_spare_bytes();
  for (std::string& w : greyed_out_warnings(greyed))
    out.warnings.push_back(std::move(w));
  // Done once, when all warnings are gathered, so the code above can word them with the tool's
  // flags.
  for (std::string& warning : out.warnings) warning = in_keywords(warning);
  // Asks for the points that belong to the final settings, so Python sees the values in use even
  // when it gave none.
  const EffectSettings used = session.as_rendered(settings);
  out.black = used.black.value_or(0.0);
  out.white = used.white.value_or(0.0);
  return out;
}

SourceOptions source_options(const Source& source) {
  SourceOptions o;
  o.module = source.module;
  o.layer = source.layer;
  o.view = source.view;
  o.maps = source.maps;
  o.max_memory = source.max_memory;
  return o;
}

}  // namespace

// A path the caller names is the only candidate: if it is missing, the error is raised and no
// other place is tried. Otherwise the package's effect folder comes first, then the relative
// folder, then the build tree. The error_code overload makes an unreadable place count as absent.
std::string module_path(const std::string& requested) {
  std::error_code ec;
  if (!requested.empty()) {
    if (!fs::is_regular_file(requested, ec)) {
      throw MissingFileError("module " + requested + ": no such file");
    }
    return requested;
  }
  const fs::path here = package_dir();
  if (!here.empty()) {
    for (const fs::path& beside :
         {here / "effect" / LUMENRAKE_MODULE_FILE_NAME,
          here / LUMENRAKE_PYTHON_MODULE_RELDIR / LUMENRAKE_MODULE_FILE_NAME}) {
      // Normalised because effect_module tells modules apart by the text of this path.
      if (fs::is_regular_file(beside, ec)) return beside.lexically_normal();
    }
  }
  if (fs::is_regular_file(LUMENRAKE_BUILD_MODULE, ec))
    return LUMENRAKE_BUILD_MODULE;
  throw InputError(
      "no effect module found beside the package or in its build tree; give "
      "module=PATH");
}

void start() {
  // The EXR encoder's shared object, loaded by the first EXR write: beside
  // the effect module, in the package or installed with the tool.
  const fs::path here = package_dir();
  // An empty path must be skipped: joined with "effect" it would name a folder under the current
  // directory.
  if (!here.empty()) {
    add_exr_encoder_folder(here / "effect");
    add_exr_encoder_folder(here / LUMENRAKE_PYTHON_MODULE_RELDIR);
  }
  // OpenEXR's pool, on which write_exr compresses, as the tool sizes it.
  size_exr_write_pool(core_count());
}

const EffectModule& effect_module(const std::string& requested) {
  const std::string path = module_path(requested);
  // Kept for the process: sessions of objects Python frees late must still
  // find their module.
  static std::mutex mutex;
  // The map is never freed, and its entries are held by pointer, so a returned reference stays
  // valid while other modules are added and until the process ends.
  static auto* loaded =
      new std::map<std::string, std::unique_ptr<EffectModule>>;
  // Held during the load as well, so two threads asking for one path cannot load it twice.
  std::lock_guard lock(mutex);
  std::unique_ptr<EffectModule>& slot = (*loaded)[path];
  // If the constructor throws, the slot stays empty and the next call tries again.
  if (!slot) slot = std::make_unique<EffectModule>(path);
  return *slot;
}

WritableImage to_rendered_image(const std::uint8_t* rgba, int width, int height,
                                int bits, int components, int threads) {
  WritableImage out;
  RenderedImage& image = out.image;
  image.width = width;
  image.height = height;
  image.bits = bits;
  // Reads the width and depth, so they have to be set before this.
  const std::size_t row = image.row_bytes();
  out.pixels.allocate(row * static_cast<std::size_t>(height));
  // The image only points into `out.pixels`; the two must stay together, and the buffer must not
  // be allocated again after this.
  image.borrowed = out.pixels.data();
  image.borrowed_stride = static_cast<std::ptrdiff_t>(row);
  std::uint8_t* to = out.pixels.data();
  if (components == 4) {
    for_rows(height, threads, [&](int y) {
      reorder_row(rgba + row * y, to + row * y, width, bits, false);
    });
    return out;
  }
  // Opaque where the pixels have no alpha: the full value at the depth.
  std::uint8_t full[4] = {};
  // `full` gets the bytes of one opaque component; only as many as the depth needs are copied
  // below.
  if (bits == 8) {
    full[0] = 255;
  } else if (bits == 16) {
    const std::uint16_t v = 32768;
    std::memcpy(full, &v, sizeof v);
  } else {
    const float v = 1.0f;
    std::memcpy(full, &v, sizeof v);
  }
  const std::size_t c = image.component_size();
  // Input rows are packed with three components and output rows have four: at 16 bits and width
  // 100 that is 600 bytes against 800.
  const std::size_t from_row = 3 * c * static_cast<std::size_t>(width);
  for_rows(height, threads, [&](int y) {
    const std::uint8_t* from = rgba + from_row * y;
    std::uint8_t* into = to + row * y;
    // Alpha goes first, then the three colours in one copy, as their order is the same on both
    // sides.
    for (int x = 0; x < width; ++x, from += 3 * c, into += 4 * c) {
      std::memcpy(into, full, c);
      std::memcpy(into + c, from, 3 * c);
    }
  });
  return out;
}

// The options are parsed before the file is opened, so a bad one is reported without touching the
// file. The session is not made here but at the first render or probe.
OpenFile::OpenFile(const std::string& path, const Source& source)
    : path_(path), source_(source) {
  const SourceOptions options = source_options(source);
  mapping_options_ = mapping_options(options);
  memory_limit_ = memory_limit(options);
  file_ = open_single_file(path);
  mapped_ = map_passes(channel_set(file_->info()), mapping_options_, path);
  // The layer and windows of the first mapped pass, else of the file's
  // first channel.
  std::vector<std::string> names;
  if (!mapped_.mapped.empty()) {
    names = mapped_.mapped.front().sources;
  } else if (!file_->channel_names().empty()) {
    names = {file_->channel_names().front()};
  }
  // A file without channels leaves the layer and the facts at their defaults.
  if (!names.empty()) {
    layer_ = file_->layer_of(names);
    facts_ = file_->facts_of(names);
  }
  module_ = &effect_module(source.module);
}

OpenFile::~OpenFile() = default;

Rendered OpenFile::render(const RenderAsk& ask) {
  // Held for the whole render, since the session and the file reader are shared: calls on one
  // OpenFile take turns, while different files render side by side.
  std::lock_guard lock(mutex_);
  if (!session_) session_ = std::make_unique<EffectSession>(*module_);
  const FrameLoader load = [&](const FrameRequest& request) {
    return load_frame(*file_, mapping_options_, request);
  };
  return render_frame(*session_, load, path_, ask, memory_limit_);
}

OpenFile::Lines OpenFile::probe(int x, int y, const std::string& channel,
                                bool comp_window, bool bottom_left,
                                int downsample) {
  const ChannelKind& kind = popup_kind(channel);
  // Checked here as well because this path does not go through effect_options, and y is divided by
  // it below.
  if (downsample < 1 || downsample > 64) {
    throw UsageError("downsample " + std::to_string(downsample) +
                     ": not 1 to 64");
  }
  const MappedPass* pass = mapped_.find(kind);
  if (!pass) {
    throw InputError(path_ + ": no pass maps to " + std::string(kind.name) +
                     " (see lumenrake.open(...).channels)");
  }
  const ExrFile::Layer layer = file_->layer_of(pass->sources);
  // Composed before y is flipped, so messages quote the position the caller gave.
  const std::string at = std::to_string(x) + "," + std::to_string(y);
  // On a layer of 1080 rows, 0 becomes 1079. A y outside the layer stays outside after the flip,
  // so the bounds test that follows catches it.
  if (bottom_left) y = layer.height - 1 - y;
  if (x < 0 || y < 0 || x >= layer.width || y >= layer.height) {
    throw UsageError("at " + at + ": outside the " +
                     std::to_string(layer.width) + " x " +
                     std::to_string(layer.height) + " layer of " + path_);
  }
  if (x > kReadoutMax || y > kReadoutMax) {
    throw UsageError("at " + at + ": beyond the readout's range of 0 to " +
                     std::to_string(kReadoutMax) + " in each direction");
  }
  std::lock_guard lock(mutex_);
  if (!session_) session_ = std::make_unique<EffectSession>(*module_);
  EffectSettings settings;
  settings.downsample = downsample;
  settings.popup = kind.popup;
  FrameRequest request;
  request.shown = &kind;
  // Only the layer row the clicked chunk pixel comes from is decoded.
  request.only_row = y / downsample * downsample;
  request.memory_limit = memory_limit_;
  FrameInput frame = load_frame(*file_, mapping_options_, request);
  // Copied now, because the frame is moved into the session next.
  std::vector<std::string> warnings = frame.warnings;
  const Readout readout =
      session_->probe(std::move(frame), settings, x, y,
                      comp_window ? Window::kComp : Window::kLayer);
  for (std::string& w : greyed_out_warnings(readout.greyed))
    warnings.push_back(std::move(w));
  for (std::string& w : warnings) w = in_keywords(w);
  return {readout.first, readout.second, warnings};
}

std::vector<std::pair<int, std::string>> OpenFile::ids(
    const std::string& channel) const {
  const ChannelKind& kind = popup_kind(channel);
  if (!kind.is_id) {
    throw UsageError("channel " + channel +
                     ": IDs are object-id's and material-id's");
  }
  std::vector<std::pair<int, std::string>> out;
  const MappedPass* pass = mapped_.find(kind);
  // A pass without a name manifest, or no pass at all, gives an empty list and no error.
  if (!pass || !pass->crypto) return out;
  const auto& entries = pass->crypto->manifest->entries;
  // IDs count from 1 in manifest order: the entries "a" and "b" become 1 and 2.
  for (std::size_t i = 0; i < entries.size(); ++i)
    out.emplace_back(static_cast<int>(i + 1), entries[i].name);
  return out;
}

std::vector<float> OpenFile::value(int x, int y, const std::string& channel) {
  // Goes by find_channel_kind and not popup_kind, so the anti-aliased depth can be read here
  // though it cannot be shown.
  const ChannelKind* kind = find_channel_kind(channel);
  if (!kind) {
    throw UsageError("channel " + channel + ": not one of " +
                     std::string(popup_channel_names()) + ", dpaa");
  }
  const MappedPass* pass = mapped_.find(*kind);
  if (!pass) {
    throw InputError(path_ + ": no pass maps to " + std::string(kind->name) +
                     " (see lumenrake.open(...).channels)");
  }
  const ExrFile::Layer layer = file_->layer_of(pass->sources);
  if (x < 0 || y < 0 || x >= layer.width || y >= layer.height) {
    throw UsageError("at " + std::to_string(x) + "," + std::to_string(y) +
                     ": outside the " + std::to_string(layer.width) + " x " +
                     std::to_string(layer.height) + " layer of " + path_);
  }
  // One full row for each component. The targets below point into these vectors, so they must not
  // be resized before the read is done.
  std::vector<std::vector<float>> rows(pass->sources.size(),
                                       std::vector<float>(layer.width));
  std::vector<ExrTarget> targets;
  for (std::size_t i = 0; i < pass->sources.size(); ++i) {
    targets.push_back({pass->sources[i],
                       reinterpret_cast<std::uint8_t*>(rows[i].data()),
                       sizeof(float), sizeof(float) * layer.width});
  }
  // Only the read needs the lock; the tests above use what was fixed when the file was opened.
  std::lock_guard lock(mutex_);
  // Reads just row y at full resolution. The effect takes no part, so these are the file's values
  // and not rendered ones.
  file_->read(targets, y, 1);
  std::vector<float> out;
  for (const auto& row : rows) out.push_back(row[x]);
  return out;
}

Rendered render_planes(const std::vector<PlaneSet>& passes, int width,
                       int height, const RenderAsk& ask, const Source& given) {
  // A copy, because a map is added for each pass and the caller's source must stay as it was.
  Source source = given;
  const std::string name = "the arrays";
  // What the render holds besides the caller's arrays, checked before
  // anything is copied: the arrays as float planes, the shown channel (and
  // the anti-aliased depth) converted and copied by the host, the host's
  // worlds and the pixels handed back.
  const ChannelKind& shown = popup_kind(ask.channel);
  const std::uint64_t pixels =
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  std::uint64_t per_pixel = 0;
  // Kinds are not refused in this loop; an unknown one counts for its planes only and is reported
  // further down.
  for (const PlaneSet& set : passes) {
    per_pixel += sizeof(float) * set.planes.size();
    const ChannelKind* kind = find_channel_kind(set.kind);
    if (kind && (kind == &shown || (kind->channel_type == LR_CHANNEL_DEPTH_AA &&
                                    shown.channel_type == LR_CHANNEL_DEPTH)))
      per_pixel += 2 * static_cast<std::uint64_t>(element_bytes(*kind));
  }
  // Held to at least 1 because render_frame checks the keyword only later, and a 0 would divide by
  // zero here.
  const std::uint64_t ds =
      static_cast<std::uint64_t>(std::max(1, ask.downsample));
  const std::uint64_t world = 4u * static_cast<std::uint64_t>(ask.bits) / 8u;
  // One plane of the shown kind with 4-byte elements, 1000 x 1000 at 8 bits without downsampling:
  // 4 + 8 bytes for the channel and 12 for the worlds and pixels make 24000000 bytes.
  const std::uint64_t estimate =
      pixels * per_pixel + pixels * (3 * world + ds * ds - 1) / (ds * ds);
  const std::uint64_t limit = memory_limit(source_options(source));
  if (estimate > limit) {
    throw InputError(name + ": the job needs about " + byte_size(estimate) +
                     " for its " + std::to_string(width) + " x " +
                     std::to_string(height) +
                     " layer, above the memory limit of " + byte_size(limit) +
                     " (max_memory)");
  }
  // Each pass becomes planes named "<kind>.<component>", mapped by name.
  PassImage image;
  image.width = width;
  image.height = height;
  for (const PlaneSet& set : passes) {
    const ChannelKind* kind = find_channel_kind(set.kind);
    if (!kind) {
      throw UsageError("passes[\"" + set.kind + "\"]: not a channel kind (" +
                       std::string(popup_channel_names()) + ", dpaa)");
    }
    // Also stops a pass that arrived with no planes at all.
    if (static_cast<int>(set.planes.size()) != kind->components) {
      throw UsageError("passes[\"" + set.kind +
                       "\"]: " + std::to_string(kind->components) +
                       " components, not " + std::to_string(set.planes.size()));
    }
    // For a kind K with three components the text ends as "K=K.0,K.1,K.2", the form a caller's own
    // maps take.
    std::string map = std::string(kind->name) + "=";
    for (std::size_t c = 0; c < set.planes.size(); ++c) {
      const std::string plane =
          std::string(kind->name) + "." + std::to_string(c);
      image.channel_names.push_back(plane);
      // From here on the render works on this copy and no longer on the caller's memory.
      image.planes[plane].assign(
          set.planes[c], set.planes[c] + static_cast<std::size_t>(width) *
                                             static_cast<std::size_t>(height));
      map += (c ? "," : "") + plane;
    }
    source.maps.push_back(map);
  }
  // Must follow the loop, since the mapping is read from the maps added there.
  const SourceOptions options = source_options(source);
  const MappingOptions mapping = mapping_options(options);
  // Made for this call alone, so unlike OpenFile's it needs no lock.
  EffectSession session(effect_module(source.module));
  const FrameLoader load = [&](const FrameRequest& request) {
    return frame_from_passes(image, name, mapping, request);
  };
  return render_frame(session, load, name, ask, memory_limit(options));
}

void write_pixels(const std::string& path, const std::string& expected,
                  const std::uint8_t* rgba, int width, int height, int bits,
                  int components, const ExrFacts* facts, bool grey) {
  const auto format = format_for_path(path);
  // Anything other than "png" counts as EXR.
  const ImageFormat want =
      expected == "png" ? ImageFormat::kPng : ImageFormat::kExr;
  if (format != want) {
    throw UsageError(path + ": the file name must end in ." + expected);
  }
  if (want == ImageFormat::kPng && bits == 32) {
    throw UsageError(path +
                     ": PNG holds 8 or 16 bits; write float32 pixels to an "
                     ".exr");
  }
  // Both checks precede the conversion, so a target that cannot be written fails before the pixel
  // buffer is allocated.
  check_writable_target(path);
  check_format_limits(path, width, height);
  const InFlight running;
  const WritableImage image =
      to_rendered_image(rgba, width, height, bits, components, running.share());
  if (want == ImageFormat::kPng) {
    write_png(path, image.image, running.share());
    return;
  }
  ExrForm form;
  // The windows are kept only while they still fit the pixels; max is inclusive, so 100 to 199 is
  // 100 wide. An array cropped or resized in Python is written without the facts.
  if (facts &&
      facts->data_window.max_x - facts->data_window.min_x + 1 == width &&
      facts->data_window.max_y - facts->data_window.min_y + 1 == height) {
    form.facts = facts;
  }
  form.grey = grey;
  write_exr(path, image.image, form);
}

Rendered contact_sheet(const std::string& path, const std::string& auto_range,
                       bool id_colours, const Source& source) {
  // The sheet command writes its PNG into a folder of this call's own, and
  // the PNG is read back: the same sheet, byte for byte, as the tool's.
  std::string folder =
      (fs::temp_directory_path() / "lumenrake-sheet-XXXXXX").string();
  // mkdtemp writes the real name over the X's in this string's own buffer, so `folder` is the true
  // path only after the call.
  if (!mkdtemp(folder.data())) {
    throw InputError("cannot make a temporary folder for the sheet (" +
                     std::string(std::strerror(errno)) + ")");
  }
  // Removes the folder on every way out, thrown errors included. It is declared only after the
  // folder exists, and it swallows removal errors because a destructor must not throw.
  struct Remove {
    std::string folder;
    ~Remove() {
      std::error_code ec;
      fs::remove_all(folder, ec);
    }
  } remove{folder};
  SheetOptions options;
  options.input = path;
  options.output = folder + "/sheet.png";
  options.auto_range = auto_range;
  options.id_colours = id_colours;
  options.quiet = true;
  options.source = source_options(source);
  // Resolved here so the sheet finds its module by the same search as the other renders, the
  // packaged one included.
  options.source.module = module_path(source.module);
  run_sheet(options);

  // libpng's simplified reader needs the struct zeroed and its version set before the first call.
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, options.output.c_str())) {
    throw InputError("cannot read the sheet back: " + std::string(png.message));
  }
  // Set between the two read calls: PNG_IMAGE_SIZE below depends on it, and libpng converts to it,
  // so the result has four 8-bit components whatever the file holds.
  png.format = PNG_FORMAT_RGBA;
  Rendered out;
  out.width = static_cast<int>(png.width);
  out.height = static_cast<int>(png.height);
  out.bits = 8;
  out.rgba.allocate(PNG_IMAGE_SIZE(png));
  // A row stride of 0 asks for packed rows, as pixel_array expects.
  if (!png_image_finish_read(&png, nullptr, out.rgba.data(), 0, nullptr)) {
    png_image_free(&png);
    throw InputError("cannot read the sheet back: " + std::string(png.message));
  }
  out.points_source = "effect";
  return out;
}

}  // namespace lumenrake::python
