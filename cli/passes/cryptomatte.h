#pragma once

// Cryptomatte layers as ID passes: the hash of a name as Cryptomatte
// stores it in a pixel, the manifest that names the hashes, and each
// pixel's rank-0 ID numbered by the manifest's names.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumenrake::cli {

// MurmurHash3's 32-bit hash (the x86 variant) of `bytes`.
std::uint32_t murmur3_32(std::string_view bytes, std::uint32_t seed = 0);

// MurmurHash3's finaliser: every bit of `h` mixed into every bit.
std::uint32_t murmur3_mix(std::uint32_t h);

// The bits of the float a Cryptomatte pixel holds for a 32-bit hash: the
// hash with its exponent kept from 1 to 254, so that the float is neither
// zero, subnormal, infinite nor NaN ("uint32_to_float32").
std::uint32_t cryptomatte_float_bits(std::uint32_t hash);

// The float bits of a name's ID: MurmurHash3_32 of its UTF-8 bytes, seed 0,
// as a float.
inline std::uint32_t cryptomatte_name_bits(std::string_view name) {
  return cryptomatte_float_bits(murmur3_32(name));
}

// The names of one Cryptomatte layer.
struct CryptoManifest {
  struct Entry {
    std::string name;
    std::uint32_t bits = 0;  // the float bits the manifest gives the name
  };
  // Sorted by the names' bytes, one entry a name: ID n is entries[n - 1].
  std::vector<Entry> entries;
  // Entries left out: a value that is not a hash of 8 hex digits, or a
  // name given again.
  std::size_t skipped = 0;
  // Entries whose hash is not MurmurHash3_32 of their name (kept as the
  // manifest gives them: the pixels hold what the renderer wrote).
  std::size_t mismatched = 0;
  // Why the manifest could not be read, or empty.
  std::string error;
};

// The most text and entries a manifest may have; beyond them it is not
// read (the error says so).
inline constexpr std::size_t kManifestMaxBytes = std::size_t(64) << 20;
inline constexpr std::size_t kManifestMaxEntries = 1u << 20;

// Reads a manifest, a JSON object of names and hashes ({"bunny":
// "13851a76", ...}). Any text is taken: what is not such an object gives
// an error and no entries, entries of another form are skipped.
CryptoManifest parse_manifest(std::string_view json);

// Each pixel's ID from a Cryptomatte layer's rank-0 channels: the ID of the
// hash in `ids` (1..N in the manifest's order), 0 where `coverage` is 0 (or
// not above it, or not a number). Hashes the manifest lacks are numbered
// after N in the order of their bits; `unknown` lists them in that order.
// The most different hashes a frame may hold that its manifest lacks:
// each costs memory to number, and far more than an ID channel can tell
// apart is damage. rank_zero_ids throws InputError beyond it.
inline constexpr std::size_t kMaxUnknownIds = std::size_t(1) << 20;
struct RankZeroIds {
  std::vector<float> ids;
  std::vector<std::uint32_t> unknown;
};
RankZeroIds rank_zero_ids(std::span<const float> ids,
                          std::span<const float> coverage,
                          const CryptoManifest& manifest);

// The bits of a float, and a float of bits.
std::uint32_t float_bits(float value);
float bits_float(std::uint32_t bits);

// "13851a76": a hash as the manifest writes it.
std::string hash_text(std::uint32_t bits);

}  // namespace lumenrake::cli
