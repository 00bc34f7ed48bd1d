// The cut of a text at a UTF-8 character boundary, which every text the
// effect hands the host (messages, names, readout lines) goes through.
#include <gtest/gtest.h>

#include <string>

#include "core/text_fit.h"

namespace lumenrake {
namespace {

struct Cut {
  const char* text;
  std::size_t max_bytes;
  std::size_t prefix;
};

const Cut kCuts[] = {
    {"abc", 5, 3},
    {"abc", 3, 3},
    {"abc", 2, 2},
    {"", 0, 0},
    {"abc", 0, 0},
    {"a\xC3\xA9", 2, 1},  // never half of a two-byte é
    {"a\xC3\xA9", 3, 3},
    {"\xE2\x82\xAC"
     "x",
     2, 0},  // a three-byte € cut inside
    {"\xE2\x82\xAC"
     "x",
     3, 3},
    {"\xF0\x9F\x98\x80"
     "ab",
     3, 0},  // a four-byte character
    {"ab\xF0\x9F\x98\x80", 5, 2},
};

TEST(Utf8Prefix, NeverEndsInsideACharacter) {
  for (const Cut& c : kCuts) {
    SCOPED_TRACE(std::string(c.text) + " / " + std::to_string(c.max_bytes));
    EXPECT_EQ(utf8_prefix(c.text, c.max_bytes), c.prefix);
  }
}

TEST(EscapePercent, DoublesEveryPercent) {
  EXPECT_EQ(escape_percent("100% of %d"), "100%% of %%d");
  EXPECT_EQ(escape_percent("plain"), "plain");
}

}  // namespace
}  // namespace lumenrake
