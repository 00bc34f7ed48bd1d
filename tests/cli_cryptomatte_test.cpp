// The parts of a Cryptomatte layer the tool reads as IDs: the hash of a
// name, the manifest (any text, never a crash), and each pixel's rank-0
// ID numbered by the manifest's names.
#include "passes/cryptomatte.h"

#include <gtest/gtest.h>

#include <string>

#include "diagnostics/errors.h"

namespace lumenrake::cli {
namespace {

TEST(Cryptomatte, MurmurHashOfKnownTexts) {
  // Values worked out from the hash's description by a second program,
  // written apart from this one.
  struct Case {
    std::string text;
    std::uint32_t hash;
  } cases[] = {
      {"", 0x00000000u},
      {"a", 0x3c2569b2u},
      {"ab", 0x9bbfd75fu},
      {"abc", 0xb3dd93fau},
      {"hello", 0x248bfa47u},
      {"bunny", 0x13851a76u},
      {"Plane.001", 0x8e5d0412u},
      {"The quick brown fox jumps over the lazy dog", 0x2e4ff723u},
  };
  for (const Case& c : cases) EXPECT_EQ(murmur3_32(c.text), c.hash) << c.text;
  EXPECT_NE(murmur3_32("hello", 1), murmur3_32("hello"));
}

TEST(Cryptomatte, HashBitsAreAlwaysANormalFloat) {
  // The exponent is kept from 1 to 254; sign and mantissa stay.
  EXPECT_EQ(cryptomatte_float_bits(0x00000000u), 0x00800000u);
  EXPECT_EQ(cryptomatte_float_bits(0x807fffffu), 0x80ffffffu);
  EXPECT_EQ(cryptomatte_float_bits(0x7f800001u), 0x7f000001u);
  EXPECT_EQ(cryptomatte_float_bits(0xfff395e7u), 0xff7395e7u);
  EXPECT_EQ(cryptomatte_float_bits(0x13851a76u), 0x13851a76u);
  EXPECT_EQ(cryptomatte_name_bits("Sphère"), 0xff7395e7u);
  EXPECT_EQ(hash_text(0x0000ab01u), "0000ab01");
}

TEST(Cryptomatte, ManifestNamesInTheOrderOfTheirBytes) {
  const std::string json =
      R"({"bunny": "13851a76", "Plane.001": "8e5d0412",)"
      R"( "\u00e9mile": "E2AF8199", "a": "3c2569b2", "ab": "12345678"})";
  const CryptoManifest m = parse_manifest(json);
  EXPECT_EQ(m.error, "");
  ASSERT_EQ(m.entries.size(), 5u);
  // Capitals before small letters, "a" before "ab", and "\u00e9" (the
  // bytes 0xc3 0xa9) after every ASCII letter.
  EXPECT_EQ(m.entries[0].name, "Plane.001");
  EXPECT_EQ(m.entries[1].name, "a");
  EXPECT_EQ(m.entries[2].name, "ab");
  EXPECT_EQ(m.entries[3].name, "bunny");
  EXPECT_EQ(m.entries[4].name, "\xc3\xa9mile");
  EXPECT_EQ(m.entries[4].bits, 0xe2af8199u);
  EXPECT_EQ(m.skipped, 0u);
  // "ab" does not carry its name's hash.
  EXPECT_EQ(m.mismatched, 1u);
}

TEST(Cryptomatte, ManifestOfAnyTextIsReadOrRefused) {
  struct Case {
    std::string json;
    std::size_t entries, skipped;
    bool error;
  } cases[] = {
      {"{}", 0, 0, false},
      {R"({"a": "3c2569b2", "a": "00000001"})", 1, 1, false},
      {R"({"a": 3, "b": null, "c": [1, {"d": "00000001"}], "e": {"f": "1"},)"
       R"( "g": "xyz", "h": "123456789", "i": "", "j": "3c2569b2"})",
       1, 7, false},
      {"", 0, 0, true},
      {"[]", 0, 0, true},
      {R"("a")", 0, 0, true},
      {"3", 0, 0, true},
      {R"({"a": "3c2569b2")", 0, 0, true},
      {R"({"a": "3c2569b2"} {})", 0, 0, true},
      {R"({"a": "3c2569b2"} x)", 0, 0, true},
      {"{\"\xff\": \"3c2569b2\"}", 0, 0, true},
      {std::string("{\"a\0b\": \"1\"}", 12), 0, 0, true},
      {std::string(100000, '['), 0, 0, true},
      {"{\"a\":" + std::string(100000, '['), 0, 0, true},
      {"{\"a\":" + std::string(50000, '[') + std::string(50000, ']') + "}", 0,
       1, false},
  };
  for (const Case& c : cases) {
    const CryptoManifest m = parse_manifest(c.json);
    const std::string shown = c.json.substr(0, 40);
    EXPECT_EQ(m.entries.size(), c.entries) << shown;
    EXPECT_EQ(m.skipped, c.skipped) << shown;
    EXPECT_EQ(!m.error.empty(), c.error) << shown << ": " << m.error;
  }
}

TEST(Cryptomatte, RankZeroIdsByTheManifest) {
  const CryptoManifest m =
      parse_manifest(R"({"bunny": "13851a76", "a": "3c2569b2"})");
  // IDs: a 1, bunny 2; two hashes the manifest lacks, numbered in the
  // order of their bits.
  const float a = bits_float(0x3c2569b2u), bunny = bits_float(0x13851a76u);
  const float high = bits_float(0x9bbfd75fu), low = bits_float(0x00800000u);
  const std::vector<float> ids{bunny, a, a, high, low, bunny, 0.0f, high};
  const std::vector<float> coverage{1.0f,  0.5f,  0.0f, 0.25f,
                                    0.75f, -1.0f, 0.0f, 1e-30f};
  const RankZeroIds r = rank_zero_ids(ids, coverage, m);
  EXPECT_EQ(r.ids, (std::vector<float>{2, 1, 0, 4, 3, 0, 0, 4}));
  EXPECT_EQ(r.unknown, (std::vector<std::uint32_t>{0x00800000u, 0x9bbfd75fu}));
  // Without a manifest every hash is unknown.
  const RankZeroIds none = rank_zero_ids(ids, coverage, CryptoManifest{});
  EXPECT_EQ(none.ids, (std::vector<float>{2, 3, 0, 4, 1, 0, 0, 4}));
}

// A frame of more different unnamed hashes than an ID channel can hold is
// damage, refused before it costs memory beyond its planes.
TEST(Cryptomatte, TooManyUnnamedHashesAreRefused) {
  for (const std::size_t extra : {0u, 1u}) {
    const std::size_t n = kMaxUnknownIds + extra;
    std::vector<float> ids(n);
    for (std::size_t i = 0; i < n; ++i)
      ids[i] = bits_float(0x3f800000u + static_cast<std::uint32_t>(i));
    const std::vector<float> coverage(n, 1.0f);
    if (extra) {
      EXPECT_THROW(rank_zero_ids(ids, coverage, CryptoManifest{}), InputError);
    } else {
      EXPECT_EQ(rank_zero_ids(ids, coverage, CryptoManifest{}).unknown.size(),
                n);
    }
  }
}

}  // namespace
}  // namespace lumenrake::cli
