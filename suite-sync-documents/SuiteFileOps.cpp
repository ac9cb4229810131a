/*
 * Finds free file names and moves, copies and clones files, reporting failures as results that
 * name the path and the step. Name making goes through one fitting helper that shortens the base,
 * and the moves and conflict names build on the search for a free name. That search reserves
 * nothing, so whoever uses its answer relies on a later step that refuses an existing file. The
 * functions keep no state between calls.
 */
#include "suite-sync-documents/SuiteFileOps.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

#include "platform/Text.hpp"
#include "platform/Trash.hpp"
#include "suite-sync-core/AtomicInstall.hpp"

namespace suitesyncdocuments::SuiteFileOps {

namespace fs = std::filesystem;
using platform::FileError;
using platform::FileResult;

namespace {

std::unexpected<FileError> fileOpsError(const fs::path& path, std::string operation, int code,
                                        std::string detail = {}) {
    return FileError::system(path, std::move(operation), code, std::move(detail));
}

// Only what lstat finds is taken: a name too long for the file system, or a
// folder we may not search, holds nothing, and the caller's own step then
// reports why it fails.
bool somethingAt(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Name split at the last dot only; a leading dot starts no extension.
std::pair<std::string, std::string> baseAndExtension(const std::string& name) {
    // "archive.tar.gz" gives "archive.tar" and "gz", while ".profile" stays whole with an empty
    // extension.
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {name, ""};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

std::string joinedName(const std::string& base, const std::string& extension) {
    return extension.empty() ? base : base + "." + extension;
}

// base + suffix (+ "." extension), the base cut at whole characters so the
// name fits the file system's longest name (255 bytes on Linux's own).
std::string fittedName(const std::string& base, const std::string& suffix,
                       const std::string& extension) {
    // Bytes that must survive the cut. With suffix " 2" and extension "txt" that is 2 + 4 = 6,
    // which leaves 249 of the 255 bytes for the base.
    const std::size_t rest = suffix.size() + (extension.empty() ? 0 : extension.size() + 1);
    if (base.size() + rest <= maxNameBytes) return joinedName(base + suffix, extension);
    std::string kept;
    for (const auto& cluster : platform::Text::graphemeClusters(base)) {
        // Stops at the first cluster that does not fit, so an accented letter or emoji is never
        // split. Adding up the left side avoids an unsigned subtraction that could wrap.
        if (kept.size() + cluster.size() + rest > maxNameBytes) break;
        kept += cluster;
    }
    return joinedName(kept + suffix, extension);
}

// Through the suite's atomic install: a hidden staging file and one rename.
FileResult<void> installCopy(const fs::path& from, const fs::path& to) {
    // Failures are reported against the destination path, even when the step that failed was
    // reading the source; the operation and text tell which step it was.
    auto installed = suitesynccore::AtomicInstall::install(from, to);
    if (installed) return {};
    return fileOpsError(to, installed.error().operation, installed.error().code,
                        installed.error().text);
}

}  // namespace

std::optional<std::pair<std::int64_t, platform::Date>> regularFileStat(const fs::path& file) {
    auto info = platform::FileSystem::stat(file);
    if (!info || info->type != platform::FileType::file) return std::nullopt;
    // Clamped so that a huge unsigned size cannot turn negative.
    const auto size = info->size > std::uint64_t(std::numeric_limits<std::int64_t>::max())
                          ? std::numeric_limits<std::int64_t>::max()
                          : static_cast<std::int64_t>(info->size);
    return std::pair{size, info->modificationDate};
}

fs::path uniqueURL(const fs::path& file) {
    if (!somethingAt(file)) return file;
    const auto [base, extension] = baseAndExtension(file.filename().string());
    // Counting starts at 2 because the taken name counts as the first: with "Report.pages" and
    // "Report 2.pages" present the answer is "Report 3.pages". The name is fitted anew for each
    // number, since " 10" needs one byte more than " 9".
    for (std::uint64_t n = 2;; ++n) {
        fs::path candidate =
            file.parent_path() / fittedName(base, fmt::format(" {}", n), extension);
        if (!somethingAt(candidate)) return candidate;
    }
}

fs::path conflictCopyURL(const fs::path& file, std::string_view deviceName, platform::Date date,
                         platform::TimeZone zone) {
    std::string replaced(deviceName);
    for (char& c : replaced)
        if (c == '/' || c == ':') c = '-';
    // A NUL would end the path early.
    std::erase(replaced, '\0');
    // Trimming comes after the replacements, so a name made only of white space and NULs ends up
    // empty and takes the fallback below.
    std::string device = platform::Text::trimWhitespace(replaced);
    if (device.empty()) device = "device";
    const auto [base, extension] = baseAndExtension(file.filename().string());
    // A dot parts hours and minutes, as the colon is also kept out of the device name.
    const std::string dateText = date.format("yyyy-MM-dd HH.mm", zone);
    // A device name too long for any copy's name keeps the whole characters that fit.
    const std::size_t fixed = std::string_view(" (conflict ").size() + 1 + dateText.size() + 1 +
                              (extension.empty() ? 0 : extension.size() + 1);
    // The fixed part is 11 + 1 + 16 + 1 = 29 bytes, plus 6 for ".pages", so 220 bytes remain for
    // the device. A device name that uses them all leaves no room for the base, which fittedName
    // then drops.
    if (device.size() + fixed > maxNameBytes) {
        std::string kept;
        for (const auto& cluster : platform::Text::graphemeClusters(device)) {
            if (kept.size() + cluster.size() + fixed > maxNameBytes) break;
            kept += cluster;
        }
        device = std::move(kept);
    }
    const std::string suffix = fmt::format(" (conflict {} {})", device, dateText);
    // Two conflicts from one device within the same minute get the same name, so the later one is
    // numbered.
    return uniqueURL(file.parent_path() / fittedName(base, suffix, extension));
}

FileResult<fs::path> moveToTrash(const fs::path& file, const fs::path& fallbackFolder) {
    if (auto trashed = platform::Trash::trashItem(file)) return *trashed;
    return coordinatedMoveToFolder(file, fallbackFolder);
}

FileResult<fs::path> coordinatedMoveToFolder(const fs::path& file, const fs::path& folder) {
    if (auto made = platform::FileSystem::createDirectories(folder); !made)
        return std::unexpected(made.error());
    // The move refuses a name another writer took since the look.
    const fs::path target = uniqueURL(folder / file.filename());
    if (auto moved = platform::FileSystem::moveItem(file, target); !moved)
        return std::unexpected(moved.error());
    return target;
}

FileResult<void> coordinatedMove(const fs::path& from, const fs::path& to) {
    if (to.has_parent_path())
        if (auto made = platform::FileSystem::createDirectories(to.parent_path()); !made)
            return made;
    return platform::FileSystem::moveItem(from, to);
}

FileResult<void> coordinatedCopy(const fs::path& from, const fs::path& to) {
    return installCopy(from, to);
}

FileResult<void> coordinatedInstall(const fs::path& from, const fs::path& to) {
    return installCopy(from, to);
}

namespace {

// Copies what is left after a failed clone, in the kernel where it can.
bool copyBytes(int in, int out) {
    // Both ways of copying use and advance the descriptors' own offsets. When the kernel copy
    // gives up partway, read and write therefore carry on exactly where it stopped.
    bool kernelCopy = true;
    char buffer[1 << 16];
    for (;;) {
        if (kernelCopy) {
            // The length is only an upper limit for one call; the loop repeats until a call
            // returns 0 at the end of the source.
            const ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
            if (copied > 0) continue;
            if (copied == 0) return true;
            if (errno == EINTR) continue;
            // These codes mean the kernel cannot copy between these two files, so the buffer loop
            // takes over for good. Others, such as a full disk, would fail there too and end the
            // copy.
            if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
                return false;
            kernelCopy = false;
        }
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got == 0) return true;
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write may take fewer bytes than offered: of 65,536 read, a write of 40,000 leaves
        // 25,536 for the next round.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out, buffer + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) return false;
            done += put;
        }
    }
}

}  // namespace

FileResult<void> cloneFile(const fs::path& from, const fs::path& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return fileOpsError(from, "open", errno);
    // O_EXCL makes creation fail when the name is taken, so the removals below cannot hit a file
    // that stood there before. The copy gets owner-only permissions, not those of the source.
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        const int code = errno;
        ::close(in);
        return fileOpsError(to, "open", code);
    }
    // A refused clone moves no offsets, so copyBytes starts at the first byte.
    const bool copied = ::ioctl(out, FICLONE, in) == 0 || copyBytes(in, out);
    // Saved before the closes, which may overwrite errno.
    const int code = copied ? 0 : errno;
    ::close(in);
    // Some file systems report a failed write only at close, so a failing close also counts as a
    // failed copy. If the copy had already failed, its earlier error is the one reported.
    if (::close(out) != 0 && copied) {
        const int closeCode = errno;
        ::unlink(to.c_str());
        return fileOpsError(to, "close", closeCode);
    }
    if (!copied) {
        ::unlink(to.c_str());
        return fileOpsError(to, "copy", code);
    }
    return {};
}

FileResult<void> setModificationDate(const fs::path& file, platform::Date date) {
    const double seconds = date.unixTime();
    // Floor keeps the nanoseconds from being negative for dates before 1970: -1.5 becomes -2
    // seconds plus 500,000,000 nanoseconds.
    const double whole = std::floor(seconds);
    struct timespec times[2];
    times[0].tv_sec = 0;
    // Leaves the access time as it is; tv_sec is ignored with this marker.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(whole);
    times[1].tv_nsec = static_cast<long>((seconds - whole) * 1e9);
    if (::utimensat(AT_FDCWD, file.c_str(), times, 0) != 0)
        return platform::FileError::system(file, "utimensat", errno);
    return {};
}

}  // namespace suitesyncdocuments::SuiteFileOps
