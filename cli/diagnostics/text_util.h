#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lumenrake::cli {

bool iequals(std::string_view a, std::string_view b);
std::string to_lower(std::string_view text);

// The parts one after another with `separator` between them:
// "a, b, c".
std::string joined(std::span<const std::string> parts,
                   std::string_view separator = ", ");

// The text with every byte that is not printable ASCII written as \xHH
// (and backslashes doubled), so that names and messages taken from files
// cannot send control sequences to the terminal.
std::string printable(std::string_view text);

// "512 MB", "1.6 GB": a byte count as messages show it (powers of 1024).
std::string byte_size(std::uint64_t bytes);

// "2G", "512M", "640k", "1000000" (bytes; K, M, G, T are powers of 1024,
// an optional trailing B is allowed). None when it does not parse or is 0.
std::optional<std::uint64_t> parse_byte_size(std::string_view text);

}  // namespace lumenrake::cli
