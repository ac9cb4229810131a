// Base64 text of bytes (RFC 4648), in the standard alphabet with padding or in
// the URL-safe alphabet without it. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::base64 {

enum class Alphabet { standard, url };

// Standard: "+/" with "=" padding; url: "-_" and no padding.
std::string encode(std::span<const std::uint8_t> bytes, Alphabet alphabet = Alphabet::standard);
// None for a character outside the alphabet, a wrong length or misplaced padding.
std::optional<std::vector<std::uint8_t>> decode(std::string_view text,
                                                Alphabet alphabet = Alphabet::standard);

}  // namespace platform::base64
