/*
 * A rotation runs as one sequence on the calling thread: the turn is announced, watching of the
 * file stops, the pixels are turned in memory, and the result goes to a staging path that is then
 * renamed over the original. Failures leave through one shared exit that announces the opposite
 * turn and resumes the watching, so the announced turns add up to zero. Cached renditions are
 * dropped only after the original has been replaced. The monitor and the cache are reached through
 * injected callbacks, each of which may be empty.
 */
#include "app/filecommands/ImageRotationService.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/browser/FileMonitor.hpp"
#include "app/cache/MultiResolutionCache.hpp"
#include "app/filecommands/AutoRotateOnThumbnail.hpp"
#include "app/filecommands/BrowserUndo.hpp"
#include "app/log/BufferedLogger.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/ImageSource.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/Paths.hpp"
#include "platform/RasterImageFile.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/UUID.hpp"

namespace quillmarsh {

namespace fs = std::filesystem;

namespace {

// The URL is captured by value because the block can run after the caller has returned.
void postRequested(const platform::URL& url, int quarterTurns) {
    platform::DispatchQueue::main().async([url, quarterTurns] {
        platform::NotificationCenter::defaultCenter().post(
            ImageRotationRequested{.imageURL = url, .quarterTurns = quarterTurns});
    });
}

}  // namespace

// One rename. From another file system the staged file is first copied
// beside the original and flushed, so that the original is replaced whole or
// not at all.
std::optional<std::string> ImageRotationService::replaceOriginal(const fs::path& staged,
                                                                 const fs::path& original) {
    // The turned file keeps the original's permissions.
    struct stat before {};
    // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits:
    // 0100644 becomes 0644. If stat fails, 0644 is the fallback.
    const mode_t mode = ::stat(original.c_str(), &before) == 0 ? (before.st_mode & 07777) : 0644;
    ::chmod(staged.c_str(), mode);
    // Within one file system rename swaps the name atomically, so a reader opens either the old
    // file or the new one.
    if (::rename(staged.c_str(), original.c_str()) == 0) return std::nullopt;
    // Only a rename across file systems goes on to the copy below. After another error the staged
    // file stays, and the caller removes it.
    if (errno != EXDEV) return std::strerror(errno);
    // The copy lies in the original's own folder so that the second rename does not cross file
    // systems.
    const fs::path beside =
        original.parent_path() /
        (std::string(ImageRotationService::stagingPrefix) + original.filename().string());
    auto bytes = platform::FileSystem::readFile(staged);
    if (!bytes) return bytes.error().description();
    // With O_EXCL an existing file of this name is an error and is not overwritten. The mode 0600
    // lasts only until fchmod, which the umask does not reduce.
    const int fd = ::open(beside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return std::strerror(errno);
    ::fchmod(fd, mode);
    // A short count is a failure too. The flush comes before the rename, so the original's name
    // never points to data that was not flushed.
    const bool written =
        ::write(fd, bytes->data(), bytes->size()) == static_cast<ssize_t>(bytes->size()) &&
        ::fsync(fd) == 0;
    // Saved at once because close may change errno.
    const int code = errno;
    ::close(fd);
    if (!written || ::rename(beside.c_str(), original.c_str()) != 0) {
        // A failed write reports the saved code, a failed rename the current errno. The text is
        // made before unlink can change errno again.
        const std::string reason = std::strerror(written ? errno : code);
        ::unlink(beside.c_str());
        return reason;
    }
    ::unlink(staged.c_str());
    return std::nullopt;
}

ImageRotationService::ImageRotationService(Services services) : services_(std::move(services)) {}

ImageRotationService& ImageRotationService::shared() {
    return platform::SharedInstance<ImageRotationService>::get();
}

std::shared_ptr<ImageRotationService> ImageRotationService::makeSharedInstance() {
    Services services;
    // The shared monitor and cache are looked up when a callback runs, not while the service is
    // being built.
    services.stopMonitoring = [](const platform::URL& url) {
        FileMonitor::shared().stopMonitoring(url);
    };
    services.startMonitoring = [](const platform::URL& url) {
        (void)FileMonitor::shared().startMonitoring(url);
    };
    // The file's pixels changed: every level of the image goes.
    services.invalidateCache = [](const platform::URL& url) {
        MultiResolutionCache::shared().invalidateCache(url, false, false);
    };
    return std::make_shared<ImageRotationService>(std::move(services));
}

// Without an orientation the photo counts as not mirrored. A clockwise turn (1) stays 1 for
// orientation 6 but becomes -1 for orientation 5, which rotate maps to (-1 + 4) % 4 = 3.
int ImageRotationService::pixelQuarterTurns(int quarterTurns, std::optional<int> exifOrientation) {
    const bool mirrored = exifOrientation && (*exifOrientation == 2 || *exifOrientation == 4 ||
                                              *exifOrientation == 5 || *exifOrientation == 7);
    return mirrored ? -quarterTurns : quarterTurns;
}

std::optional<fs::path> ImageRotationService::stagingURL(const platform::URL& imageURL) {
    const fs::path original = imageURL.path();
    const fs::path candidate =
        original.parent_path() / (std::string(stagingPrefix) + original.filename().string());
    ::unlink(candidate.c_str());
    // Creating a file and removing it again tests whether the folder really accepts one. The path
    // returned does not exist yet; the writer creates it.
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        ::unlink(candidate.c_str());
        return candidate;
    }
    const fs::path elsewhere = platform::Paths::caches() / "RotationStaging";
    if (!platform::FileSystem::createDirectories(elsewhere)) return std::nullopt;
    const fs::path staged = elsewhere / original.filename();
    ::unlink(staged.c_str());
    return staged;
}

std::expected<void, ImageRotationService::RotationError> ImageRotationService::rotate(
    const platform::URL& imageURL, bool counterclockwise) {
    const std::string id = platform::UUID::random().string().substr(0, 8);
    const std::string name = imageURL.lastPathComponent();
    BufferedLogger::log("🔄 [" + id + "] ROTATION START: " + name + " (" +
                        (counterclockwise ? "CCW" : "CW") + ")");
    const int turns = counterclockwise ? -1 : 1;
    postRequested(imageURL, turns);
    if (services_.stopMonitoring) services_.stopMonitoring(imageURL);

    // Shared exit for failures: it cancels the announced turn with its opposite and restarts the
    // watching stopped above.
    const auto fail = [&](RotationError error,
                          const std::string& line) -> std::unexpected<RotationError> {
        BufferedLogger::log("❌ [" + id + "] " + line);
        postRequested(imageURL, -turns);
        if (services_.startMonitoring) services_.startMonitoring(imageURL);
        return std::unexpected(error);
    };

    using Kind = platform::RasterFileError::Kind;
    std::optional<int> orientation;
    if (auto source = platform::ImageSource::open(imageURL.path()))
        orientation = source->orientation();
    // Read and turned before a staging place is looked for, so that what
    // cannot be read is told as such wherever it lies.
    auto turned = platform::RasterImageFile::turned(
        imageURL.path(), (pixelQuarterTurns(turns, orientation) + 4) % 4);
    if (!turned) {
        switch (turned.error().kind) {
            case Kind::unsupportedFormat:
                return fail(RotationError::unsupportedFormat,
                            "ROTATION FAILED: Unsupported format");
            case Kind::cannotTurn:
                return fail(RotationError::cannotCreateImage,
                            "ROTATION FAILED: Cannot create rotated image");
            // Nothing has been written at this point, so the remaining kinds are all reported as a
            // read failure.
            case Kind::unreadable:
            case Kind::noEncoder:
            case Kind::cannotWrite:
                return fail(RotationError::cannotReadImage, "ROTATION FAILED: Cannot read image");
        }
    }
    const auto staged = stagingURL(imageURL);
    if (!staged)
        return fail(RotationError::cannotWriteImage,
                    "ROTATION FAILED: no writable staging location");
    // A failed write may leave part of a file behind. The error_code overload keeps a failed
    // removal from throwing and hiding the real error.
    if (auto written = turned->write(*staged); !written) {
        std::error_code ignored;
        fs::remove(*staged, ignored);
        const bool noEncoder = written.error().kind == Kind::noEncoder;
        return fail(RotationError::cannotWriteImage,
                    noEncoder ? "ROTATION FAILED: Cannot create destination"
                              : "ROTATION FAILED: Cannot write temp file");
    }
    if (auto refused = replaceOriginal(*staged, imageURL.path())) {
        std::error_code ignored;
        fs::remove(*staged, ignored);
        return fail(RotationError::cannotReplaceOriginal,
                    "ROTATION ABANDONED (original intact): " + *refused);
    }
    // Dropped before the change is posted, so that a listener asking the cache again does not get
    // the old pixels.
    if (services_.invalidateCache) services_.invalidateCache(imageURL);
    platform::NotificationCenter::defaultCenter().post(ImageRotationChanged{imageURL});
    BufferedLogger::log("✅ [" + id + "] ROTATION COMPLETED: " + name + " (cache: regenerated)");
    if (services_.startMonitoring) services_.startMonitoring(imageURL);
    return {};
}

}  // namespace quillmarsh
