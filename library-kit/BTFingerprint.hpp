// A cheap identity of one version of a file's content: its byte size in
// decimal, "-", and the SHA-256 of its first 131,072 bytes in lower-case hex.
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "platform/FileSystem.hpp"

namespace librarykit {

struct BTFingerprint {
    static constexpr std::size_t prefixByteCount = 131'072;

    // `prefix` is digested whole; callers pass at most prefixByteCount bytes.
    static std::string fingerprint(std::int64_t byteSize, std::span<const std::uint8_t> prefix);
    // The buffer's whole length and the digest of its first prefixByteCount bytes.
    static std::string fingerprint(std::span<const std::uint8_t> bytes);
    // The size from the open file's attributes, at most prefixByteCount bytes
    // read; the file system's error as it came.
    static platform::FileResult<std::string> fingerprint(const std::filesystem::path& file);
};

}  // namespace librarykit
