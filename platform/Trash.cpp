#include "platform/Trash.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include "platform/FileSystem.hpp"
#include "platform/Paths.hpp"

namespace platform::Trash {

namespace fs = std::filesystem;

namespace {

std::unexpected<FileError> failure(const fs::path& path, std::string operation, int code,
                                   std::string detail = {}) {
    return FileError::system(path, std::move(operation), code, std::move(detail));
}

std::optional<dev_t> deviceOf(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return st.st_dev;
}

// The top folder of the file system that holds `path`.
fs::path mountTop(const fs::path& path, dev_t device) {
    fs::path top = path.parent_path();
    while (top.has_relative_path()) {
        const fs::path up = top.parent_path();
        if (deviceOf(up) != device) break;
        top = up;
    }
    return top;
}

bool isUsableSharedTrash(const fs::path& dir) {
    struct stat st {};
    return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX);
}

bool makePrivateDir(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

// The trash folder for an item on `device`, created when missing, and whether
// the info file names the item relative to the volume's top.
struct TrashDir {
    fs::path root;
    std::optional<fs::path> relativeTo;
};

std::optional<TrashDir> trashFor(const fs::path& item, dev_t device) {
    const fs::path home = Paths::dataHome() / "Trash";
    std::error_code ec;
    fs::create_directories(Paths::dataHome(), ec);
    if (deviceOf(Paths::dataHome()) == device) {
        if (makePrivateDir(home / "files") && makePrivateDir(home / "info"))
            return TrashDir{home, {}};
        return std::nullopt;
    }
    const fs::path top = mountTop(item, device);
    const std::string uid = std::to_string(::getuid());
    if (isUsableSharedTrash(top / ".Trash")) {
        const fs::path dir = top / ".Trash" / uid;
        if (makePrivateDir(dir / "files") && makePrivateDir(dir / "info"))
            return TrashDir{dir, top};
    }
    const fs::path dir = top / (".Trash-" + uid);
    if (makePrivateDir(dir / "files") && makePrivateDir(dir / "info")) return TrashDir{dir, top};
    return std::nullopt;
}

std::string percentEncoded(const std::string& path) {
    std::string out;
    for (unsigned char c : path) {
        if (std::isalnum(c) || std::strchr("/-._~", c)) {
            out += static_cast<char>(c);
        } else {
            out += fmt::format("%{:02X}", c);
        }
    }
    return out;
}

std::string deletionDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

fs::path infoFileFor(const fs::path& trashed) {
    return trashed.parent_path().parent_path() / "info" /
           (trashed.filename().string() + ".trashinfo");
}

}  // namespace

FileResult<fs::path> trashItem(const fs::path& given) {
    const fs::path item = fs::absolute(given).lexically_normal();
    const auto device = deviceOf(item);
    if (!device) return failure(item, "trash", errno);
    const auto trash = trashFor(item, *device);
    if (!trash) return failure(item, "trash", EACCES, "no trash folder can be made");

    const std::string base = item.filename().string();
    const std::string stem = item.stem().string();
    const std::string ext = item.extension().string();
    const std::string recorded =
        trash->relativeTo ? item.lexically_relative(*trash->relativeTo).string() : item.string();
    const std::string info = fmt::format("[Trash Info]\nPath={}\nDeletionDate={}\n",
                                         percentEncoded(recorded), deletionDate());
    // The info file, created exclusively, reserves the name in files/.
    for (int n = 1; n <= 10000; ++n) {
        const std::string name = n == 1 ? base : fmt::format("{}.{}{}", stem, n, ext);
        const fs::path infoPath = trash->root / "info" / (name + ".trashinfo");
        const int fd = ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return failure(infoPath, "trash", errno);
        }
        const bool written =
            ::write(fd, info.data(), info.size()) == static_cast<ssize_t>(info.size());
        ::close(fd);
        const fs::path target = trash->root / "files" / name;
        if (!written) {
            ::unlink(infoPath.c_str());
            return failure(infoPath, "trash", EIO);
        }
        const int code = FileSystem::renameNoReplace(item, target);
        if (code == 0) return target;
        ::unlink(infoPath.c_str());
        if (code == EEXIST) continue;
        return failure(item, "trash", code, fmt::format("to \"{}\"", target.string()));
    }
    return failure(item, "trash", EEXIST, "no free name in the trash");
}

FileResult<void> restoreItem(const fs::path& trashed, const fs::path& to) {
    if (auto moved = FileSystem::moveItem(trashed, to); !moved) return moved;
    ::unlink(infoFileFor(trashed).c_str());
    return {};
}

}  // namespace platform::Trash
