/*
 * Turns a fuzzer's bytes into the state of a simulated host: project, channel chunks, parameters,
 * translated texts, failures, view and pixel worlds. Every choice draws from the one provider in_,
 * so a byte's meaning depends on the draws before it, and adding or moving a draw changes what
 * stored inputs decode to. The project is decoded before the parameters, because it leaves in
 * popup_ the choice that fits its first channel. Targets run commands on the host in between and
 * call require_clean, which aborts on any violation the host reports.
 */
#include "scene.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "sim/project.h"

namespace lumenrake::fuzz {

// Channels as the effect reads them: the popup value that chooses each,
// its data type and the components of an element.
struct KnownChannel {
  std::uint32_t channel_type;
  std::uint32_t data_type;
  // The least number of components a chunk for this channel gets; chunk may add one more.
  std::int32_t components;
  // Copied to popup_, where 0 means that no readable channel was made, so every value here has to
  // be non-zero.
  std::int32_t popup;
};

namespace {

using sim::FaultMode;

const std::vector<std::uint32_t> kChannelTypes = {
    LR_CHANNEL_DEPTH,      LR_CHANNEL_DEPTH_AA,  LR_CHANNEL_OBJECT_ID,
    LR_CHANNEL_TEXTURE_UV, LR_CHANNEL_NORMALS,   LR_CHANNEL_COVERAGE,
    LR_CHANNEL_BACKGROUND, LR_CHANNEL_UNCLAMPED, LR_CHANNEL_MATERIAL_ID};
const std::vector<std::uint32_t> kDataTypes = {LR_DATA_FLOAT32, LR_DATA_UINT16,
                                               LR_DATA_UINT8};

// Both depth channels share one popup value, so the popup alone does not tell which of the two a
// project holds.
const KnownChannel kKnownChannels[] = {
    {LR_CHANNEL_DEPTH, LR_DATA_FLOAT32, 1, LR_POPUP_DEPTH},
    {LR_CHANNEL_DEPTH_AA, LR_DATA_FLOAT32, 1, LR_POPUP_DEPTH},
    {LR_CHANNEL_OBJECT_ID, LR_DATA_UINT16, 1, LR_POPUP_OBJECT_ID},
    {LR_CHANNEL_TEXTURE_UV, LR_DATA_FLOAT32, 2, LR_POPUP_TEXTURE_UV},
    {LR_CHANNEL_NORMALS, LR_DATA_FLOAT32, 3, LR_POPUP_NORMALS},
    {LR_CHANNEL_COVERAGE, LR_DATA_FLOAT32, 1, LR_POPUP_COVERAGE},
    {LR_CHANNEL_BACKGROUND, LR_DATA_UINT8, 3, LR_POPUP_BACKGROUND},
    {LR_CHANNEL_UNCLAMPED, LR_DATA_UINT8, 4, LR_POPUP_UNCLAMPED},
    {LR_CHANNEL_MATERIAL_ID, LR_DATA_UINT8, 1, LR_POPUP_MATERIAL_ID},
};

// The host calls a fault may hit, and whether a fault may also answer
// with a null out value or do the work and give a code. Calls that lend
// something (a parameter, a chunk, a checkout for smart render) fail with a
// plain code only: a host that lends while saying it failed, or says it
// succeeded while lending nothing, leaves the effect no sound choice.
struct FaultKey {
  // Names the host call to fail. The form with a colon narrows acquire_suite to one suite, and
  // works by joining string literals, so the suite names must be literal macros.
  const char* key;
  bool null_out;
  bool code_and_out;
};
const FaultKey kFaultKeys[] = {
    {"dictionary_register", true, true},
    {"dictionary_lookup", true, false},
    {"dictionary_release", false, true},
    {"new_handle", true, false},
    {"dispose_handle", false, false},
    {"format", false, false},
    {"copy", false, false},
    {"add_param", false, true},
    {"register_ui", false, true},
    {"checkout_param", false, false},
    {"checkin_param", false, true},
    {"fill", false, true},
    {"absolute", true, true},
    {"acquire_suite", true, true},
    {"acquire_suite:" LR_CHANNEL_SUITE, true, true},
    {"acquire_suite:" LR_ADV_APP_SUITE, true, true},
    {"acquire_suite:" LR_PARAM_UTILS_SUITE, true, true},
    {"acquire_suite:" LR_INTERFACE_SUITE, true, true},
    {"acquire_suite:" LR_LAYER_SUITE, true, true},
    {"acquire_suite:" LR_ITEM_SUITE, true, true},
    {"acquire_suite:" LR_PROJ_SUITE, true, true},
    {"release_suite", false, true},
    {"update_param_ui", false, true},
    {"get_effect_layer", false, true},
    {"get_layer_source_item", true, true},
    {"get_item_kind", true, true},
    {"get_project", true, true},
    {"get_project_depth", true, true},
    {"channel_count", true, true},
    {"channel_find", true, true},
    {"channel_checkout", false, false},
    {"channel_checkin", false, true},
    {"checkout_layer", false, true},
    {"checkout_layer_pixels", true, true},
    {"checkout_output", true, true},
    {"window_to_source", true, true},
    {"comp_to_layer", true, true},
    {"info_draw_text", true, true},
};

// Pieces of translated texts: conversions the effect expects and ones it
// must refuse, widths that would make a text huge, marks the host expands,
// broken and whole UTF-8 sequences.
const char* const kTextPieces[] = {
    "%d",
    "%ld",
    "%.2f",
    "%.1f",
    "%f",
    "%s",
    "%n",
    "%p",
    "%%",
    "%",
    "%*d",
    "%.*f",
    "%999999999d",
    "%lld",
    "%Lf",
    "%hd",
    "%i",
    "%-+ #0'8.3f",
    "%2147483648d",
    "%.9999f",
    "%c",
    "%x",
    "%u",
    "#{cr}",
    "{{*CopyYear*}}",
    "\xC3\xA9",
    "\xF0\x9F\x98\x80",
    "\xE2\x82",
    "\xC3",
    " ",
    "Depth",
    "|",
};

}  // namespace

// One module serves every input of the process. The targets call this from their initializer, so
// loading happens before the first input.
const sim::Module& module() {
  static const sim::Module loaded;
  return loaded;
}

// Prints every violation before aborting, so one run shows them all; the second argument says
// which step had just ended.
void require_clean(sim::Host& host, const char* after) {
  const std::vector<std::string> violations = host.check();
  if (violations.empty()) return;
  std::fprintf(stderr, "host violations after %s:\n", after);
  for (const auto& v : violations) std::fprintf(stderr, "  %s\n", v.c_str());
  std::abort();
}

// Copies the pixels alone, row by row from row 0, and leaves out the padding, so two copies
// compare equal whatever lies between the rows. With 5 pixels of 4 bytes and row_bytes of -28,
// each row gives 20 bytes and the next starts 28 bytes lower.
std::vector<std::uint8_t> pixel_bytes(const sim::PixelWorld& world) {
  std::vector<std::uint8_t> bytes;
  const lr_world* w = world.world();
  const std::size_t row = std::size_t(w->width) * world.pixel_bytes();
  for (std::int32_t y = 0; y < w->height; ++y) {
    // The product is taken in 64 bits, so a tall world cannot overflow it, and a negative
    // row_bytes steps backwards through memory.
    const auto* p = static_cast<const std::uint8_t*>(w->data) +
                    std::int64_t(y) * w->row_bytes;
    bytes.insert(bytes.end(), p, p + row);
  }
  return bytes;
}

// The range is a preference, not a promise: five draws in eight stay within it, the rest may be
// any 32-bit value. A used-up input draws case 0 and then the lowest integer.
std::int32_t SceneDecoder::edgy_int(std::int32_t lo, std::int32_t hi) {
  switch (in_.ConsumeIntegralInRange(0, 7)) {
    case 0:
      return in_.ConsumeIntegral<std::int32_t>();
    case 1:
      return std::numeric_limits<std::int32_t>::min();
    case 2:
      return std::numeric_limits<std::int32_t>::max();
    default:
      return small_int(lo, hi);
  }
}

// Ten of the thirteen draws give an extreme or arbitrary value and three an ordinary one. A
// used-up input gives NaN.
double SceneDecoder::edgy_double() {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  switch (in_.ConsumeIntegralInRange(0, 12)) {
    case 0:
      return std::numeric_limits<double>::quiet_NaN();
    case 1:
      return kInf;
    case 2:
      return -kInf;
    case 3:
      return 1e7;
    case 4:
      return -1e7;
    case 5:
      return 1e300;
    case 6:
      return -1e300;
    case 7:
      return std::numeric_limits<double>::denorm_min();
    case 8:
      // About 5.1e38: finite as a double, but too large for a float, so it tests narrowing.
      return double(std::numeric_limits<float>::max()) * 1.5;
    case 9:
      // Covers the finite doubles only, which is why NaN and the infinities have cases of their
      // own.
      return in_.ConsumeFloatingPoint<double>();
    default:
      return in_.ConsumeFloatingPointInRange<double>(-300.0, 300.0);
  }
}

// The range runs one past the list, and that extra draw means any 32 bits: with three known
// values, 0 to 2 choose one and 3 leaves the list. An empty list always gives an arbitrary value.
std::uint32_t SceneDecoder::fourcc(const std::vector<std::uint32_t>& known) {
  const std::size_t pick =
      in_.ConsumeIntegralInRange<std::size_t>(0, known.size());
  return pick < known.size() ? known[pick]
                             : in_.ConsumeIntegral<std::uint32_t>();
}

// With a known channel the type fits and the sizes are positive; without one, sizes and dimension
// may be zero or negative. The row layout and the null data flag are drawn the same way for both,
// so even a known channel can come with odd rows.
sim::ChannelChunk SceneDecoder::chunk(const KnownChannel* known) {
  sim::ChannelChunk c;
  if (known != nullptr) {
    c.data_type = known->data_type;
    c.width = small_int(1, 24);
    c.height = small_int(1, 24);
    // Sometimes one component more than the channel has, so a reader must step by the chunk's
    // dimension and not by its own count.
    c.dimension = known->components + small_int(0, 1);
  } else {
    c.data_type = fourcc(kDataTypes);
    c.width = small_int(-2, 24);
    c.height = small_int(-2, 24);
    c.dimension = small_int(-1, 6);
  }
  const std::int64_t packed = c.packed_row_length();
  switch (in_.ConsumeIntegralInRange(0, 4)) {
    case 0:
      break;  // packed rows
    case 1:
      // With a packed length of 120 and a draw of 8, rows start 128 bytes apart.
      c.row_bytes = std::int32_t(packed + small_int(0, 64));
      break;
    case 2:  // bottom-up
      c.row_bytes = -std::int32_t(packed + small_int(0, 64));
      break;
    case 3:  // rows that overlap, down to a single row repeated
      c.row_bytes = small_int(-std::int32_t(packed), std::int32_t(packed));
      break;
    default:
      c.row_bytes = small_int(-256, 256);
  }
  c.data_null = in_.ConsumeIntegralInRange(0, 15) == 0;
  // A negative height counts as no rows; cast directly to an unsigned size it would ask for a huge
  // number of bytes.
  const std::size_t rows = std::size_t(c.height > 0 ? c.height : 0);
  // The request is for packed rows whatever stride was drawn, and ConsumeBytes returns only what
  // is left, so the data may be shorter than asked.
  c.bytes = in_.ConsumeBytes<std::uint8_t>(std::size_t(packed) * rows);
  return c;
}

void SceneDecoder::project(sim::Host& host) {
  sim::Project& p = host.project();
  p.layer_width = edgy_int(0, 40);
  p.layer_height = edgy_int(0, 40);
  p.origin_x = edgy_int(-8, 24);
  p.origin_y = edgy_int(-8, 24);
  // A denominator may be 0, and a negative draw wraps: the lowest integer becomes 2147483648.
  p.downsample_x = {edgy_int(-2, 4), std::uint32_t(edgy_int(0, 4))};
  p.downsample_y = {edgy_int(-2, 4), std::uint32_t(edgy_int(0, 4))};
  p.current_time = small_int(-2, 2);
  p.time_step = small_int(-1, 2);
  p.time_scale = std::uint32_t(small_int(0, 30));
  if (in_.ConsumeBool()) {
    p.source_item_kind = std::int16_t(small_int(-1, 5));
  }
  p.project_present = in_.ConsumeIntegralInRange(0, 7) != 0;
  p.project_depth = in_.ConsumeIntegral<std::uint8_t>();
  p.input_world_present = in_.ConsumeIntegralInRange(0, 7) != 0;

  // Mostly the first channel is one the effect can read, and the popup
  // will mostly choose it; the rest is anything.
  const int channels = small_int(0, 3);
  for (int i = 0; i < channels; ++i) {
    sim::AuxChannel c;
    const KnownChannel* known = nullptr;
    if (i == 0 && in_.ConsumeIntegralInRange(0, 3) != 0) {
      known = &kKnownChannels[in_.ConsumeIntegralInRange<std::size_t>(
          0, std::size(kKnownChannels) - 1)];
      // Only the first channel can set this, so the remembered choice always belongs to it.
      popup_ = known->popup;
      c.channel_type = known->channel_type;
      c.data_type = known->data_type;
      // The channel states the exact component count, while its chunk may carry one more.
      c.dimension = known->components;
    } else {
      // Type, data type and dimension are drawn apart from each other, and the chunk draws its own
      // again, so they may all disagree.
      c.channel_type = fourcc(kChannelTypes);
      c.data_type = fourcc(kDataTypes);
      c.dimension = small_int(-1, 6);
    }
    // Now and then no chunk for any time: checkout fails.
    if (in_.ConsumeIntegralInRange(0, 7) != 0) c.default_chunk = chunk(known);
    p.channels.push_back(std::move(c));
  }
}

// Needs the parameters declared, and project called first if the popup is to fit the channel:
// popup_ is then used in three draws of four, and any choice otherwise.
void SceneDecoder::parameters(sim::Host& host) {
  const bool readable = popup_ != 0 && in_.ConsumeIntegralInRange(0, 3) != 0;
  host.set_param(LR_PARAM_CHANNEL, readable ? popup_ : edgy_int(0, 9));
  // The two points are independent, so black may lie above white, equal it or be NaN.
  host.set_param(LR_PARAM_BLACK_POINT, edgy_double());
  host.set_param(LR_PARAM_WHITE_POINT, edgy_double());
  for (std::int32_t box :
       {LR_PARAM_ANTI_ALIAS, LR_PARAM_CLAMP_OUTPUT, LR_PARAM_INVERT}) {
    host.set_param(box, edgy_int(0, 1));
  }
  if (in_.ConsumeBool()) {
    // The flag is only added: a later call that draws false does not clear it here.
    host.param_record(LR_PARAM_ANTI_ALIAS).ui_flags |= LR_UI_FLAG_DISABLED;
  }
}

// The same index may be drawn twice, and no pieces at all makes an empty text. At most, ten pieces
// of 24 bytes repeated 300 times give 72,000 bytes.
void SceneDecoder::translations(sim::Host& host) {
  const int count = small_int(0, 4);
  for (int i = 0; i < count; ++i) {
    const int index = small_int(0, 22);
    std::string text;
    const int pieces = small_int(0, 10);
    for (int k = 0; k < pieces; ++k) {
      // The draw one past the table stands for random bytes instead of a listed piece.
      const std::size_t pick =
          in_.ConsumeIntegralInRange<std::size_t>(0, std::size(kTextPieces));
      const std::string piece = pick < std::size(kTextPieces)
                                    ? kTextPieces[pick]
                                    : in_.ConsumeRandomLengthString(24);
      // Repeated, so a text can run far past every buffer.
      const int times = in_.ConsumeBool() ? 1 : small_int(1, 300);
      for (int t = 0; t < times; ++t) text += piece;
    }
    host.translate(index, std::move(text));
  }
}

void SceneDecoder::faults(sim::Host& host) {
  const int count = small_int(0, 3);
  for (int i = 0; i < count; ++i) {
    const FaultKey& f = kFaultKeys[in_.ConsumeIntegralInRange<std::size_t>(
        0, std::size(kFaultKeys) - 1)];
    // A mode that the key's flags do not allow falls back to this one, so a draw is never wasted.
    FaultMode mode = FaultMode::Code;
    switch (in_.ConsumeIntegralInRange(0, 2)) {
      case 1:
        if (f.null_out) mode = FaultMode::NullOut;
        break;
      case 2:
        if (f.code_and_out) mode = FaultMode::CodeAndOut;
        break;
      default:
        break;
    }
    // A plain failure gives a non-zero code; code 0 comes only with a null
    // out value (a success with nothing in hand) or with the work done.
    const lr_err codes[] = {
        1, 4, 13, 77, 514, 516, -1, std::numeric_limits<std::int32_t>::min(),
        0};
    // Of the nine codes the last is 0. For a plain failure the limit is 8, so picks 0 to 7 take a
    // non-zero code and 8 draws any; for the other modes the limit is 9, which lets pick 8 give 0.
    const std::size_t last =
        std::size(codes) - (mode == FaultMode::Code ? 1 : 0);
    const std::size_t pick = in_.ConsumeIntegralInRange<std::size_t>(0, last);
    lr_err code = pick < last ? codes[pick] : in_.ConsumeIntegral<lr_err>();
    // The arbitrary draw can itself be 0, which would turn a plain failure into a success that did
    // nothing.
    if (mode == FaultMode::Code && code == LR_ERR_NONE) code = 77;
    const int nth = small_int(1, 6);
    if (in_.ConsumeBool()) {
      host.faults().fail(f.key, nth, code, mode);
    } else {
      host.faults().fail_from(f.key, nth, code, mode);
    }
  }
}

// The host makes the world and the caller gives it back with release_world. Width or height may be
// 0, and each call draws its own size, so an input and an output need not match.
sim::PixelWorld& SceneDecoder::world(sim::Host& host, int depth,
                                     const char* label) {
  sim::WorldLayout layout;
  layout.row_padding = in_.ConsumeBool() ? 0 : small_int(0, 24);
  layout.bottom_up = in_.ConsumeBool();
  sim::PixelWorld& w =
      host.new_world(depth, small_int(0, 24), small_int(0, 24), layout, label);
  w.fill_marker();
  return w;
}

void SceneDecoder::view(sim::Host& host) {
  sim::Project& p = host.project();
  // A zoom of 0 is the host's own fault, which its checks report.
  constexpr double kZooms[] = {1.0, 0.5, 2.0, 3.0, -1.0, 1e-6, 1e9};
  p.view.zoom =
      kZooms[in_.ConsumeIntegralInRange<std::size_t>(0, std::size(kZooms) - 1)];
  // Mostly none, so that clicks land on the chunk; now and then anything.
  auto offset = [this] { return in_.ConsumeBool() ? 0.0 : edgy_double(); };
  // Each of the four values has its own draw, so a scene can be shifted along one axis alone.
  p.view.offset_x = offset();
  p.view.offset_y = offset();
  p.layer_position.x = offset();
  p.layer_position.y = offset();
}

// Runs both setup commands before any failure is armed here, so they can be expected to succeed.
// False means the effect did not declare all its parameters; none are then set, and the targets
// end the run.
bool SceneDecoder::apply_effect(sim::Host& host) {
  host.global_setup();
  require_clean(host, "global setup");
  host.params_setup();
  require_clean(host, "parameter setup");
  if (host.param_count() != LR_PARAM_COUNT) return false;
  parameters(host);
  // Armed last, so the counted calls are those of the commands the target sends next.
  faults(host);
  return true;
}

}  // namespace lumenrake::fuzz
