#include "app/sync/FileFacts.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <span>
#include <vector>

#include "library-kit/BTFingerprint.hpp"
#include "library-kit/BTXMPDocument.hpp"
#include "platform/FileSystem.hpp"

namespace quillmarsh {

using librarykit::BTSyncStoreLite;

std::optional<FileSizeAndDate> fileSizeAndModificationDate(const std::filesystem::path& file) {
    return fileSizeAndModificationDate(file.c_str());
}

std::optional<FileSizeAndDate> fileSizeAndModificationDate(const char* file) {
    return fileSizeAndModificationDate(AT_FDCWD, file);
}

std::optional<FileSizeAndDate> fileSizeAndModificationDate(int folder, const char* name) {
    const auto facts = [](std::int64_t size, std::int64_t seconds, long nanoseconds) {
        return FileSizeAndDate{size, platform::Date::fromUnixTime(static_cast<double>(seconds) +
                                                                  static_cast<double>(nanoseconds) *
                                                                      1e-9)};
    };
    struct statx sx {};
    if (::statx(folder, name, 0, STATX_TYPE | STATX_SIZE | STATX_MTIME, &sx) != 0) {
        if (errno != ENOSYS) return std::nullopt;
        struct stat info {};
        if (::fstatat(folder, name, &info, 0) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
        return facts(info.st_size, info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
    }
    if (!S_ISREG(sx.stx_mode)) return std::nullopt;
    return facts(std::int64_t(sx.stx_size), sx.stx_mtime.tv_sec, long(sx.stx_mtime.tv_nsec));
}

std::optional<std::string> contentFingerprint(const std::filesystem::path& file,
                                              std::int64_t byteSize) {
    // Opened without waiting, so a FIFO or device is refused before any read.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    thread_local std::vector<std::uint8_t> head(librarykit::BTFingerprint::prefixByteCount);
    std::size_t filled = 0;
    while (filled < head.size()) {
        const auto got = ::pread(fd, head.data() + filled, head.size() - filled, off_t(filled));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        filled += std::size_t(got);
    }
    return librarykit::BTFingerprint::fingerprint(byteSize, std::span(head).first(filled));
}

std::optional<SidecarState> ScanDigests::sidecarState(const std::filesystem::path& sidecar) {
    const auto facts = fileSizeAndModificationDate(sidecar);
    if (!facts) return std::nullopt;
    return sidecarState(sidecar, *facts);
}

std::optional<SidecarState> ScanDigests::sidecarState(const std::string& sidecar,
                                                      const FileSizeAndDate& facts) {
    if (auto cached = sidecars_.lookup(sidecar, facts.modifiedAt)) return cached;
    const auto packet = librarykit::BTXMPDocument::readPacket(sidecar);
    if (!packet) return std::nullopt;
    SidecarState state{librarykit::BTXMPDocument::digest(*packet),
                       librarykit::BTXMPDocument::modifyDate(*packet),
                       librarykit::BTXMPDocument::assetID(*packet)};
    sidecars_.store(sidecar, facts.modifiedAt, state);
    return state;
}

std::filesystem::path ScanDigests::maskPath(const std::filesystem::path& image) {
    return image.parent_path() / (image.stem().string() + ".mask.png");
}

std::optional<MaskState> ScanDigests::maskState(const std::filesystem::path& image) {
    const auto mask = maskPath(image);
    const auto facts = fileSizeAndModificationDate(mask);
    if (!facts) return std::nullopt;
    if (auto cached = masks_.lookup(mask.string(), facts->modifiedAt)) return cached;
    platform::ReadOptions options;
    options.maximumSize = maximumMaskSize;
    const auto bytes = platform::FileSystem::readFile(mask, options);
    if (!bytes) return std::nullopt;
    MaskState state{librarykit::BTFingerprint::fingerprint(*bytes), facts->modifiedAt};
    masks_.store(mask.string(), facts->modifiedAt, state);
    return state;
}

bool applySidecarState(const std::optional<SidecarState>& state, BTSyncStoreLite::AssetRow& row) {
    const std::string digest = state ? state->digest : std::string();
    if (digest == row.xmpDigest) return false;
    row.xmpDigest = digest;
    row.xmpModifiedAt = state ? state->xmpModifiedAt : std::nullopt;
    row.pendingMask |= BTSyncStoreLite::Pending::record | BTSyncStoreLite::Pending::thumbnails |
                       BTSyncStoreLite::Pending::sidecar;
    row.thumbTiersUploaded = 0;
    return true;
}

bool applyMaskState(const std::optional<MaskState>& state, BTSyncStoreLite::AssetRow& row) {
    const std::string digest = state ? state->digest : std::string();
    if (digest == row.maskDigest) return false;
    row.maskDigest = digest;
    row.maskModifiedAt = state ? std::optional(state->modifiedAt) : std::nullopt;
    row.pendingMask |= BTSyncStoreLite::Pending::record | BTSyncStoreLite::Pending::mask;
    return true;
}

}  // namespace quillmarsh
