// Content hashes and quick fingerprints of a document's file. The hash reads
// the whole file in pieces, never all of it at once; the fingerprint reads at
// most its first 131,072 bytes and takes the size from the file's attributes.
// Stateless; any thread. Sizes are bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "platform/FileSystem.hpp"

namespace suitesyncdocuments {

namespace SuiteFileHash {
// 64 lower-case hexadecimal digits of the SHA-256 of every byte of the file.
platform::FileResult<std::string> sha256Hex(const std::filesystem::path& file);
}  // namespace SuiteFileHash

namespace SuiteFingerprint {
inline constexpr std::uint64_t headLength = 131'072;
// "<size>-<hex SHA-256 of the first 131,072 bytes>".
platform::FileResult<std::string> of(const std::filesystem::path& file);
std::string make(std::int64_t size, std::span<const std::uint8_t> head);
}  // namespace SuiteFingerprint

}  // namespace suitesyncdocuments
