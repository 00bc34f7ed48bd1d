/*
 * Builds the demo scene in memory, without running the tool, and checks that its channel names
 * cover every channel kind and that its planes agree with each other at two chosen pixels and over
 * the whole frame.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "passes/pass_mapping.h"
#include "picture/demo_scene.h"

namespace lumenrake::cli {
namespace {

TEST(DemoScene, GivesEveryChannelKind) {
  const PassImage scene = make_demo_scene(96, 54, 2);
  const PassMapping mapping = map_passes(scene.channel_names, {}, "demo");
  EXPECT_EQ(mapping.mapped.size(), channel_kinds().size());
  EXPECT_TRUE(mapping.unmapped.empty());

  const std::size_t corner = 0;  // top left: sky
  // Planes are row by row, so row 27, column 48 of a 96-wide frame is 27 * 96 + 48 = 2640, the
  // middle.
  const std::size_t centre = 27 * 96 + 48;
  EXPECT_EQ(scene.plane("Z")[corner], 1e10f);
  EXPECT_EQ(scene.plane("objectid")[corner], 0.0f);
  EXPECT_GT(scene.plane("background.B")[corner], 0.0f);
  EXPECT_LT(scene.plane("Z")[centre], 1e9f);
  EXPECT_EQ(scene.plane("background.B")[centre], 0.0f);

  std::set<float> ids(scene.plane("objectid").begin(),
                      scene.plane("objectid").end());
  EXPECT_EQ(ids, (std::set<float>{0, 25, 50, 100, 150, 200}));
  std::set<float> materials(scene.plane("materialid").begin(),
                            scene.plane("materialid").end());
  EXPECT_EQ(materials, (std::set<float>{0, 30, 60, 120, 180}));

  const auto& red = scene.plane("R");
  EXPECT_GT(*std::max_element(red.begin(), red.end()), 1.0f);
  const auto& coverage = scene.plane("A");
  const auto partial = std::count_if(coverage.begin(), coverage.end(),
                                     [](float c) { return c < 1.0f; });
  EXPECT_GT(partial, 0);
  // Partial coverage has to stay rare: under a quarter of the 96 * 54 = 5184 pixels, so fewer than
  // 1296.
  EXPECT_LT(partial, static_cast<long>(coverage.size() / 4));

  for (std::size_t i = 0; i < scene.plane("Z").size(); ++i) {
    // Sky pixels hold a depth of 1e10 and are passed over, so unit normals and the U range are
    // asked of surfaces only.
    if (scene.plane("Z")[i] >= 1e9f) continue;
    const float n[3] = {scene.plane("N.X")[i], scene.plane("N.Y")[i],
                        scene.plane("N.Z")[i]};
    EXPECT_NEAR(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1.0, 1e-5);
    EXPECT_GE(scene.plane("U")[i], 0.0f);
    EXPECT_LE(scene.plane("U")[i], 1.0f);
  }
}

}  // namespace
}  // namespace lumenrake::cli
