// The similarity print of an image: a vector of floats archived as the magic
// "QMFP", a version byte, a little-endian 32-bit count and the values as
// little-endian 32-bit floats. Version 1 is the 8 x 8 colour grid, compared
// by Euclidean distance; version 2 the learned print (unit length), compared
// by cosine distance. Prints of two versions are not compared. Pure
// functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace quillmarsh::FeaturePrint {

inline constexpr std::uint8_t version = 1;
inline constexpr std::uint8_t learnedVersion = 2;

std::vector<std::uint8_t> archive(const std::vector<float>& values, std::uint8_t kind = version);
// The blob's version; none for a blob of another kind.
std::optional<std::uint8_t> versionOf(const std::vector<std::uint8_t>& blob);
// None for a blob of another kind, an unknown version, a wrong length, or with
// a value that is not finite.
std::optional<std::vector<float>> unarchive(const std::vector<std::uint8_t>& blob);
// Euclidean distance of grids, cosine distance of learned prints; none when
// either blob does not unarchive, the versions or the lengths differ.
std::optional<float> distance(const std::vector<std::uint8_t>& a,
                              const std::vector<std::uint8_t>& b);

}  // namespace quillmarsh::FeaturePrint
