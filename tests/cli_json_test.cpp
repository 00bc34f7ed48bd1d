// The tool's JSON: numbers that read back as the same number, strings that
// stay valid JSON whatever bytes a file name holds, and a parser that takes
// range files as the input they are: strict, bounded, never past the end.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "diagnostics/json.h"

namespace lumenrake::cli {
namespace {

TEST(Json, NumbersReadBackExactly) {
  const double cases[] = {0.0,
                          0.1,
                          1.25,
                          72.0,
                          -2.5e-300,
                          1e10,
                          double(1.1f),
                          std::numeric_limits<double>::max(),
                          std::numeric_limits<double>::denorm_min(),
                          -1e7};
  for (const double v : cases) {
    const std::string text = Json(v).text();
    const Json back = parse_json(text);
    ASSERT_TRUE(back.is_number()) << text;
    EXPECT_EQ(back.as_number(), v) << text;
  }
  EXPECT_EQ(Json(72.0).text(), "72\n");
  EXPECT_EQ(Json(40).text(), "40\n");
  // A float in its own shortest digits, not the double's.
  EXPECT_EQ(Json(11.397564f).text(), "11.397564\n");
  EXPECT_EQ(static_cast<float>(parse_json("11.397564").as_number()),
            11.397564f);
  EXPECT_EQ(Json(std::nan("")).text(), "null\n");
  EXPECT_EQ(Json(-std::numeric_limits<float>::infinity()).text(), "null\n");
}

TEST(Json, StringsAreEscapedAndAlwaysUtf8) {
  struct Case {
    std::string text;
    std::string json;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"line\nand\ttab\r", "\"line\\nand\\ttab\\r\""},
      {std::string("\x01\x1b[2J\x7f", 6), "\"\\u0001\\u001b[2J\\u007f\""},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      // Bytes that are not UTF-8: a stray byte, an overlong form, a
      // surrogate, a sequence cut short.
      {"a\xff"
       "b",
       "\"a\xef\xbf\xbd"
       "b\""},
      {"\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
      {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
      {"\xe2\x82", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json_quoted(c.text), c.json);
    // What is written is read: valid text comes back as it was.
    const Json back = parse_json(c.json);
    ASSERT_TRUE(back.is_string()) << c.json;
    EXPECT_EQ(json_quoted(back.as_string()), c.json);
  }
  EXPECT_EQ(parse_json("\"\\ud83d\\ude00 \\u00e9\\/\"").as_string(),
            "\xf0\x9f\x98\x80 \xc3\xa9/");
  EXPECT_EQ(parse_json("\"\\b\\f\\n\\r\\t\\\"\\\\\"").as_string(),
            "\b\f\n\r\t\"\\");
}

TEST(Json, TheParserRefusesWhatIsNotJson) {
  const std::string deep(65, '[');
  const std::string cases[] = {
      "",
      "   ",
      "{",
      "[1,]",
      "{\"a\" 1}",
      "{\"a\":1,}",
      "{\"a\":1,\"a\":2}",
      "{1:2}",
      "01",
      "1.",
      ".5",
      "-",
      "1e",
      "+1",
      "inf",
      "NaN",
      "1e999",
      "nul",
      "tru",
      "[1] 2",
      "\"open",
      "\"\\x\"",
      "\"\\u12\"",
      "\"\\ud800\"",
      "\"\\ude00\"",
      "\"\\ud800\\u0041\"",
      "\"\\",
      std::string("\"a\x01\""),
      "\"\xff\"",
      deep,
  };
  for (const std::string& text : cases) {
    EXPECT_THROW(parse_json(text), JsonError) << text;
  }
  try {
    parse_json("[1, 2, x]");
    FAIL();
  } catch (const JsonError& e) {
    EXPECT_STREQ(e.what(), "not JSON at byte 7: not the start of a value");
  }
}

TEST(Json, TheParserTakesWhatTheWriterWrites) {
  Json doc = Json::object();
  doc.set("schema", 1)
      .set("kind", "range")
      .set("black", Json())
      .set("ok", true)
      .set("frames", Json::array().push(1).push(2).push(-3))
      .set("left",
           Json::array().push(
               Json::object().set("frame", 23).set("reason", "cut short")));
  doc.set("kind", "render");  // replaces, keeping its place
  const std::string text = doc.text();
  EXPECT_EQ(text,
            "{\n"
            "  \"schema\": 1,\n"
            "  \"kind\": \"render\",\n"
            "  \"black\": null,\n"
            "  \"ok\": true,\n"
            "  \"frames\": [1, 2, -3],\n"
            "  \"left\": [\n"
            "    {\"frame\": 23, \"reason\": \"cut short\"}\n"
            "  ]\n"
            "}\n");
  const Json back = parse_json(text);
  EXPECT_EQ(back.text(), text);
  EXPECT_TRUE(back.find("black")->is_null());
  EXPECT_EQ(back.find("frames")->as_array()[2].as_number(), -3);
  EXPECT_EQ(back.find("absent"), nullptr);
  EXPECT_THROW(back.find("kind")->as_number(), std::logic_error);
  // Nesting to 64 levels is fine.
  EXPECT_NO_THROW(parse_json(std::string(64, '[') + std::string(64, ']')));
}

}  // namespace
}  // namespace lumenrake::cli
