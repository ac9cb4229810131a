#include "suite-sync-documents/SuiteFileOps.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <string>
#include <system_error>

#include "platform/Trash.hpp"

namespace suitesyncdocuments::SuiteFileOps {

namespace fs = std::filesystem;
using platform::FileError;
using platform::FileResult;

namespace {

std::unexpected<FileError> fileOpsError(const fs::path& path, std::string operation, int code,
                                        std::string detail = {}) {
    FileError error;
    error.kind = FileError::Kind::system;
    error.code = code;
    error.path = path;
    error.operation = std::move(operation);
    error.detail = std::move(detail);
    return std::unexpected(std::move(error));
}

bool somethingAt(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

// Name split at the last dot only; a leading dot starts no extension.
std::pair<std::string, std::string> baseAndExtension(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {name, ""};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

std::string joinedName(const std::string& base, const std::string& extension) {
    return extension.empty() ? base : base + "." + extension;
}

struct StagingFile {
    fs::path path;
    int fd = -1;
    ~StagingFile() {
        if (fd >= 0) ::close(fd);
        if (!path.empty()) ::unlink(path.c_str());
    }
    void keep() { path.clear(); }
};

FileResult<void> copyContent(int from, int to, const fs::path& source) {
    while (true) {
        const ssize_t copied =
            ::copy_file_range(from, nullptr, to, nullptr, std::size_t{1} << 30, 0);
        if (copied == 0) return {};
        if (copied > 0) continue;
        if (errno == EINTR) continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return fileOpsError(source, "copy", errno);
        break;
    }
    char buffer[1 << 16];
    while (true) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got == 0) return {};
        if (got < 0) {
            if (errno == EINTR) continue;
            return fileOpsError(source, "read", errno);
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer + done, static_cast<std::size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR) continue;
                return fileOpsError(source, "copy", errno);
            }
            done += put;
        }
    }
}

// Copies `from` to ".<name>.incoming-XXXXXX" beside `to`, syncs it, renames it
// over `to` and syncs the folder.
FileResult<void> installCopy(const fs::path& from, const fs::path& to) {
    const fs::path folder = to.parent_path().empty() ? fs::path(".") : to.parent_path();
    if (auto made = platform::FileSystem::createDirectories(folder); !made)
        return std::unexpected(made.error());
    const int source = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (source < 0) return fileOpsError(from, "open", errno);
    struct SourceCloser {
        int fd;
        ~SourceCloser() { ::close(fd); }
    } sourceCloser{source};
    struct stat st {};
    if (::fstat(source, &st) != 0) return fileOpsError(from, "examine", errno);
    if (!S_ISREG(st.st_mode))
        return fileOpsError(from, "open", S_ISDIR(st.st_mode) ? EISDIR : EINVAL);

    StagingFile staging;
    std::string pattern =
        fmt::format("{}/.{}.incoming-XXXXXX", folder.string(), to.filename().string());
    staging.fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (staging.fd < 0) return fileOpsError(to, "create staging file", errno);
    staging.path = pattern;
    if (auto copied = copyContent(source, staging.fd, from); !copied) return copied;
    (void)::fchmod(staging.fd, st.st_mode & 0777);
    if (::fsync(staging.fd) != 0) return fileOpsError(staging.path, "sync", errno);
    ::close(staging.fd);
    staging.fd = -1;
    if (::rename(staging.path.c_str(), to.c_str()) != 0)
        return fileOpsError(
            to, "rename", errno,
            fmt::format("rename of {} failed (errno {})", staging.path.filename().string(), errno));
    staging.keep();
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return {};
}

}  // namespace

std::optional<std::pair<std::int64_t, platform::Date>> regularFileStat(const fs::path& file) {
    auto info = platform::FileSystem::stat(file);
    if (!info || info->type != platform::FileType::file) return std::nullopt;
    const auto size = info->size > std::uint64_t(std::numeric_limits<std::int64_t>::max())
                          ? std::numeric_limits<std::int64_t>::max()
                          : static_cast<std::int64_t>(info->size);
    return std::pair{size, info->modificationDate};
}

fs::path uniqueURL(const fs::path& file) {
    if (!somethingAt(file)) return file;
    const auto [base, extension] = baseAndExtension(file.filename().string());
    for (std::uint64_t n = 2;; ++n) {
        fs::path candidate =
            file.parent_path() / joinedName(fmt::format("{} {}", base, n), extension);
        if (!somethingAt(candidate)) return candidate;
    }
}

fs::path conflictCopyURL(const fs::path& file, std::string_view deviceName, platform::Date date,
                         platform::TimeZone zone) {
    std::string device(deviceName);
    for (char& c : device)
        if (c == '/' || c == ':') c = '-';
    const auto blank = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!device.empty() && blank(static_cast<unsigned char>(device.front()))) device.erase(0, 1);
    while (!device.empty() && blank(static_cast<unsigned char>(device.back()))) device.pop_back();
    if (device.empty()) device = "device";
    const auto [base, extension] = baseAndExtension(file.filename().string());
    const std::string name =
        fmt::format("{} (conflict {} {})", base, device, date.format("yyyy-MM-dd HH.mm", zone));
    return uniqueURL(file.parent_path() / joinedName(name, extension));
}

FileResult<fs::path> moveToTrash(const fs::path& file, const fs::path& fallbackFolder) {
    if (auto trashed = platform::Trash::trashItem(file)) return *trashed;
    return coordinatedMoveToFolder(file, fallbackFolder);
}

FileResult<fs::path> coordinatedMoveToFolder(const fs::path& file, const fs::path& folder) {
    if (auto made = platform::FileSystem::createDirectories(folder); !made)
        return std::unexpected(made.error());
    // Another writer may take the free name between the look and the move.
    for (int attempt = 0;; ++attempt) {
        const fs::path target = uniqueURL(folder / file.filename());
        auto moved = platform::FileSystem::moveItem(file, target);
        if (moved) return target;
        if (moved.error().code != EEXIST || attempt >= 100) return std::unexpected(moved.error());
    }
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

}  // namespace suitesyncdocuments::SuiteFileOps
