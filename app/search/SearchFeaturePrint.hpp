// The similarity print of an image: a vector of floats archived as the magic
// "QMFP", a version byte, a little-endian 32-bit count and the values as
// little-endian 32-bit floats. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace quillmarsh::FeaturePrint {

inline constexpr std::uint8_t version = 1;

std::vector<std::uint8_t> archive(const std::vector<float>& values);
// None for a blob of another kind, version or length, or with a value that is
// not finite.
std::optional<std::vector<float>> unarchive(const std::vector<std::uint8_t>& blob);
// Euclidean distance; none when either blob does not unarchive or the lengths differ.
std::optional<float> distance(const std::vector<std::uint8_t>& a,
                              const std::vector<std::uint8_t>& b);

}  // namespace quillmarsh::FeaturePrint
