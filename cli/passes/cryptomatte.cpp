/*
 * Reads a JSON manifest of names and hashes, and turns a plane of hashes stored as floats into
 * small consecutive IDs. parse_manifest runs ManifestReader over the text, then sorts the entries,
 * drops repeated names and counts hashes that do not fit their name. rank_zero_ids numbers pixels
 * by the position of their entry, so the entries must keep their order for an ID to lead back to
 * its name. Hashes are compared as bit patterns, not as float values. A bad manifest is reported
 * in its error field, while too many unnamed IDs throw.
 */
#include "passes/cryptomatte.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "diagnostics/errors.h"

namespace lumenrake::cli {

namespace {

// Multipliers of the 32-bit MurmurHash3; other values would no longer match hashes made elsewhere.
constexpr std::uint32_t kC1 = 0xcc9e2d51u;
constexpr std::uint32_t kC2 = 0x1b873593u;

std::uint32_t scrambled(std::uint32_t k) {
  k *= kC1;
  k = std::rotl(k, 15);
  return k * kC2;
}

// The hash of a manifest's value: 1 to 8 hex digits, else none.
bool parse_hash(std::string_view text, std::uint32_t& bits) {
  // Eight digits fill the 32 bits exactly, so the shifts below lose nothing. "1a" gives 1, then 1
  // * 16 + 10 = 26. `bits` is left alone on failure.
  if (text.empty() || text.size() > 8) return false;
  std::uint32_t value = 0;
  for (const char c : text) {
    int digit = 0;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return false;
    }
    value = value << 4 | static_cast<std::uint32_t>(digit);
  }
  bits = value;
  return true;
}

// Reads the manifest's events one by one: only the top object's string
// members become entries; anything nested is passed over, and nothing of
// it is kept, so that any text costs memory in proportion to its entries.
class ManifestReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit ManifestReader(CryptoManifest& out) : out_(out) {}

  // A handler that returns false stops the parser, and sax_parse then returns false too.
  bool null() override { return other(); }
  bool boolean(bool) override { return other(); }
  bool number_integer(number_integer_t) override { return other(); }
  bool number_unsigned(number_unsigned_t) override { return other(); }
  bool number_float(number_float_t, const string_t&) override {
    return other();
  }
  bool binary(binary_t&) override { return other(); }
  bool string(string_t& value) override {
    if (depth_ != 1) return other();
    std::uint32_t bits = 0;
    // A string that is no hash costs only its own entry; reading goes on.
    if (!parse_hash(value, bits)) {
      ++out_.skipped;
      return true;
    }
    // Repeated names count towards this limit as well, since they are dropped only after the whole
    // text is read.
    if (out_.entries.size() >= kManifestMaxEntries) {
      out_.error =
          "more than " + std::to_string(kManifestMaxEntries) + " names";
      return false;
    }
    // The moved-from key_ is set again by key() before the next member's value arrives.
    out_.entries.push_back({std::move(key_), bits});
    return true;
  }
  bool start_object(std::size_t) override {
    if (depth_ == 0 && seen_top_) return false;
    // Counted once, whatever it holds: {"a": {"b": 1, "c": 2}} adds 1, because values at depth 2
    // are not counted.
    if (depth_ == 1) ++out_.skipped;  // a member that is an object
    seen_top_ = true;
    ++depth_;
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 0) {
      out_.error = "not a JSON object";
      return false;
    }
    if (depth_ == 1) ++out_.skipped;
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool key(string_t& value) override {
    if (depth_ == 1) key_ = std::move(value);
    return true;
  }
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception&) override {
    if (out_.error.empty())
      out_.error = "not JSON (at byte " + std::to_string(position) + ")";
    return false;
  }

 private:
  // A bare value as the whole document is an error, as a member of the top object it counts as
  // skipped, and deeper down it is ignored.
  bool other() {
    if (depth_ == 0) {
      out_.error = "not a JSON object";
      return false;
    }
    if (depth_ == 1) ++out_.skipped;
    return true;
  }

  CryptoManifest& out_;
  std::string key_;
  // Objects and arrays now open: 0 outside the top value, 1 among the top object's members.
  int depth_ = 0;
  bool seen_top_ = false;
};

}  // namespace

// Mixes in whole four-byte blocks, then the up to three bytes left, then the length. "abcdef" is
// one block and a tail of two bytes, which enters the switch at case 2.
std::uint32_t murmur3_32(std::string_view bytes, std::uint32_t seed) {
  std::uint32_t h = seed;
  const std::size_t blocks = bytes.size() / 4;
  for (std::size_t i = 0; i < blocks; ++i) {
    // Blocks are read as little-endian words, whatever the machine.
    const auto* b =
        reinterpret_cast<const unsigned char*>(bytes.data() + 4 * i);
    const std::uint32_t k = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 |
                            std::uint32_t(b[2]) << 16 |
                            std::uint32_t(b[3]) << 24;
    h ^= scrambled(k);
    h = std::rotl(h, 13);
    h = h * 5 + 0xe6546b64u;
  }
  const auto* tail =
      reinterpret_cast<const unsigned char*>(bytes.data() + 4 * blocks);
  std::uint32_t k = 0;
  switch (bytes.size() & 3) {
    case 3:
      k ^= std::uint32_t(tail[2]) << 16;
      [[fallthrough]];
    case 2:
      k ^= std::uint32_t(tail[1]) << 8;
      [[fallthrough]];
    case 1:
      k ^= std::uint32_t(tail[0]);
      h ^= scrambled(k);
      break;
    default:
      break;
  }
  // A tail of zero bytes leaves h unchanged, so without the length one zero byte would hash like
  // empty text.
  return murmur3_mix(h ^ static_cast<std::uint32_t>(bytes.size()));
}

// Every step can be undone (the multipliers are odd), so different inputs stay different.
std::uint32_t murmur3_mix(std::uint32_t h) {
  h ^= h >> 16;
  h *= 0x85ebca6bu;
  h ^= h >> 13;
  h *= 0xc2b2ae35u;
  h ^= h >> 16;
  return h;
}

// Keeps the exponent within 1 to 254, so that the bits are never a zero, denormal, infinity or NaN
// as a float. 0 becomes 0x00800000 and 0xffffffff becomes 0xff7fffff; two hashes can therefore end
// up with the same bits.
std::uint32_t cryptomatte_float_bits(std::uint32_t hash) {
  const std::uint32_t exponent =
      std::clamp<std::uint32_t>(hash >> 23 & 0xffu, 1u, 254u);
  return (hash & 0x807fffffu) | exponent << 23;
}

std::uint32_t float_bits(float value) {
  return std::bit_cast<std::uint32_t>(value);
}

float bits_float(std::uint32_t bits) {
  return std::bit_cast<float>(bits);
}

// Leading zeros are kept, so 0x1a gives "0000001a"; nine chars hold the digits and the terminator.
std::string hash_text(std::uint32_t bits) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", bits);
  return text;
}

CryptoManifest parse_manifest(std::string_view json) {
  CryptoManifest out;
  if (json.size() > kManifestMaxBytes) {
    out.error =
        "larger than " + std::to_string(kManifestMaxBytes >> 20) + " MiB";
    return out;
  }
  ManifestReader reader(out);
  const bool read =
      nlohmann::json::sax_parse(json.begin(), json.end(), &reader);
  if (!read || !out.error.empty()) {
    // start_object can refuse without a message, and an empty error would read as success.
    if (out.error.empty()) out.error = "not a JSON object";
    // What was read before the failure is dropped, so a failed manifest carries only its error.
    out.entries.clear();
    out.skipped = 0;
    return out;
  }
  // One entry a name, the first given; then in the order of the names'
  // bytes, which std::string compares as unsigned char.
  std::stable_sort(
      out.entries.begin(), out.entries.end(),
      [](const auto& a, const auto& b) { return a.name < b.name; });
  // Of equal names unique keeps the first, which is the first given only because the sort is
  // stable.
  const auto end = std::unique(
      out.entries.begin(), out.entries.end(),
      [](const auto& a, const auto& b) { return a.name == b.name; });
  out.skipped += static_cast<std::size_t>(out.entries.end() - end);
  out.entries.erase(end, out.entries.end());
  for (const CryptoManifest::Entry& e : out.entries) {
    // The entry keeps the manifest's own hash, and pixels are matched by that one.
    if (cryptomatte_name_bits(e.name) != e.bits) ++out.mismatched;
  }
  return out;
}

// A named pixel gets its entry's index plus one, leaving 0 for pixels without coverage. Unnamed
// hashes are numbered after the last entry, which takes a second pass because their order is known
// only once all are collected. With 3 entries and unnamed bits 0x20 and 0x10, 0x10 becomes 4 and
// 0x20 becomes 5.
RankZeroIds rank_zero_ids(std::span<const float> ids,
                          std::span<const float> coverage,
                          const CryptoManifest& manifest) {
  // Several names with one hash: the pixel is the first name's.
  std::unordered_map<std::uint32_t, std::uint32_t> known;
  known.reserve(manifest.entries.size());
  for (std::size_t i = 0; i < manifest.entries.size(); ++i)
    known.emplace(manifest.entries[i].bits, static_cast<std::uint32_t>(i + 1));
  RankZeroIds out;
  const std::size_t pixels = std::min(ids.size(), coverage.size());
  out.ids.assign(pixels, 0.0f);
  std::unordered_map<std::uint32_t, std::uint32_t> unknown;
  for (std::size_t i = 0; i < pixels; ++i) {
    // Written as a negation so that a NaN coverage is skipped too.
    if (!(coverage[i] > 0.0f)) continue;
    const std::uint32_t bits = float_bits(ids[i]);
    const auto found = known.find(bits);
    if (found != known.end()) {
      // Floats hold whole numbers exactly up to 16777216, so named and unnamed IDs together must
      // stay within that.
      out.ids[i] = static_cast<float>(found->second);
    } else if (unknown.emplace(bits, 0u).second &&
               unknown.size() > kMaxUnknownIds) {
      throw InputError("more than " + std::to_string(kMaxUnknownIds) +
                       " different IDs that the manifest does not name");
    }
  }
  if (unknown.empty()) return out;
  for (const auto& [bits, id] : unknown) out.unknown.push_back(bits);
  // Sorting makes the numbers independent of the map's order and of where the pixels lie.
  std::sort(out.unknown.begin(), out.unknown.end());
  const std::uint32_t first =
      static_cast<std::uint32_t>(manifest.entries.size()) + 1;
  for (std::size_t n = 0; n < out.unknown.size(); ++n)
    unknown[out.unknown[n]] = first + static_cast<std::uint32_t>(n);
  for (std::size_t i = 0; i < pixels; ++i) {
    // A covered pixel still at 0 is one the first pass did not find in the manifest, so its bits
    // are in `unknown`.
    if (!(coverage[i] > 0.0f) || out.ids[i] != 0.0f) continue;
    out.ids[i] = static_cast<float>(unknown[float_bits(ids[i])]);
  }
  return out;
}

}  // namespace lumenrake::cli
