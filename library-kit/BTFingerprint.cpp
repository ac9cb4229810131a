/*
 * Builds a text identity for content from its size and a hash of its leading bytes. The buffer and
 * path overloads both end in the first overload, so a buffer and a file holding the same bytes get
 * the same text.
 */
#include "library-kit/BTFingerprint.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/SHA256.hpp"

namespace librarykit {
namespace {

// Takes errno as it stands, so call it before anything that may change errno.
platform::FileError systemError(const std::filesystem::path& file, std::string operation) {
    return platform::FileError{
        platform::FileError::Kind::system, errno, file, std::move(operation), {}, std::nullopt};
}

}  // namespace

std::string BTFingerprint::fingerprint(std::int64_t byteSize,
                                       std::span<const std::uint8_t> prefix) {
    return std::to_string(byteSize) + "-" +
           platform::SHA256::hexDigest(platform::SHA256::hash(prefix));
}

std::string BTFingerprint::fingerprint(std::span<const std::uint8_t> bytes) {
    return fingerprint(static_cast<std::int64_t>(bytes.size()),
                       bytes.first(std::min(bytes.size(), prefixByteCount)));
}

platform::FileResult<std::string> BTFingerprint::fingerprint(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(systemError(file, "open"));
    // Closes the descriptor on each return below; error values are built before this destructor
    // runs.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::unexpected(systemError(file, "stat"));
    std::vector<std::uint8_t> prefix(prefixByteCount);
    std::size_t filled = 0;
    // pread may return less than asked: after 100,000 bytes the next call asks for 31,072 at
    // offset 100,000.
    while (filled < prefix.size()) {
        const auto got = ::pread(fd, prefix.data() + filled, prefix.size() - filled, off_t(filled));
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(systemError(file, "read"));
        }
        if (got == 0) break;
        filled += std::size_t(got);
    }
    // Drops the unfilled zeros of a shorter file, which would otherwise change the digest.
    prefix.resize(filled);
    return fingerprint(static_cast<std::int64_t>(info.st_size), prefix);
}

}  // namespace librarykit
