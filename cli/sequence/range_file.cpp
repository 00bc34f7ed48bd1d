/*
 * Converts a shot's shared range to and from its JSON file and checks that a file suits the render
 * that asks for it. Writing goes from range_file_of through range_json to write_range_file;
 * reading checks the text, then the schema and kind, and only then the fields. A file that cannot
 * be used raises InputError, while a sound file for another channel or depth mode raises
 * UsageError from check_range_file_fits. Reading knows nothing of the render, so that check is a
 * separate call to make before the points are applied. The two points are present together or
 * absent together throughout.
 */
#include "sequence/range_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "diagnostics/errors.h"
#include "imageio/atomic_output.h"
#include "lumenrake_host.h"
#include "sequence/point_words.h"
#include "session/black_white_points.h"

namespace lumenrake::cli {

namespace {

Json frame_numbers(const std::vector<int>& frames) {
  Json out = Json::array();
  for (int f : frames) out.push(f);
  return out;
}

// Marked noreturn because callers go on to dereference what they have just tested, as read_channel
// does with `channel`.
[[noreturn]] void not_a_range_file(const std::string& path,
                                   const std::string& why) {
  throw InputError(path + ": not a range file of lumenrake range: " + why);
}

// An int member of an array, or none.
std::optional<int> whole_number(const Json& value) {
  if (!value.is_number()) return std::nullopt;
  const double v = value.as_number();
  // The bounds come before the cast, because converting a double outside int's range is undefined;
  // the negated test also turns away NaN. 3.0 passes as 3, 3.5 gives none.
  if (!(v >= -2147483648.0 && v <= 2147483647.0) || std::floor(v) != v)
    return std::nullopt;
  return static_cast<int>(v);
}

}  // namespace

RangeFile range_file_of(const SharedRange& shot, const std::string& input,
                        const RenderPlan& plan) {
  RangeFile file;
  file.input = input;
  file.channel = std::string(plan.kind->name);
  // The option matters for depth alone, so any other channel records false even when it was given.
  // check_range_file_fits masks the render's option in the same way, which lets the two compare
  // equal.
  file.antialias =
      plan.kind->channel_type == LR_CHANNEL_DEPTH && plan.effect.antialias;
  file.clip_percent = plan.points.clip_percent;
  // Without a range both points stay empty, and the file then says null for each.
  if (shot.range) {
    // As a render applies a range (point_words.cpp): the float ends as
    // doubles, held to the effect's range.
    file.black = limited_point(shot.range->low);
    file.white = limited_point(shot.range->high);
  }
  file.frames_ranged = shot.frames;
  file.left_out = shot.left_out;
  return file;
}

Json range_json(const RangeFile& file) {
  Json left_out = Json::array();
  for (const FrameLeftOut& f : file.left_out) {
    left_out.push(Json::object()
                      .set("frame", f.frame)
                      .set("input", f.input)
                      .set("reason", f.reason));
  }
  Json out = Json::object();
  // An absent point is written as null, not left out: read_points refuses a file that lacks either
  // key.
  out.set("schema", kJsonSchema)
      .set("kind", "range")
      .set("input", file.input)
      .set("channel", file.channel)
      .set("antialias", file.antialias)
      .set("auto_range_percent", file.clip_percent)
      .set("black", file.black ? Json(*file.black) : Json())
      .set("white", file.white ? Json(*file.white) : Json())
      .set("frames_ranged", frame_numbers(file.frames_ranged))
      .set("frames_left_out", std::move(left_out));
  return out;
}

void write_range_file(const std::string& path, const RangeFile& file) {
  // The text goes to a temporary path first. A failed write throws before commit, so a partial
  // file is never committed under `path`.
  AtomicOutput output(path);
  const std::string text = range_json(file).text();
  {
    std::ofstream out(output.temp_path(), std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes what is still buffered, so an error that shows only then, such as a full
    // disk, is caught by the test below.
    out.close();
    if (!out) {
      throw InputError(
          path + ": cannot write the range file: " + std::strerror(errno));
    }
  }
  output.commit();
}

namespace {

// The file's text, refused when far larger than a range file.
std::string range_file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw InputError(path +
                     ": cannot open the range file: " + std::strerror(errno));
  }
  std::string text;
  char buffer[65536];
  // The last block is usually short: read then fails, but gcount still tells how many bytes came.
  // A file of 70000 bytes gives 65536, then 4464, then 0, which ends the loop.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
    // Tested after each block, so an oversized file is dropped at most one block past the limit
    // instead of being read whole.
    if (text.size() > kMaxJsonText) not_a_range_file(path, "far too large");
  }
  // Reaching the end also sets the stream's fail bit, so only bad() tells a real read error from a
  // normal end.
  if (in.bad()) throw InputError(path + ": cannot read the range file");
  return text;
}

// The text as JSON: an object of this schema and of kind "range".
Json range_file_json(const std::string& path, const std::string& text) {
  Json json;
  try {
    json = parse_json(text);
  } catch (const JsonError& e) {
    not_a_range_file(path, e.what());
  }
  // Comes before the lookups below, which expect an object's members.
  if (!json.is_object()) not_a_range_file(path, "not a JSON object");
  const Json* schema = json.find("schema");
  if (!schema || !schema->is_number())
    not_a_range_file(path, "no \"schema\" number");
  // Settled before the other keys are read, since a different schema could give them another
  // meaning.
  if (schema->as_number() != kJsonSchema) {
    not_a_range_file(path, "schema " + point_number(schema->as_number()) +
                               "; this lumenrake reads schema 1");
  }
  const Json* kind = json.find("kind");
  if (!kind || !kind->is_string() || kind->as_string() != "range")
    not_a_range_file(path, "its \"kind\" is not \"range\"");
  return json;
}

// The channel and how it was ranged: with the anti-aliased depth or not,
// the share left out at each end.
void read_channel(const Json& json, const std::string& path, RangeFile& file) {
  const Json* channel = json.find("channel");
  if (!channel || !channel->is_string())
    not_a_range_file(path, "no \"channel\" name");
  const ChannelKind* k = find_channel_kind(channel->as_string());
  // A channel that is known but has no popup entry is refused too, the same rule that
  // render_plan.cpp applies to -c.
  if (!k || k->popup == 0) {
    not_a_range_file(path, "\"channel\" is not one of " +
                               std::string(popup_channel_names()));
  }
  // Stores the name from the channel table, which is what check_range_file_fits compares with.
  file.channel = std::string(k->name);
  if (const Json* input = json.find("input"); input && input->is_string())
    file.input = input->as_string();
  // A missing flag counts as false, but one of the wrong type is refused, because the fit with a
  // render depends on it.
  if (const Json* aa = json.find("antialias"); aa) {
    if (!aa->is_bool())
      not_a_range_file(path, "\"antialias\" is not true or false");
    file.antialias = aa->as_bool();
  }
  // Optional: when it is missing or not a number the share stays 0, which range_file_line words as
  // the smallest and largest value.
  if (const Json* clip = json.find("auto_range_percent");
      clip && clip->is_number()) {
    file.clip_percent = clip->as_number();
  }
}

// "black" and "white": both valid points, or both null.
void read_points(const Json& json, const std::string& path, RangeFile& file) {
  // Null is a valid answer, that no range was found, while a missing key makes the file invalid.
  // The limit itself is allowed, and the negated comparison refuses NaN.
  auto point = [&](const char* name) -> std::optional<double> {
    const Json* v = json.find(name);
    if (!v) not_a_range_file(path, std::string("no \"") + name + "\"");
    if (v->is_null()) return std::nullopt;
    if (!v->is_number() || !(std::abs(v->as_number()) <= kPointLimit)) {
      not_a_range_file(path, std::string("\"") + name +
                                 "\" is not a number from -1e7 to 1e7 or null");
    }
    return v->as_number();
  };
  file.black = point("black");
  file.white = point("white");
  // Later code relies on this pairing: range_file_line tests only black before it reads white.
  if (file.black.has_value() != file.white.has_value())
    not_a_range_file(
        path, "\"black\" and \"white\" must both be numbers or both null");
}

// The frames ranged and those left out, where the file lists them.
void read_frames(const Json& json, const std::string& path, RangeFile& file) {
  // A missing list, or a value that is not an array, is passed over, but one bad entry inside a
  // list refuses the whole file.
  if (const Json* ranged = json.find("frames_ranged");
      ranged && ranged->is_array()) {
    for (const Json& f : ranged->as_array()) {
      const std::optional<int> frame = whole_number(f);
      if (!frame) not_a_range_file(path, "\"frames_ranged\" holds a non-frame");
      file.frames_ranged.push_back(*frame);
    }
  }
  const Json* left = json.find("frames_left_out");
  if (!left || !left->is_array()) return;
  for (const Json& f : left->as_array()) {
    const Json* frame = f.find("frame");
    // An entry without a frame number and one whose number is not whole both end up as none and
    // are refused together.
    const std::optional<int> number =
        frame ? whole_number(*frame) : std::nullopt;
    if (!number)
      not_a_range_file(path, "\"frames_left_out\" holds a non-frame");
    FrameLeftOut out;
    out.frame = *number;
    // The input and the reason are optional and stay empty when they are missing or not strings.
    if (const Json* i = f.find("input"); i && i->is_string())
      out.input = i->as_string();
    if (const Json* r = f.find("reason"); r && r->is_string())
      out.reason = r->as_string();
    file.left_out.push_back(std::move(out));
  }
}

}  // namespace

RangeFile read_range_file(const std::string& path) {
  // The reading steps all throw on bad content, so a caller gets a complete RangeFile or none.
  const Json json = range_file_json(path, range_file_text(path));
  RangeFile file;
  read_channel(json, path, file);
  read_points(json, path, file);
  read_frames(json, path, file);
  return file;
}

void check_range_file_fits(const RangeFile& file, const std::string& path,
                           const ChannelKind& kind, bool antialias) {
  if (file.channel != kind.name) {
    throw UsageError("--range-from " + path + ": holds the points of " +
                     file.channel + ", not " + std::string(kind.name));
  }
  // For channels other than depth the render's --antialias is ignored, so it does not make a
  // colour render clash with a file that says false. For depth the two must agree, since the
  // points come from different passes.
  const bool aa = kind.channel_type == LR_CHANNEL_DEPTH && antialias;
  if (file.antialias != aa) {
    throw UsageError("--range-from " + path + ": ranged " +
                     (file.antialias ? "with" : "without") +
                     " --antialias, and this render is " +
                     (aa ? "with" : "without") + " it");
  }
}

std::string range_file_line(const RangeFile& file) {
  const std::size_t frames = file.frames_ranged.size();
  // The same words as RenderPlan::ranged_name, so that a line reads alike whether the range came
  // from a file or from the render.
  const std::string ranged =
      file.antialias ? "anti-aliased depth" : file.channel;
  const std::string clipped = clipped_text(file.clip_percent);
  const std::string over = " over " + std::to_string(frames) +
                           (frames == 1 ? " frame" : " frames") + " (" +
                           clipped + ")";
  // Testing black is enough, as the points come in pairs; an empty pair means there are no numbers
  // to show.
  if (!file.black) {
    return "no frame had finite values in the " + ranged + " pass" + over +
           "; black and white points left as they are";
  }
  return "black " + point_number(*file.black) + ", white " +
         point_number(*file.white) + ": the auto range of " + ranged + over;
}

}  // namespace lumenrake::cli
