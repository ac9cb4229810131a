// SHA-256 digests of bytes, text and file prefixes, whole or incrementally.
// A SHA256 hasher belongs to one thread at a time; the static functions may be
// called from any thread. Sizes are bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/FileSystem.hpp"

namespace platform {

class SHA256 {
public:
    using Digest = std::array<std::uint8_t, 32>;

    SHA256();
    ~SHA256();
    SHA256(SHA256&&) noexcept;
    SHA256& operator=(SHA256&&) noexcept;
    SHA256(const SHA256&) = delete;
    SHA256& operator=(const SHA256&) = delete;

    void update(std::span<const std::uint8_t> bytes);
    void update(std::string_view bytes);
    // The digest of everything given since construction or the last
    // finalize(); the hasher then starts over.
    Digest finalize();

    static Digest hash(std::span<const std::uint8_t> bytes);
    static Digest hash(std::string_view bytes);
    // Lower-case hexadecimal, 64 characters.
    static std::string hexDigest(const Digest& digest);
    static std::string hexDigest(std::string_view bytes);

    // The digest of the first `maxBytes` bytes of the file (all of it when it
    // is shorter).
    static FileResult<Digest> hashFile(const std::filesystem::path& path,
                                       std::uint64_t maxBytes = UINT64_MAX);

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

}  // namespace platform
