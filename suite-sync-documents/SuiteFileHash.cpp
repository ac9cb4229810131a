/*
 * Hashes whole files and builds short fingerprints from a size and the hash of a file's beginning.
 * Both ways of making a fingerprint end in one formatter, so their texts can be compared.
 */
#include "suite-sync-documents/SuiteFileHash.hpp"

#include <fmt/format.h>

#include <limits>

#include "platform/SHA256.hpp"

namespace suitesyncdocuments {

platform::FileResult<std::string> SuiteFileHash::sha256Hex(const std::filesystem::path& file) {
    auto digest = platform::SHA256::hashFile(file);
    if (!digest) return std::unexpected(digest.error());
    return platform::SHA256::hexDigest(*digest);
}

namespace {
std::string fingerprintText(std::int64_t size, const platform::SHA256::Digest& digest) {
    return fmt::format("{}-{}", size, platform::SHA256::hexDigest(digest));
}
}  // namespace

// Files of equal size that differ only after the first headLength bytes get the same fingerprint.
platform::FileResult<std::string> SuiteFingerprint::of(const std::filesystem::path& file) {
    auto info = platform::FileSystem::stat(file);
    if (!info) return std::unexpected(info.error());
    auto digest = platform::SHA256::hashFile(file, headLength);
    if (!digest) return std::unexpected(digest.error());
    // Sizes beyond the signed 64-bit range are clamped, as a plain cast would turn them negative.
    const auto size = info->size > std::uint64_t(std::numeric_limits<std::int64_t>::max())
                          ? std::numeric_limits<std::int64_t>::max()
                          : static_cast<std::int64_t>(info->size);
    return fingerprintText(size, *digest);
}

// Hashes all of head, so it matches the fingerprint of a file only when head holds exactly the
// file's first headLength bytes, or the whole of a shorter file.
std::string SuiteFingerprint::make(std::int64_t size, std::span<const std::uint8_t> head) {
    return fingerprintText(size, platform::SHA256::hash(head));
}

}  // namespace suitesyncdocuments
