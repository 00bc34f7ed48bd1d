// The tool against hostile files and targets, through the built binary:
// each case gives its exit code and message, stays within its memory where
// a file claims more than it holds, and changes no file but its target.
#include <ImfChannelList.h>
#include <ImfDeepFrameBuffer.h>
#include <ImfDeepScanLineOutputPart.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfMultiPartOutputFile.h>
#include <ImfOutputFile.h>
#include <ImfOutputPart.h>
#include <ImfPartType.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <thread>

#include "support/exr_fixtures.h"
#include "support/png_read.h"
#include "support/tiny_exr.h"
#include "support/tool_runner.h"

namespace lumenrake::cli {
namespace {

namespace fs = std::filesystem;
using testing::run_tool;
using testing::slurp;
using testing::ToolRun;
using testing::write_clashing_parts;
using testing::write_deep_first;
using testing::write_flat;

std::string bytes_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void put_bytes(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Where the header's attribute list ends (its closing null byte).
std::size_t header_end(const std::string& bytes) {
  std::size_t at = 8;  // magic and version
  while (bytes.at(at) != '\0') {
    at = bytes.find('\0', at) + 1;  // name
    at = bytes.find('\0', at) + 1;  // type
    std::int32_t size = 0;
    std::memcpy(&size, bytes.data() + at, 4);
    at += 4 + static_cast<std::size_t>(size);
  }
  return at;
}

// Makes the header claim a data window of `width` x `height` pixels.
void patch_window(const std::string& path, int width, int height) {
  std::string bytes = bytes_of(path);
  const std::string key("dataWindow\0box2i\0", 17);
  const std::size_t at = bytes.find(key);
  ASSERT_NE(at, std::string::npos);
  const std::int32_t max[2] = {width - 1, height - 1};
  std::memcpy(bytes.data() + at + key.size() + 4 + 8, max, sizeof max);
  put_bytes(path, bytes);
}

// Replaces the data of the file's only chunk by a valid zlib stream of
// fewer bytes than the chunk must hold.
void shorten_only_chunk(const std::string& path) {
  std::string bytes = bytes_of(path);
  std::uint64_t offset = 0;
  std::memcpy(&offset, bytes.data() + header_end(bytes) + 1, 8);
  std::vector<unsigned char> packed(64);
  uLongf packed_size = packed.size();
  const unsigned char few[8] = {};
  ASSERT_EQ(compress(packed.data(), &packed_size, few, sizeof few), Z_OK);
  const auto size = static_cast<std::int32_t>(packed_size);
  bytes.resize(offset + 8);
  std::memcpy(bytes.data() + offset + 4, &size, 4);
  bytes.append(reinterpret_cast<const char*>(packed.data()), packed_size);
  put_bytes(path, bytes);
}

// A `size` x `size` file (a multiple of 16) of float channels of one value
// each: one ZIP chunk of 16 rows, written once and repeated for every chunk,
// so that the file is large in its window, small on disk and quick to make.
void write_repeated_square(const std::string& path, int size,
                           const std::vector<std::string>& channels,
                           float value) {
  write_flat(path, size, 16, channels, value);
  patch_window(path, size, size);
  const std::string bytes = bytes_of(path);
  const std::size_t table = header_end(bytes) + 1;
  std::uint64_t offset = 0;
  std::memcpy(&offset, bytes.data() + table, 8);
  std::string chunk = bytes.substr(offset);  // its row, size and data
  const int chunks = size / 16;
  std::string out = bytes.substr(0, table);
  for (int i = 0; i < chunks; ++i) {
    const std::uint64_t at =
        table + 8 * std::uint64_t(chunks) + std::uint64_t(i) * chunk.size();
    out.append(reinterpret_cast<const char*>(&at), 8);
  }
  for (int i = 0; i < chunks; ++i) {
    const std::int32_t row = 16 * i;
    std::memcpy(chunk.data(), &row, 4);
    out += chunk;
  }
  put_bytes(path, out);
}

class HostileFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name, fit for a folder's ("Case/Name" has a slash).
    std::string name =
        ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    dir_ = fs::temp_directory_path() /
           ("lumenrake_hostile_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  void make_hostile_files();
  std::string path(const std::string& name) const {
    return (dir_ / name).string();
  }

  // Every entry of the folder (not following links) with its bytes, or
  // its link text for a link.
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      out[name] = entry.is_symlink()
                      ? "-> " + fs::read_symlink(entry.path()).string()
                  : entry.is_regular_file() ? bytes_of(entry.path())
                                            : std::string("(special)");
    }
    return out;
  }

  // Entries added, removed or changed since `before`, except `allowed`.
  std::vector<std::string> changed_since(
      const std::map<std::string, std::string>& before,
      const std::vector<std::string>& allowed) const {
    const auto after = snapshot();
    std::vector<std::string> out;
    auto note = [&](const std::string& name) {
      if (std::find(allowed.begin(), allowed.end(), name) == allowed.end())
        out.push_back(name);
    };
    for (const auto& [name, bytes] : after) {
      const auto it = before.find(name);
      if (it == before.end() || it->second != bytes) note(name);
    }
    for (const auto& [name, bytes] : before) {
      if (!after.contains(name)) note(name);
    }
    return out;
  }

  std::vector<std::string> temporaries() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(".lr-", 0) == 0) out.push_back(name);
    }
    return out;
  }

  fs::path dir_;
};

// The files and targets the cases below meet, in one folder.
void HostileFiles::make_hostile_files() {
  write_flat(path("shot.exr"), 4, 3, {"Z", "N.X", "N.Y", "N.Z"}, 5.0f);
  // 134217727 x 1 claimed, one row of 4 pixels held.
  write_flat(path("vast.exr"), 4, 1, {"N.X", "N.Y", "N.Z"}, 0.5f,
             Imf::NO_COMPRESSION);
  patch_window(path("vast.exr"), 134217727, 1);
  write_flat(path("wide.exr"), 1000001, 1, {"Z"}, 1.0f);
  // A few hundred bytes of ZIP claiming layers no such file can back.
  write_flat(path("claims.exr"), 4, 1, {"Z"}, 1.0f);
  patch_window(path("claims.exr"), 40000000, 1);
  write_flat(path("claims-normals.exr"), 4, 1, {"N.X", "N.Y", "N.Z"}, 0.5f);
  patch_window(path("claims-normals.exr"), 80000000, 1);
  // 100000000 rows claimed, each its own chunk, in a file of a few hundred
  // bytes.
  write_flat(path("tall.exr"), 1, 1, {"Z"}, 1.0f, Imf::NO_COMPRESSION);
  patch_window(path("tall.exr"), 1, 100000000);
  write_flat(path("short.exr"), 4, 3, {"Z"}, 1.0f);
  shorten_only_chunk(path("short.exr"));
  write_deep_first(path("deep.exr"));
  write_flat(path("dwaa.exr"), 64, 32, {"Z"}, 1.0f, Imf::DWAA_COMPRESSION);
  write_flat(path("row.exr"), 40001, 1, {"Z"}, 1.0f);
  write_flat(path("dot.exr"), 1, 1, {"Z"}, 1.0f);
  write_flat(path("seq.0001.exr"), 4, 3, {"Z"}, 1.0f);
  write_flat(path("seq.0002.exr"), 4, 3, {"Z"}, 2.0f);
  write_flat(path("escape.exr"), 2, 1, {"Z\x1b[31m"}, 1.0f);
  ::mkfifo(path("pipe.exr").c_str(), 0644);
  fs::create_directory(path("folder.png"));
  fs::create_symlink("shot.exr", path("link.exr"));
  write_flat(path("old.exr"), 2, 2, {"R"}, 0.0f);
  fs::create_symlink("old.exr", path("to-old.exr"));
  write_flat(path("locked.exr"), 2, 2, {"R"}, 0.0f);
  fs::permissions(path("locked.exr"), fs::perms(0444));
}

bool running_as_root() {
  return ::geteuid() == 0;
}
constexpr long kSmallKb = 300 * 1024;  // far below the claimed windows
// A refusal from the header alone: about what the tool holds at start (7 MB
// in a release build, 80 MB under ASan), far below the claims' gigabytes.
constexpr long kHeaderOnlyKb = 128 * 1024;

// One command against the files above; "@/" in the arguments and the
// message stands for the folder.
struct HostileCase {
  const char* name;
  std::vector<std::string> args;
  int code;
  std::string message;  // part of standard error; empty: none at all
  std::vector<std::string> target;  // the entries it may change
  long peak_kb = 0;                 // when set, the peak must stay below
  // What else the case leaves to see in the folder.
  void (*then)(const fs::path& dir) = nullptr;
};

void PrintTo(const HostileCase& c, std::ostream* os) {
  *os << c.name;
}

const HostileCase kHostileCases[] = {
    // Inputs that claim more than they hold fail before their buffers are
    // sized, small.
    {"VastLayerProbed",
     {"probe", "@/vast.exr", "--at", "0,0", "-c", "normals"},
     1,
     "@/vast.exr: part 0: the header claims 134217727 x 1 pixels (1.5 GB "
     "decoded), more than a file of",
     {},
     kSmallKb},
    {"VastLayerAboveTheMemoryLimit",
     {"render", "@/vast.exr", "-c", "normals", "--max-memory", "1G", "-o",
      "@/out.exr"},
     1,
     "@/vast.exr: the job needs about 10.0 GB for its 134217727 x 1 layer, "
     "above the memory limit of 1.0 GB (--max-memory)",
     {},
     kSmallKb},
    {"VastLayerAboveADecimalLimit",
     {"render", "@/vast.exr", "-c", "normals", "--max-memory", "0.5G", "-o",
      "@/out.exr"},
     1,
     "above the memory limit of 512 MB (--max-memory)",
     {},
     kSmallKb},
    // Claims beyond what the file's chunks can inflate to are refused
    // before any buffer is sized (they took 1.27 GB and 927 MB).
    {"SheetOfAClaimNoFileCanBack",
     {"sheet", "@/claims.exr", "-o", "@/sheet.png"},
     1,
     "@/claims.exr: part 0: the header claims 40000000 x 1 pixels (153 MB "
     "decoded), more than a file of",
     {},
     kHeaderOnlyKb},
    {"RenderOfAClaimNoFileCanBack",
     {"render", "@/claims-normals.exr", "-c", "normals", "-o", "@/out.png"},
     1,
     "@/claims-normals.exr: part 0: the header claims 80000000 x 1 pixels "
     "(916 MB decoded), more than a file of",
     {},
     kHeaderOnlyKb},
    {"MoreChunksThanTheFileHolds",
     {"probe", "@/tall.exr", "--at", "0,0"},
     1,
     "@/tall.exr: part 0: the header claims 100000000 chunks, more than the "
     "file's",
     {},
     kSmallKb},
    {"ShortChunk",
     {"render", "@/short.exr", "-o", "@/out.png"},
     1,
     "@/short.exr: the chunk at row 0 cannot be decoded",
     {}},
    // A compression the decoder lacks is named, not taken for damage.
    {"CompressionTheDecoderLacks",
     {"render", "@/dwaa.exr", "-o", "@/out.png"},
     1,
     "@/dwaa.exr: channel \"Z\": DWAA compression, which OpenEXR",
     {}},
    // Outputs: never over an input, their folders and limits checked
    // before anything is decoded (these inputs would fail to decode).
    {"OutputOverTheInput",
     {"render", "@/shot.exr", "-c", "normals", "-o", "@/shot.exr"},
     2,
     "lumenrake: @/shot.exr: is the input file @/shot.exr; write the output "
     "elsewhere\n",
     {}},
    {"OutputLinkedToTheInput",
     {"render", "@/shot.exr", "-o", "@/link.exr"},
     2,
     "@/link.exr: is the input file @/shot.exr",
     {}},
    {"SequenceOutputOverItsInputs",
     {"render", "@/seq.####.exr", "--frames", "1-2", "-o", "@/seq.####.exr"},
     2,
     "@/seq.0001.exr: is the input file @/seq.0001.exr",
     {}},
    {"OutputFolderMissing",
     {"render", "@/short.exr", "-o", "@/nowhere/out.png"},
     1,
     "@/nowhere/out.png: cannot write (no folder @/nowhere)",
     {}},
    {"OutputIsAFolder",
     {"render", "@/shot.exr", "-o", "@/folder.png"},
     1,
     "@/folder.png: cannot write (a folder of that name)",
     {}},
    {"OutputBeyondTheFormatsLimits",
     {"render", "@/wide.exr", "-o", "@/out.png"},
     1,
     "@/out.png: a PNG holds at most 1000000 pixels across and down, not "
     "1000001 x 1",
     {}},
    // A symlink target is followed; a read-only one refused (root may
    // write it, as with cp, and it keeps its mode).
    {"LinkedOutputIsFollowed",
     {"render", "@/shot.exr", "-o", "@/to-old.exr"},
     0,
     "",
     {"old.exr"},
     0,
     [](const fs::path& dir) {
       EXPECT_TRUE(fs::is_symlink(dir / "to-old.exr"));
       EXPECT_EQ(fs::read_symlink(dir / "to-old.exr"), "old.exr");
     }},
    {"ReadOnlyOutput",
     {"render", "@/shot.exr", "-o", "@/locked.exr"},
     running_as_root() ? 0 : 1,
     running_as_root() ? "" : "@/locked.exr: cannot write (Permission denied)",
     {"locked.exr"},
     0,
     [](const fs::path& dir) {
       EXPECT_EQ(fs::status(dir / "locked.exr").permissions() & fs::perms::all,
                 fs::perms(0444));
     }},
    // Multi-part: the layer comes from the part used, deep parts are
    // named as skipped.
    {"FlatPartAfterADeepOne",
     {"render", "@/deep.exr", "--map", "depth=flat.Z", "-o", "@/deep.png"},
     0,
     "",
     {"deep.png"},
     0,
     [](const fs::path& dir) {
       EXPECT_EQ(testing::read_png((dir / "deep.png").string()).width, 4);
     }},
    // Smaller ones.
    {"InputIsAPipe",
     {"probe", "@/pipe.exr", "--at", "0,0"},
     1,
     "@/pipe.exr: not a regular file",
     {}},
    {"DownsampledToNothing",
     {"render", "@/dot.exr", "--downsample", "2", "-o", "@/o.png"},
     1,
     "--downsample 2: leaves no pixels of the 1 x 1 layer",
     {}},
    {"PixelBeyondTheReadout",
     {"probe", "@/row.exr", "--at", "40000,0"},
     1,
     "--at 40000,0: beyond the readout's range of 0 to 32767",
     {}},
    {"ControlBytesInAName",
     {"probe", "@/esc\x1b[2J.exr", "--at", "0,0"},
     1,
     "esc\\x1B[2J.exr: no such file",
     {}},
};

class HostileFileCase : public HostileFiles,
                        public ::testing::WithParamInterface<HostileCase> {
 protected:
  void SetUp() override {
    HostileFiles::SetUp();
    make_hostile_files();
  }
  std::string in_dir(const std::string& text) const {
    return testing::in_folder(text, dir_);
  }
};

TEST_P(HostileFileCase, GivesItsAnswerAndTouchesNothingElse) {
  const HostileCase& c = GetParam();
  const auto before = snapshot();
  std::vector<std::string> args;
  for (const std::string& a : c.args) args.push_back(in_dir(a));
  if (args[0] == "render") args.push_back("--quiet");  // no points line
  const ToolRun run = run_tool(args, dir_);
  EXPECT_EQ(run.code, c.code) << run.err;
  if (c.message.empty()) {
    EXPECT_EQ(run.err, "");
  } else {
    EXPECT_NE(run.err.find(in_dir(c.message)), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);
  }
  if (c.peak_kb) {
    EXPECT_LT(run.peak_kb, c.peak_kb);
  }
  EXPECT_EQ(changed_since(before, c.target), std::vector<std::string>{});
  EXPECT_TRUE(temporaries().empty());
  if (c.then) c.then(dir_);
}

INSTANTIATE_TEST_SUITE_P(, HostileFileCase, ::testing::ValuesIn(kHostileCases),
                         [](const auto& p) { return p.param.name; });

// Adds a string attribute of `size` bytes to the header of a one-chunk
// file, moving its chunk along.
void add_long_string(const std::string& path, std::size_t size) {
  std::string bytes = bytes_of(path);
  const std::size_t end = header_end(bytes);
  std::string attribute("notes\0string\0", 13);
  const auto length = static_cast<std::int32_t>(size);
  attribute.append(reinterpret_cast<const char*>(&length), 4);
  attribute.append(size, 'n');
  std::uint64_t offset = 0;
  std::memcpy(&offset, bytes.data() + end + 1, 8);
  offset += attribute.size();
  std::memcpy(bytes.data() + end + 1, &offset, 8);
  bytes.insert(end, attribute);
  put_bytes(path, bytes);
}

// A header's bytes count against --max-memory like the pixels': a 30 MB
// attribute in a 4 x 3 file is above 20M, and below 40M the file renders.
TEST_F(HostileFiles, HeaderBytesCountAgainstTheMemoryLimit) {
  write_flat(path("noted.exr"), 4, 3, {"Z"}, 1.0f);
  add_long_string(path("noted.exr"), std::size_t{30} << 20);
  const ToolRun refused = run_tool({"render", path("noted.exr"), "--max-memory",
                                    "20M", "-o", path("out.png"), "--quiet"},
                                   dir_);
  EXPECT_EQ(refused.code, 1) << refused.err;
  EXPECT_NE(refused.err.find("noted.exr: the job needs about 30 MB for its 4 "
                             "x 3 layer, above the memory limit of 20 MB"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1);
  const ToolRun rendered =
      run_tool({"render", path("noted.exr"), "--max-memory", "40M", "-o",
                path("out.png"), "--quiet"},
               dir_);
  EXPECT_EQ(rendered.code, 0) << rendered.err;
}

TEST_F(HostileFiles, ChannelsNamesDeepPartsSkippedAndEscapesNames) {
  make_hostile_files();
  const ToolRun listed = run_tool({"channels", path("deep.exr")}, dir_);
  EXPECT_NE(listed.out.find("skipped: part 0 \"deep\": deep data, which the "
                            "tool does not read"),
            std::string::npos)
      << listed.out;
  const ToolRun escaped = run_tool({"channels", path("escape.exr")}, dir_);
  EXPECT_EQ(escaped.out.find('\x1b'), std::string::npos);
  EXPECT_NE(escaped.out.find("Z\\x1B[31m"), std::string::npos) << escaped.out;
}

// Probing a pixel decodes its row alone and holds nothing layer-sized in
// memory, for every kind of channel and at a reduced resolution too; the
// readout is the pixel's.
TEST_F(HostileFiles, ProbingAPixelOfAVastLayerHoldsLittle) {
  // 8192 x 8192: any of its channels held whole takes 64 MB or more.
  write_repeated_square(path("square.exr"), 8192, {"N.X", "N.Y", "N.Z", "Z"},
                        0.5f);
  [[maybe_unused]] constexpr long kBoundKb = 48 * 1024;
  struct Case {
    std::vector<std::string> args;
    std::string readout;  // the second line
  } cases[] = {
      {{"-c", "depth"}, "Depth 0.50"},
      {{"-c", "normals"}, "Normal 0.50, 0.50, 0.50"},
      {{"-c", "uv", "--map", "uv=N.X,N.Y"}, "Texture uv 0.50, 0.50"},
      {{"-c", "object-id", "--map", "object-id=Z"}, "Object ID 1"},
      {{"-c", "material-id", "--map", "material-id=Z"}, "Material ID 1"},
      {{"-c", "coverage", "--map", "coverage=Z"}, "Coverage 0.50"},
      {{"-c", "background", "--map", "background=N.X,N.Y,N.Z"},
       "Background Color 128 128 128"},
      {{"-c", "unclamped", "--map", "unclamped=N.X,N.Y,N.Z"},
       "Unclamped Color 0.5 0.5 0.5"},
      {{"-c", "normals", "--downsample", "3"}, "Normal 0.50, 0.50, 0.50"},
      {{"-c", "material-id", "--map", "material-id=Z", "--downsample", "2"},
       "Material ID 1"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"probe", path("square.exr"), "--at",
                                  "6000,7001"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun run = run_tool(args, dir_);
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    EXPECT_EQ(run.code, 0) << line << "\n" << run.err;
    EXPECT_EQ(run.out, "Layer Coordinates: 6000, 7001\n" + c.readout + "\n")
        << line;
#if !defined(__SANITIZE_ADDRESS__)
    // ASan writes the shadow of every block the allocator hands out, an
    // eighth of the layer here.
    EXPECT_LT(run.peak_kb, kBoundKb) << line;
#endif
  }
}

TEST_F(HostileFiles, PartsThatShowTheSameNameKeepThemApart) {
  write_clashing_parts(path("parts.exr"));
  const ToolRun run = run_tool({"channels", path("parts.exr")}, dir_);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("p.q.Z (float), p.q.Z@1 (float)"), std::string::npos)
      << run.out;
  const ToolRun second = run_tool(
      {"probe", path("parts.exr"), "--at", "1,0", "--map", "depth=p.q.Z@1"},
      dir_);
  EXPECT_EQ(second.code, 0) << second.err;
  EXPECT_NE(second.out.find("Depth 2.00"), std::string::npos) << second.out;
}

TEST_F(HostileFiles, ABadFrameIsNamedAndTheRestAccountedFor) {
  for (int f = 1; f <= 6; ++f) {
    write_flat(path("seq.000" + std::to_string(f) + ".exr"), 4, 3, {"Z"},
               float(f));
  }
  shorten_only_chunk(path("seq.0003.exr"));
  const std::string bad =
      "lumenrake: frame 3: " + path("seq.0003.exr") + ": the chunk at row 0";
  struct Case {
    std::vector<std::string> flags;
    std::string summary;  // the last line
    int written;
  } cases[] = {
      {{"--jobs", "1"},
       "lumenrake: 2 of 6 frames written; failed: 3; stopped, not rendered: "
       "4-6 (--keep-going renders the others)\n",
       2},
      {{"--jobs", "2", "--keep-going"},
       "lumenrake: 5 of 6 frames written; failed: 3\n",
       5},
  };
  for (const Case& c : cases) {
    for (const auto& entry : fs::directory_iterator(dir_)) {
      if (entry.path().extension() == ".png") fs::remove(entry.path());
    }
    std::vector<std::string> args{
        "render", path("seq.####.exr"), "--frames", "1-6",
        "-o",     path("out.####.png"), "--quiet"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const ToolRun run = run_tool(args, dir_);
    EXPECT_EQ(run.code, 1) << c.flags[1];
    EXPECT_EQ(run.err.rfind(bad, 0), 0u) << run.err;
    ASSERT_GE(run.err.size(), c.summary.size());
    EXPECT_EQ(run.err.substr(run.err.size() - c.summary.size()), c.summary)
        << run.err;
    int written = 0;
    for (int f = 1; f <= 6; ++f) {
      written += fs::exists(path("out.000" + std::to_string(f) + ".png"));
    }
    EXPECT_EQ(written, c.written) << c.flags[1];
    EXPECT_FALSE(fs::exists(path("out.0003.png")));
  }
}

TEST_F(HostileFiles, ALongTargetNameWorks) {
  write_flat(path("shot.exr"), 4, 3, {"Z"}, 1.0f);
  const std::string name = std::string(251, 'n') + ".png";  // 255 bytes
  const ToolRun run =
      run_tool({"render", path("shot.exr"), "-o", path(name)}, dir_);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(fs::exists(path(name)));
}

// A write the system refuses (here the file size limit, as a full disk
// would) names the system's reason.
TEST_F(HostileFiles, AFailedPngWriteSaysWhy) {
  std::vector<float> noise(256 * 256);
  std::minstd_rand random(7);
  for (float& v : noise) v = float(random() % 1000) / 1000.0f;
  testing::write_tiny_exr(path("noise.exr"), 256, 256,
                          {{"N.X", noise}, {"N.Y", noise}, {"N.Z", noise}});
  struct rlimit saved {};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  struct rlimit limited = saved;
  limited.rlim_cur = 1024;  // below the PNG, above the message
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  ::setrlimit(RLIMIT_FSIZE, &limited);
  const ToolRun run = run_tool(
      {"render", path("noise.exr"), "-c", "normals", "-o", path("n.png")},
      dir_);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err, "lumenrake: " + path("n.png") +
                         ": cannot write (File too large)\n");
  EXPECT_FALSE(fs::exists(path("n.png")));
  EXPECT_TRUE(temporaries().empty());
  // The same render unlimited is larger than the limit and than stdio's
  // buffer, so that the failure comes while libpng writes.
  ASSERT_EQ(run_tool({"render", path("noise.exr"), "-c", "normals", "-o",
                      path("n.png")},
                     dir_)
                .code,
            0);
  EXPECT_GT(fs::file_size(path("n.png")), 2 * BUFSIZ);
}

// Signals sent at growing delays until runs are caught while writing: a
// handled signal removes the temporary file and exits 128 + its number; a
// killed run's leftover is removed by the next run to the same target. A
// run that fails by itself ends the search, and the whole search has a
// time limit.
TEST_F(HostileFiles, InterruptedWritesLeaveNoTemporaryFile) {
  write_flat(path("big.exr"), 1500, 1500, {"Z"}, 1.0f);
  const std::vector<std::string> args{"render", path("big.exr"), "--bits", "32",
                                      "-o",     path("out.exr")};
  const testing::Deadline deadline =
      testing::deadline_in(std::chrono::seconds(90));
  for (const int signal_number : {SIGTERM, SIGINT, SIGKILL}) {
    bool caught = false;
    for (int delay_ms = 0; delay_ms < 2000 && !caught; delay_ms += 5) {
      ASSERT_GT(testing::ms_left(deadline), 0)
          << "no run caught by signal " << signal_number << " in time";
      const ToolRun run = run_tool(args, dir_, [&](pid_t pid) {
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        ::kill(pid, signal_number);
      });
      if (run.code == 0) break;  // done before the signal: too late
      // Not ended by the signal: the tool failed by itself.
      ASSERT_EQ(run.code, 128 + signal_number) << run.err;
      if (signal_number == SIGKILL) {
        caught = !temporaries().empty();
      } else {
        EXPECT_EQ(temporaries(), std::vector<std::string>{});
        caught = run.err.find("interrupted") != std::string::npos;
      }
    }
    if (signal_number == SIGKILL && caught) {
      EXPECT_EQ(run_tool(args, dir_).code, 0);
      EXPECT_EQ(temporaries(), std::vector<std::string>{});
    }
  }
}

}  // namespace
}  // namespace lumenrake::cli
