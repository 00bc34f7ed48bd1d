// What each command counts against --max-memory, to the byte: the smallest
// limit it accepts for a small file, for every way a job holds its frame
// (float passes decoded in place, passes through float planes, a reduced
// rendering resolution, one row, the sheet's tiles and the viewer's
// display). A change to any command's estimate shows here.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "sim/module.h"
#include "support/blender_exr.h"
#include "support/tiny_exr.h"
#include "support/tool_runner.h"
#include "view/view_session.h"

namespace lumenrake::cli {
namespace {

namespace fs = std::filesystem;

constexpr int kW = 5;
constexpr int kH = 3;

class MemoryEstimate : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name =
        ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& ch : name) {
      if (ch == '/') ch = '_';
    }
    dir_ = fs::temp_directory_path() /
           ("lumenrake_memory_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const std::vector<float> ramp = [] {
      std::vector<float> v(kW * kH);
      for (std::size_t i = 0; i < v.size(); ++i) v[i] = 1.0f + float(i);
      return v;
    }();
    const std::vector<float> unit(kW * kH, 0.5f);
    testing::write_tiny_exr(shot(), kW, kH,
                            {{"Z", ramp},
                             {"dpaa", ramp},
                             {"N.x", unit},
                             {"N.y", unit},
                             {"N.z", unit},
                             {"Env.R", unit},
                             {"Env.G", unit},
                             {"Env.B", unit},
                             {"R", unit},
                             {"G", unit},
                             {"B", unit},
                             {"id", ramp}});
    // A 5 x 3 crop of a 400 x 300 frame, for --full-frame.
    testing::BlenderRender crop;
    crop.width = kW;
    crop.height = kH;
    crop.origin_x = 20;
    crop.origin_y = 10;
    crop.display_width = 400;
    crop.display_height = 300;
    testing::write_blender_exr((dir_ / "crop.exr").string(), crop);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string shot() const { return (dir_ / "shot.exr").string(); }

  fs::path dir_;
};

// The smallest limit in (low, high] that `accepts` takes, by halving:
// `accepts(low)` must fail and `accepts(high)` hold.
template <typename Accepts>
std::uint64_t smallest_accepted(std::uint64_t low, std::uint64_t high,
                                Accepts accepts) {
  while (high - low > 1) {
    const std::uint64_t mid = low + (high - low) / 2;
    (accepts(mid) ? high : low) = mid;
  }
  return high;
}

struct ToolCase {
  const char* name;
  std::vector<std::string> args;  // "@/" stands for the test's folder
  std::uint64_t smallest;         // the least --max-memory that passes
  std::string refusal;            // a part of the message one byte below
};

void PrintTo(const ToolCase& c, std::ostream* os) {
  *os << c.name;
}

const ToolCase kToolCases[] = {
    // A PNG's figures count its encoder's buffer: a world pixel (4 bytes
    // at 8 bits) per pixel.
    {"DepthToPngWithAntialiasPass",
     {"render", "@/shot.exr", "-c", "depth", "-o", "@/out.png"},
     2460,
     "the job needs about"},
    {"NormalsTo16BitExrDownsampled",
     {"render", "@/shot.exr", "-c", "normals", "--bits", "16", "--downsample",
      "2", "-o", "@/out.exr"},
     2460,
     "the job needs about"},
    {"BackgroundThroughFloatPlanes",
     {"render", "@/shot.exr", "-c", "background", "-o", "@/out.png"},
     2565,
     "the job needs about"},
    {"UnclampedTo32BitExr",
     {"render", "@/shot.exr", "-c", "unclamped", "-o", "@/out.exr"},
     2880,
     "the job needs about"},
    {"ProbeReadsOneRow",
     {"probe", "@/shot.exr", "--at", "1,1", "-c", "depth"},
     2348,
     "the job needs about"},
    {"FullFrameOfACrop",
     {"render", "@/crop.exr", "--full-frame", "-o", "@/out.png"},
     480000,
     "which needs about"},
    // Most of it the sheet itself: nine cells wide enough for their
    // captions (the sheet this writes is 708 x 226).
    {"SheetOfEveryPass",
     {"sheet", "@/shot.exr", "-o", "@/sheet.png"},
     717720,
     "the sheet needs about"},
};

class ToolMemoryEstimate : public MemoryEstimate,
                           public ::testing::WithParamInterface<ToolCase> {
 protected:
  std::vector<std::string> args(std::uint64_t limit) const {
    std::vector<std::string> out;
    for (std::string a : GetParam().args) {
      if (a.rfind("@/", 0) == 0) a = (dir_ / a.substr(2)).string();
      out.push_back(a);
    }
    out.push_back("--max-memory");
    out.push_back(std::to_string(limit));
    return out;
  }
};

TEST_P(ToolMemoryEstimate, SmallestLimitAcceptedIsTheEstimate) {
  const ToolCase& c = GetParam();
  const std::uint64_t smallest =
      smallest_accepted(1, std::uint64_t{1} << 24, [&](std::uint64_t limit) {
        return testing::run_tool(args(limit), dir_).code == 0;
      });
  EXPECT_EQ(smallest, c.smallest);
  const testing::ToolRun below = testing::run_tool(args(smallest - 1), dir_);
  EXPECT_EQ(below.code, 1);
  EXPECT_NE(below.err.find(c.refusal), std::string::npos) << below.err;
  EXPECT_NE(below.err.find("(--max-memory)"), std::string::npos) << below.err;
}

INSTANTIATE_TEST_SUITE_P(, ToolMemoryEstimate, ::testing::ValuesIn(kToolCases),
                         [](const auto& p) { return p.param.name; });

TEST_F(MemoryEstimate, ViewerCountsItsDisplayAndTheHostsCopy) {
  const EffectModule module(sim::Module::default_path());
  auto error_at = [&](std::uint64_t limit) {
    ViewSource source;
    source.label = shot();
    source.frames = {{0, source.label, ""}};
    source.memory_limit = limit;
    ViewSession session(module, source);
    return session.state().error;
  };
  const std::uint64_t smallest = smallest_accepted(
      1, std::uint64_t{1} << 24,
      [&](std::uint64_t limit) { return error_at(limit).empty(); });
  EXPECT_EQ(smallest, 3060u);
  EXPECT_NE(error_at(smallest - 1).find("the job needs about"),
            std::string::npos);
}

}  // namespace
}  // namespace lumenrake::cli
