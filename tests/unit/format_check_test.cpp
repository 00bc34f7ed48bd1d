// The check a translated text passes before it serves as a printf format:
// exactly the conversions its string expects, nothing that reads memory
// the effect did not pass, no field wider than the widest buffer.
#include <gtest/gtest.h>

#include "core/format_check.h"

namespace lumenrake {
namespace {

struct Format {
  const char* format;
  const char* expected;
  bool accepted;
};

const Format kFormats[] = {
    {"Layer %d, %d", "dd", true},
    {"%i", "d", true},
    {"Lumenrake, v%ld.%ld", "ll", true},
    {"Depth %.2f", "f", true},
    {"%lf %e %G %a", "ffff", true},
    {"%-+ #05.2f", "f", true},
    {"100%% sure", "", true},
    {"%256d", "d", true},  // the widest field allowed
    {"%.256f", "f", true},
    {"Layer %d", "dd", false},  // one conversion short
    {"%d %d", "d", false},      // one too many
    {"%f", "d", false},         // a double where an int is passed
    {"%d", "l", false},         // an int where a long is passed
    {"%lld", "l", false},
    {"%hd", "d", false},
    {"%Lf", "f", false},  // a long double
    {"%s", "", false},
    {"%n", "", false},
    {"%p", "", false},
    {"%c", "", false},
    {"%u", "d", false},
    {"%*d", "d", false},
    {"%.*f", "f", false},
    {"%257d", "d", false},
    {"%.999999999f", "f", false},
    {"ends in %", "", false},
};

TEST(ConversionsMatch, AcceptsOnlyTheExpectedConversions) {
  for (const Format& f : kFormats) {
    SCOPED_TRACE(std::string(f.format) + " against \"" + f.expected + "\"");
    EXPECT_EQ(conversions_match(f.format, f.expected), f.accepted);
  }
}

}  // namespace
}  // namespace lumenrake
