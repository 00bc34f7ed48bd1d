// The reporting release's default message: played by a host that takes its
// suite access table away while the project suite is held.
#include <gmock/gmock.h>

#include "support/host_fixture.h"

namespace lumenrake::sim {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

struct WithdrawnDuringGetProject {
  static inline const lr_proj_suite* real = nullptr;
  static inline lr_proj_suite table{};

  static lr_err get_project(int32_t index, lr_project_h* out) {
    lr_err err = real->get_project(index, out);
    Host::current()->in().suites = nullptr;
    return err;
  }
};

class SuiteHolderTest : public HostFixture {};

TEST_F(SuiteHolderTest, ReleaseWithoutAccessTableShowsTheDefaultMessage) {
  set_up_effect();
  ASSERT_EQ(host().params_setup(), LR_ERR_NONE);
  WithdrawnDuringGetProject::real = static_cast<const lr_proj_suite*>(
      host().suites().find(LR_PROJ_SUITE, LR_PROJ_SUITE_VERSION));
  ASSERT_NE(WithdrawnDuringGetProject::real, nullptr);
  WithdrawnDuringGetProject::table = *WithdrawnDuringGetProject::real;
  WithdrawnDuringGetProject::table.get_project =
      &WithdrawnDuringGetProject::get_project;
  host().suites().add(LR_PROJ_SUITE, LR_PROJ_SUITE_VERSION,
                      &WithdrawnDuringGetProject::table);
  host().project().project_depth = LR_PROJECT_DEPTH_FLOAT;

  // The release's code is not examined: the handler goes on, but without
  // a suite access table it cannot reach the param utils suite either.
  host().send(LR_CMD_USER_CHANGED_PARAM);
  EXPECT_EQ(host().message(), "Not able to release Tandry Suite.");
  EXPECT_NE(host().out().out_flags & LR_OUT_FLAG_DISPLAY_ERROR, 0u);
  EXPECT_EQ(host().ledger().count("release_suite", LR_PROJ_SUITE), 0u);
  // The effect could not give the project suite back.
  EXPECT_THAT(host().take_violations(), ElementsAre(HasSubstr(LR_PROJ_SUITE)));
}

}  // namespace
}  // namespace lumenrake::sim
