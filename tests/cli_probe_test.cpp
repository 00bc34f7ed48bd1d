// `lumenrake probe` as a tool, through the built binary on a Blender-style
// render: several points, every channel, the file's raw values, and Y
// counted from the bottom.
#include <gtest/gtest.h>

#include <sstream>

#include "support/blender_exr.h"
#include "support/tool_dir.h"

namespace lumenrake::cli {
namespace {

using testing::ToolRun;

class Probe : public testing::ToolDirTest {
 protected:
  void SetUp() override {
    ToolDirTest::SetUp();
    testing::write_blender_exr(path("shot.exr"));
  }
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST_F(Probe, EveryPointOfEveryChannelWithRawValues) {
  // (0, 47) on object 1 at depth 5, (63, 20) on object 5 at depth 31.
  const ToolRun r = run({"probe", path("shot.exr"), "--at", "0,47", "--at",
                         "63,20", "-c", "all", "--raw"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<std::string> lines = lines_of(r.out);
  // Seven channels in popup order, two points each, three lines a point.
  ASSERT_EQ(lines.size(), 7u * 2 * 3);
  const std::vector<std::string> depth_and_id(lines.begin(),
                                              lines.begin() + 12);
  EXPECT_EQ(
      depth_and_id,
      (std::vector<std::string>{
          "Layer Coordinates: 0, 47", "Depth 5.00", "raw ViewLayer.Depth.Z 5",
          "Layer Coordinates: 63, 20", "Depth 31.00",
          "raw ViewLayer.Depth.Z 31", "Layer Coordinates: 0, 47", "Object ID 1",
          "raw ViewLayer.IndexOB.X 1", "Layer Coordinates: 63, 20",
          "Object ID 5", "raw ViewLayer.IndexOB.X 5"}));
  // The normal at (63, 20), where the panel shows two decimals: each
  // component at full precision, y = 1 - 2 * 20 / 47.
  EXPECT_EQ(lines[3 * 6 + 4], "Normal 1.00, 0.15, 0.50");
  EXPECT_EQ(lines[3 * 6 + 5],
            "raw ViewLayer.Normal.X 1, ViewLayer.Normal.Y 0.148936152, "
            "ViewLayer.Normal.Z 0.5");
}

TEST_F(Probe, OriginBottomLeftCountsYFromTheBottomRow) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"--at", "0,0", "--origin", "bottom-left", "-c", "object-id"},
       "Layer Coordinates: 0, 47\nObject ID 1\n"},
      {{"--at", "0,0", "-c", "object-id"},
       "Layer Coordinates: 0, 0\nObject ID 0\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"probe", path("shot.exr")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun r = run(args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
  const ToolRun outside = run({"probe", path("shot.exr"), "--at", "1,1", "--at",
                               "0,48", "--origin", "bottom-left"});
  EXPECT_EQ(outside.code, 1);
  EXPECT_EQ(outside.err, "lumenrake: --at 0,48: outside the 64 x 48 layer of " +
                             path("shot.exr") + "\n");
  EXPECT_EQ(outside.out, "");
}

}  // namespace
}  // namespace lumenrake::cli
