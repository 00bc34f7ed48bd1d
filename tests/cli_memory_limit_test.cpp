// --max-memory against what a job is seen to hold, through the built binary:
// the tool's estimate must cover the memory the job really takes, so a
// limit below that is refused before any work.
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "support/tool_dir.h"

namespace lumenrake::cli {
namespace {

using testing::ToolRun;

// Float channels of one value each, every row written from one row (a row
// stride of 0), so that the test itself holds no layer-sized memory that a
// child's peak could inherit.
void write_constant(const std::string& file, int width, int height,
                    const std::vector<std::string>& channels, float value) {
  Imf::Header header(width, height);
  Imf::FrameBuffer buffer;
  std::vector<float> row(static_cast<std::size_t>(width), value);
  for (const std::string& name : channels) {
    header.channels().insert(name, Imf::Channel(Imf::FLOAT));
    buffer.insert(name,
                  Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(row.data()),
                             sizeof(float), 0));
  }
  Imf::OutputFile out(file.c_str(), header);
  out.setFrameBuffer(buffer);
  out.writePixels(height);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAsan = true;
#else
constexpr bool kUnderAsan = false;
#endif

class MemoryLimit : public testing::ToolDirTest {};

// Unclamped colour is read from three float channels into float planes,
// converted to the 4-byte channel the host lends and copied again for the
// effect's checkout: most of what the job holds is not the channel itself.
// What a 2000 x 2000 render holds beyond a 64 x 64 one is measured, and a
// limit of 85% of it must be refused, with the message naming the limit.
TEST_F(MemoryLimit, ALimitBelowWhatTheJobHoldsIsRefused) {
  if (kUnderAsan)
    GTEST_SKIP() << "ASan's shadow and quarantine are in the peak";
  const std::vector<std::string> rgb{"R", "G", "B"};
  write_constant(path("large.exr"), 2000, 2000, rgb, 0.5f);
  write_constant(path("small.exr"), 64, 64, rgb, 0.5f);
  auto render = [&](const char* input, std::vector<std::string> more = {}) {
    std::vector<std::string> args{"render", path(input), "-c", "unclamped",
                                  "--jobs", "1",         "-o", path("out.png")};
    args.insert(args.end(), more.begin(), more.end());
    return run(args);
  };
  const ToolRun small = render("small.exr");
  const ToolRun large = render("large.exr");
  ASSERT_EQ(small.code, 0) << small.err;
  ASSERT_EQ(large.code, 0) << large.err;
  const std::int64_t held_kb = large.peak_kb - small.peak_kb;
  // 16 bytes a pixel at the least: the three float planes and the channel.
  ASSERT_GT(held_kb, 16 * 2000 * 2000 / 1024) << "peak " << large.peak_kb;

  const std::uint64_t limit =
      static_cast<std::uint64_t>(held_kb) * 1024 / 100 * 85;
  const ToolRun refused =
      render("large.exr", {"--max-memory", std::to_string(limit)});
  EXPECT_EQ(refused.code, 1) << "held " << held_kb << " KB, limit " << limit;
  EXPECT_NE(refused.err.find("above the memory limit of"), std::string::npos)
      << refused.err;
  // With room to spare the same job runs.
  const ToolRun roomy =
      render("large.exr", {"--max-memory", std::to_string(4 * limit)});
  EXPECT_EQ(roomy.code, 0) << roomy.err;
}

}  // namespace
}  // namespace lumenrake::cli

namespace lumenrake::cli {
namespace {

// `demo --size` is estimated before the scene is made: a size above the
// limit ends at once with one line (it took 8.2 GB at 4096 x 4096, and
// ended in std::bad_alloc under a cap), and a limit that leaves room for
// fewer renders than the jobs runs fewer at once.
class DemoMemory : public testing::ToolDirTest {};

TEST_F(DemoMemory, ASizeAboveTheLimitIsRefusedFirst) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {{"--size", "16384x16384"}, "--size 16384x16384: the demo, which needs"},
      {{"--size", "4096x4096", "--max-memory", "1G"},
       "--size 4096x4096: the demo, which needs about"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"demo", "-o", path("out")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun r = run(args);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // About what the tool holds at start (80 MB under ASan), far below the
    // scene's gigabytes.
    EXPECT_LT(r.peak_kb, 128 * 1024);
    EXPECT_FALSE(std::filesystem::exists(path("out")));
  }
}

TEST_F(DemoMemory, ALimitForOneRenderAtATimeStillRenders) {
  // At 256 x 256 one render job holds about 5 MB beside about 14 MB shared:
  // 24M leaves room for one or two at once, not for the default jobs.
  const ToolRun r = run({"demo", "-o", path("out"), "--size", "256x256",
                         "--jobs", "16", "--max-memory", "24M"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(path("out/contact-sheet.png")));
  const ToolRun refused = run(
      {"demo", "-o", path("out2"), "--size", "256x256", "--max-memory", "4M"});
  EXPECT_EQ(refused.code, 1) << refused.err;
  EXPECT_NE(refused.err.find("above the memory limit of 4.0 MB"),
            std::string::npos)
      << refused.err;
}

// Without the label font the demo says so before it renders or writes
// anything.
TEST_F(DemoMemory, AMissingFontIsFoundBeforeAnyRender) {
  const std::string config = path("fonts.conf");
  {
    std::ofstream(config) << "<?xml version=\"1.0\"?>\n<fontconfig>"
                             "</fontconfig>\n";
  }
  ::setenv("FONTCONFIG_FILE", config.c_str(), 1);
  const ToolRun r = run({"demo", "-o", path("out"), "--size", "64x36"});
  ::unsetenv("FONTCONFIG_FILE");
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_FALSE(std::filesystem::exists(path("out"))) << r.err;
}

}  // namespace
}  // namespace lumenrake::cli
