// POSIX implementation of FileSystem. Every descriptor, directory stream and
// temporary file is owned by a guard, so an early return never leaks one.
#include "platform/FileSystem.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "platform/Paths.hpp"

namespace platform {

namespace fs = std::filesystem;

std::string FileError::description() const {
    std::string text;
    switch (kind) {
        case Kind::system:
            text = fmt::format("cannot {} \"{}\"", operation, path.string());
            if (!detail.empty()) text += fmt::format(" ({})", detail);
            text += ": " + std::generic_category().message(code);
            break;
        case Kind::invalidUTF8:
            text = fmt::format("\"{}\" is not valid UTF-8", path.string());
            if (!detail.empty()) text += fmt::format(" ({})", detail);
            break;
        case Kind::invalidJSON:
            text = fmt::format("\"{}\" is not valid JSON", path.string());
            if (!detail.empty()) text += fmt::format(" ({})", detail);
            break;
        case Kind::changed:
            text = fmt::format("\"{}\" was changed by someone else while it was being rewritten",
                               path.string());
            break;
    }
    if (movedTo) text += fmt::format("; it was moved aside to \"{}\"", movedTo->string());
    return text;
}

std::unexpected<FileError> FileError::system(const fs::path& path, std::string operation, int code,
                                             std::string detail) {
    return std::unexpected(FileError{FileError::Kind::system, code, path, std::move(operation),
                                     std::move(detail), std::nullopt});
}

namespace {

std::unexpected<FileError> systemError(const fs::path& path, std::string operation, int code,
                                       std::string detail = {}) {
    return FileError::system(path, std::move(operation), code, std::move(detail));
}

std::unexpected<FileError> errnoError(const fs::path& path, const char* operation,
                                      std::string detail = {}) {
    int code = errno;
    return systemError(path, operation, code, std::move(detail));
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now and reports the result (close can report a deferred write error).
    int close() { return ::close(std::exchange(fd_, -1)); }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// Unlinks the temporary file unless the write went through.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    void keep() { path_.clear(); }

private:
    std::string path_;
};

bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Offset of the first byte that does not begin a well-formed UTF-8 sequence
// (no overlongs, no surrogates, nothing above U+10FFFF), or npos.
std::size_t firstInvalidUTF8(std::string_view text) {
    const auto* b = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        unsigned char c = b[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        std::uint32_t cp;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1Fu;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0Fu;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07u;
        } else {
            return i;
        }
        if (n - i < len) return i;
        for (std::size_t k = 1; k < len; ++k) {
            if ((b[i + k] & 0xC0) != 0x80) return i;
            cp = (cp << 6) | (b[i + k] & 0x3Fu);
        }
        if (len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return i;
        if (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) return i;
        i += len;
    }
    return std::string_view::npos;
}

FileType typeFromMode(mode_t mode) {
    if (S_ISREG(mode)) return FileType::file;
    if (S_ISDIR(mode)) return FileType::directory;
    if (S_ISLNK(mode)) return FileType::symlink;
    return FileType::other;
}

Date dateFrom(const timespec& t) {
    return Date::fromUnixTime(static_cast<double>(t.tv_sec) +
                              static_cast<double>(t.tv_nsec) * 1e-9);
}

// Whether `path` is `folder` or lies below it, after resolving links.
bool isInside(const fs::path& path, const fs::path& folder) {
    std::error_code ec;
    auto p = fs::weakly_canonical(path, ec);
    if (ec) return false;
    auto f = fs::canonical(folder, ec);
    if (ec) return false;
    auto [fEnd, pEnd] = std::mismatch(f.begin(), f.end(), p.begin(), p.end());
    return fEnd == f.end();
}

// Moves the bytes from `in` to `out` at their offsets: `size` of them in the
// kernel where it can, then by read and write to the end (a file system that
// refuses, or a file that reports no size).
bool copyBytes(int in, int out, off_t size) {
    while (size > 0) {
        const ssize_t n =
            ::copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(size), 0);
        if (n > 0) {
            size -= n;
            if (size == 0) return true;
            continue;
        }
        if (n == 0) break;
        if (errno == EINTR) continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL)
            return false;
        break;
    }
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        if (!writeAll(out, buffer, static_cast<std::size_t>(n))) return false;
    }
}

// The process umask, read once: the program sets it only before it starts.
// /proc answers without changing the mask, which umask() cannot do safely
// while other threads create files; without /proc it is set and put back on
// this first call.
mode_t processUmask() {
    static const mode_t mask = [] {
        if (auto status = FileSystem::readFile("/proc/self/status"); status) {
            std::string_view text(reinterpret_cast<const char*>(status->data()), status->size());
            if (auto at = text.find("\nUmask:"); at != std::string_view::npos)
                return static_cast<mode_t>(std::strtoul(text.data() + at + 7, nullptr, 8)) & 0777;
        }
        const mode_t previous = ::umask(0077);
        ::umask(previous);
        return previous & 0777;
    }();
    return mask;
}

// Copies the regular file that lstat found at `from` as `seen` to a new file
// `to` with its mode. An existing `to` is EEXIST and left alone; a partial
// copy is removed.
FileResult<void> copyRegularFile(const fs::path& from, const fs::path& to,
                                 const struct stat& seen) {
    const auto failed = [&](int code, const char* detail = "") {
        return systemError(from, "copy", code, fmt::format("{}to \"{}\"", detail, to.string()));
    };
    FileDescriptor in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!in.valid()) return failed(errno);
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) return failed(errno);
    if (!S_ISREG(st.st_mode) || st.st_dev != seen.st_dev || st.st_ino != seen.st_ino)
        return failed(ESTALE, "replaced while being copied ");
    // A mode the umask leaves whole is given at creation; any other is set
    // once the bytes are in, the copy private until then.
    const mode_t mode = st.st_mode & 07777;
    const bool createdWhole = (mode & 07000) == 0 && (mode & processUmask()) == 0;
    FileDescriptor out(
        ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createdWhole ? mode : 0600));
    if (!out.valid()) return failed(errno);
    TemporaryFile partial(to.string());
    if (!copyBytes(in.get(), out.get(), st.st_size)) return failed(errno);
    if (!createdWhole && ::fchmod(out.get(), mode) != 0) return errnoError(to, "set the mode of");
    if (out.close() != 0) return errnoError(to, "write");
    partial.keep();
    return {};
}

// Copies what lstat found at `from` as `st`; on failure nothing of `to` that
// this call made is left.
FileResult<void> copyTree(const fs::path& from, const fs::path& to, const struct stat& st) {
    if (S_ISREG(st.st_mode)) return copyRegularFile(from, to, st);
    if (S_ISLNK(st.st_mode)) {
        std::error_code ec;
        fs::copy_symlink(from, to, ec);
        if (ec) return systemError(from, "copy", ec.value(), fmt::format("to \"{}\"", to.string()));
        return {};
    }
    if (!S_ISDIR(st.st_mode))
        return systemError(from, "copy", ENOTSUP, "not a file, folder or link");
    auto entries = FileSystem::listDirectory(from);
    if (!entries) return std::unexpected(entries.error());
    if (::mkdir(to.c_str(), 0700) != 0) return errnoError(to, "create the folder");
    auto copied = [&]() -> FileResult<void> {
        for (const auto& entry : *entries) {
            struct stat inner {};
            if (::lstat(entry.path.c_str(), &inner) != 0) return errnoError(entry.path, "copy");
            if (auto r = copyTree(entry.path, to / entry.name, inner); !r) return r;
        }
        if (::chmod(to.c_str(), st.st_mode & 07777) != 0) return errnoError(to, "set the mode of");
        return {};
    }();
    if (!copied) {
        std::error_code ec;
        fs::remove_all(to, ec);
    }
    return copied;
}

}  // namespace

namespace FileSystem {

FileResult<void> writeAtomically(const fs::path& requested, std::span<const std::uint8_t> bytes,
                                 const WriteOptions& options) {
    fs::path path = requested;
    if (options.throughLinks) {
        auto resolved = resolvedTarget(requested);
        if (!resolved) return std::unexpected(resolved.error());
        path = std::move(*resolved);
    }
    fs::path name = path.filename();
    if (name.empty() || name == "." || name == "..") return systemError(path, "write", EISDIR);
    fs::path folder = path.parent_path();
    if (folder.empty()) folder = ".";

    // Keep the temporary name within NAME_MAX however long the target's is.
    std::string stem = name.string().substr(0, 200);
    std::string tmpl = (folder / ("." + stem + ".tmp-XXXXXX")).string();
    FileDescriptor fd(::mkostemp(tmpl.data(), O_CLOEXEC));
    if (!fd.valid()) return errnoError(path, "create a temporary file for");
    TemporaryFile temporary(tmpl);

    // A new file gets the mode open() would give it; mkostemp made it 0600.
    mode_t mode = umasked(options.newFileMode);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return systemError(path, "write", EISDIR);
        mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        return errnoError(path, "examine");
    }
    if (::fchmod(fd.get(), mode) != 0) return errnoError(path, "set the mode for");
    if (!writeAll(fd.get(), bytes.data(), bytes.size())) return errnoError(path, "write");
    if (options.durable && ::fsync(fd.get()) != 0) return errnoError(path, "flush");
    if (fd.close() != 0) return errnoError(path, "write");
    if (options.requireUnchanged) {
        auto now = stat(path);
        bool absent = !now && now.error().code == ENOENT;
        if (!now && !absent) return std::unexpected(now.error());
        bool same =
            options.expected ? (now && FileIdentity::of(*now) == *options.expected) : absent;
        if (!same) {
            return std::unexpected(
                FileError{FileError::Kind::changed, ESTALE, path, "replace", {}, std::nullopt});
        }
    }
    if (::rename(tmpl.c_str(), path.c_str()) != 0) return errnoError(path, "replace");
    temporary.keep();
    if (!options.durable) return {};

    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return errnoError(folder, "open the folder");
    // Some file systems cannot sync folders; the rename itself has happened.
    if (::fsync(dir.get()) != 0 && errno != EINVAL && errno != ENOTSUP)
        return errnoError(folder, "flush the folder");
    return {};
}

FileResult<void> writeAtomically(const fs::path& path, std::string_view bytes,
                                 const WriteOptions& options) {
    return writeAtomically(
        path, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
        options);
}

FileResult<void> writeAtomically(const fs::path& path, std::span<const std::uint8_t> bytes,
                                 mode_t newFileMode) {
    return writeAtomically(
        path, bytes,
        WriteOptions{.newFileMode = newFileMode, .requireUnchanged = false, .expected = {}, .durable = true});
}

FileResult<void> writeAtomically(const fs::path& path, std::string_view bytes, mode_t newFileMode) {
    return writeAtomically(
        path, bytes,
        WriteOptions{.newFileMode = newFileMode, .requireUnchanged = false, .expected = {}, .durable = true});
}

void restrictToOwner(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0) {
        ::chmod(path.c_str(), st.st_mode & 0700);
    }
}

mode_t umasked(mode_t mode) {
    return mode & ~processUmask() & 07777;
}

FileResult<fs::path> resolvedTarget(const fs::path& path) {
    fs::path current = path;
    for (int hops = 0; hops <= 40; ++hops) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            fs::path folder = current.parent_path();
            if (folder.empty()) return current;
            std::error_code ec;
            fs::path canonicalFolder = fs::canonical(folder, ec);
            if (ec) return current;
            return canonicalFolder / current.filename();
        }
        std::error_code ec;
        fs::path link = fs::read_symlink(current, ec);
        if (ec) return systemError(current, "follow the link", ec.value());
        current = link.is_absolute() ? link : current.parent_path() / link;
    }
    return systemError(path, "follow the link", ELOOP);
}

// Opens without blocking (a FIFO's open waits for a writer) and answers the
// descriptor only for a regular file.
FileResult<void> openRegular(const fs::path& path, bool followLinks, FileDescriptor& fd,
                             struct stat& st) {
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (followLinks ? 0 : O_NOFOLLOW);
    fd = FileDescriptor(::open(path.c_str(), flags));
    if (!fd.valid()) return errnoError(path, "open");
    if (::fstat(fd.get(), &st) != 0) return errnoError(path, "examine");
    if (S_ISDIR(st.st_mode)) return systemError(path, "read", EISDIR);
    if (!S_ISREG(st.st_mode)) return systemError(path, "read", EINVAL, "not a regular file");
    return {};
}

FileInfo infoFrom(const struct stat& st) {
    FileInfo info;
    info.type = typeFromMode(st.st_mode);
    info.size = static_cast<std::uint64_t>(st.st_size);
    info.modificationTime = st.st_mtim;
    info.modificationDate = dateFrom(st.st_mtim);
    info.inode = st.st_ino;
    info.device = st.st_dev;
    info.mode = st.st_mode & 07777;
    info.linkCount = st.st_nlink;
    return info;
}

FileResult<FileInfo> checkRegularFile(const fs::path& path) {
    FileDescriptor fd(-1);
    struct stat st {};
    if (auto opened = openRegular(path, true, fd, st); !opened) {
        return std::unexpected(opened.error());
    }
    return infoFrom(st);
}

FileResult<Data> readFile(const fs::path& path, const ReadOptions& options, FileInfo* info) {
    return readFileHead(path, std::numeric_limits<std::uint64_t>::max(), options, info);
}

FileResult<Data> readFileHead(const fs::path& path, std::uint64_t count, const ReadOptions& options,
                              FileInfo* info) {
    FileDescriptor fd(-1);
    struct stat st {};
    if (auto opened = openRegular(path, options.followLinks, fd, st); !opened) {
        return std::unexpected(opened.error());
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (options.maximumSize && size > *options.maximumSize) {
        return systemError(path, "read", EFBIG,
                           fmt::format("{} bytes, more than {}", size, *options.maximumSize));
    }
    if (info) *info = infoFrom(st);
    Data data;
    if (st.st_size > 0) data.reserve(static_cast<std::size_t>(std::min(size, count)));
    std::uint8_t buffer[65536];
    while (data.size() < count) {
        const std::size_t ask =
            static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, count - data.size()));
        ssize_t n = ::read(fd.get(), buffer, ask);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errnoError(path, "read");
        }
        if (n == 0) break;
        data.insert(data.end(), buffer, buffer + n);
        // A file that grows while it is read is held to the same limit.
        if (options.maximumSize && data.size() > *options.maximumSize) {
            return systemError(path, "read", EFBIG,
                               fmt::format("more than {} bytes", *options.maximumSize));
        }
    }
    return data;
}

FileResult<std::string> readUTF8(const fs::path& path, const ReadOptions& options, FileInfo* info) {
    auto bytes = readFile(path, options, info);
    if (!bytes) return std::unexpected(bytes.error());
    std::string text(bytes->begin(), bytes->end());
    if (auto at = firstInvalidUTF8(text); at != std::string::npos) {
        return std::unexpected(FileError{FileError::Kind::invalidUTF8, EILSEQ, path, "decode",
                                         fmt::format("invalid sequence at byte {}", at),
                                         std::nullopt});
    }
    return text;
}

std::optional<std::string> temporaryFileTarget(std::string_view name) {
    constexpr std::string_view marker = ".tmp-";
    constexpr std::size_t suffix = marker.size() + 6;
    if (name.size() < 1 + 1 + suffix || name.front() != '.') return std::nullopt;
    std::string_view tail = name.substr(name.size() - suffix);
    if (!tail.starts_with(marker)) return std::nullopt;
    for (char c : tail.substr(marker.size())) {
        if (!std::isalnum(static_cast<unsigned char>(c))) return std::nullopt;
    }
    return std::string(name.substr(1, name.size() - 1 - suffix));
}

namespace {

// Opens the folder and hands `visit` each entry but "." and ".." with the
// folder's descriptor; the listing's failure otherwise. The buffer holds an
// ordinary folder's entries in one read.
template <class Visit>
FileResult<void> visitEntries(const fs::path& folder, Visit&& visit) {
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return errnoError(folder, "list");
    alignas(dirent64) char buffer[32 * 1024];
    for (;;) {
        const ssize_t read = ::getdents64(dir.get(), buffer, sizeof buffer);
        if (read < 0) return errnoError(folder, "list");
        if (read == 0) return {};
        for (ssize_t at = 0; at < read;) {
            const auto* d = reinterpret_cast<const dirent64*>(buffer + at);
            at += d->d_reclen;
            const std::string_view name = d->d_name;
            if (name != "." && name != "..") visit(*d, dir.get());
        }
    }
}

}  // namespace

FileResult<void> checkListable(const fs::path& folder) {
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return errnoError(folder, "list");
    alignas(dirent64) char buffer[4096];
    if (::getdents64(dir.get(), buffer, sizeof buffer) < 0) return errnoError(folder, "list");
    return {};
}

FileResult<std::size_t> removeTemporaryFiles(const fs::path& folder,
                                             bool (*ours)(std::string_view target)) {
    // Runs before every write in a folder: one pass over the names, nothing kept.
    std::size_t removed = 0;
    auto listed = visitEntries(folder, [&](const dirent64& d, int dir) {
        if (d.d_name[0] != '.') return;
        auto target = temporaryFileTarget(d.d_name);
        if (!target || !ours(*target)) return;
        struct stat st {};
        if (::fstatat(dir, d.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            return;
        if (::unlinkat(dir, d.d_name, 0) == 0) ++removed;
    });
    if (!listed) return std::unexpected(listed.error());
    return removed;
}

FileResult<fs::path> moveAsideAsBad(const fs::path& path) {
    fs::path bad = path;
    bad += ".bad";
    if (::rename(path.c_str(), bad.c_str()) != 0)
        return errnoError(path, "move aside", fmt::format("to \"{}\"", bad.string()));
    return bad;
}

FileResult<nlohmann::json> readJSON(const fs::path& path) {
    auto bytes = readFile(path);
    if (!bytes) return std::unexpected(bytes.error());
    std::string detail;
    try {
        return nlohmann::json::parse(bytes->begin(), bytes->end());
    } catch (const nlohmann::json::parse_error& e) {
        detail = fmt::format("syntax error at byte {}", e.byte);
    } catch (const nlohmann::json::exception& e) {
        detail = e.what();
    }
    FileError error{FileError::Kind::invalidJSON, EBADMSG, path, "parse", detail, std::nullopt};
    if (auto moved = moveAsideAsBad(path)) {
        error.movedTo = *moved;
    } else {
        error.detail +=
            "; moving it aside failed: " + std::generic_category().message(moved.error().code);
    }
    return std::unexpected(std::move(error));
}

FileResult<void> writeJSON(const fs::path& path, const nlohmann::json& json) {
    std::string text;
    try {
        text = json.dump(2);
    } catch (const nlohmann::json::exception&) {
        return std::unexpected(FileError{FileError::Kind::invalidUTF8, EILSEQ, path, "encode",
                                         "a string is not valid UTF-8", std::nullopt});
    }
    text += '\n';
    return writeAtomically(path, text);
}

FileResult<std::vector<std::string>> listNames(const fs::path& path) {
    std::vector<std::string> names;
    auto listed = visitEntries(path, [&](const dirent64& d, int) { names.emplace_back(d.d_name); });
    if (!listed) return std::unexpected(listed.error());
    return names;
}

namespace {

// The entry's own type as the folder lists it, examined only when the file
// system does not say.
FileType listedType(const dirent64& d, int dir) {
    switch (d.d_type) {
        case DT_REG:
            return FileType::file;
        case DT_DIR:
            return FileType::directory;
        case DT_LNK:
            return FileType::symlink;
        case DT_UNKNOWN: {
            struct stat st {};
            if (::fstatat(dir, d.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                return typeFromMode(st.st_mode);
            return FileType::other;
        }
        default:
            return FileType::other;
    }
}

}  // namespace

FileResult<std::vector<DirectoryEntry>> listDirectory(const fs::path& path) {
    std::vector<DirectoryEntry> entries;
    auto listed = visitEntries(path, [&](const dirent64& d, int dir) {
        entries.push_back(
            DirectoryEntry{std::string(d.d_name), path / d.d_name, listedType(d, dir)});
    });
    if (!listed) return std::unexpected(listed.error());
    std::sort(entries.begin(), entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    return entries;
}

FileResult<std::vector<ExaminedEntry>> listDirectoryExamined(const fs::path& path) {
    return listDirectoryExamined(path, nullptr);
}

FileResult<void> visitDirectoryExamined(const fs::path& path, const ExamineFilter& examine,
                                        const ExaminedVisitor& visit) {
    return visitEntries(path, [&](const dirent64& d, int dir) {
        ExaminedFacts entry;
        entry.name = d.d_name;
        if (examine) {
            entry.type = listedType(d, dir);
            if (!examine(entry.name, entry.type)) {
                visit(entry);
                return;
            }
        }
        struct statx stx {};
        if (::statx(dir, d.d_name, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_SIZE | STATX_MTIME,
                    &stx) == 0) {
            entry.type = typeFromMode(stx.stx_mode);
            entry.size = stx.stx_size;
            entry.modificationTime = timespec{static_cast<time_t>(stx.stx_mtime.tv_sec),
                                              static_cast<long>(stx.stx_mtime.tv_nsec)};
        } else if (errno == ENOSYS) {
            struct stat st {};
            if (::fstatat(dir, d.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
            entry.type = typeFromMode(st.st_mode);
            entry.size = static_cast<std::uint64_t>(st.st_size);
            entry.modificationTime = st.st_mtim;
        } else {
            return;
        }
        entry.examined = true;
        entry.modificationDate = dateFrom(entry.modificationTime);
        visit(entry);
    });
}

FileResult<std::vector<ExaminedEntry>> listDirectoryExamined(const fs::path& path,
                                                             const ExamineFilter& examine) {
    std::vector<ExaminedEntry> entries;
    auto listed = visitDirectoryExamined(path, examine, [&](const ExaminedFacts& facts) {
        entries.push_back(ExaminedEntry{std::string(facts.name), facts.type, facts.size,
                                        facts.modificationDate, facts.modificationTime});
    });
    if (!listed) return std::unexpected(listed.error());
    std::sort(entries.begin(), entries.end(),
              [](const ExaminedEntry& a, const ExaminedEntry& b) { return a.name < b.name; });
    return entries;
}

FileResult<FileInfo> stat(const fs::path& path, bool followLinks) {
    struct statx stx {};
    int flags = followLinks ? 0 : AT_SYMLINK_NOFOLLOW;
    FileInfo info;
    if (::statx(AT_FDCWD, path.c_str(), flags, STATX_BASIC_STATS | STATX_BTIME, &stx) == 0) {
        info.type = typeFromMode(stx.stx_mode);
        info.size = stx.stx_size;
        info.modificationTime = timespec{static_cast<time_t>(stx.stx_mtime.tv_sec),
                                         static_cast<long>(stx.stx_mtime.tv_nsec)};
        if (stx.stx_mask & STATX_BTIME) {
            info.creationTime = timespec{static_cast<time_t>(stx.stx_btime.tv_sec),
                                         static_cast<long>(stx.stx_btime.tv_nsec)};
        }
        info.inode = stx.stx_ino;
        info.device = makedev(stx.stx_dev_major, stx.stx_dev_minor);
        info.mode = stx.stx_mode & 07777;
        info.linkCount = stx.stx_nlink;
    } else if (errno == ENOSYS) {
        struct stat st {};
        int rc = followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
        if (rc != 0) return errnoError(path, "examine");
        info.type = typeFromMode(st.st_mode);
        info.size = static_cast<std::uint64_t>(st.st_size);
        info.modificationTime = st.st_mtim;
        info.inode = st.st_ino;
        info.device = st.st_dev;
        info.mode = st.st_mode & 07777;
        info.linkCount = st.st_nlink;
    } else {
        return errnoError(path, "examine");
    }
    info.modificationDate = dateFrom(info.modificationTime);
    if (info.creationTime) info.creationDate = dateFrom(*info.creationTime);
    return info;
}

bool exists(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool isDirectory(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

// The program's own folder (data, config or cache) at or above `path`.
std::optional<fs::path> programFolderHolding(const fs::path& path) {
    const std::string p = path.lexically_normal().string();
    for (const fs::path& root : {Paths::applicationSupport(), Paths::config(), Paths::caches()}) {
        std::string r = root.lexically_normal().string();
        while (r.size() > 1 && r.ends_with('/')) r.pop_back();
        if (std::string_view(p).substr(0, r.size()) == r &&
            (p.size() == r.size() || p[r.size()] == '/' || r == "/"))
            return fs::path(r);
    }
    return std::nullopt;
}

// Makes each folder from `root` down to `path` 0700, or takes the group and
// other bits off one that exists; the folders above `root` as any other.
FileResult<void> createPrivateDirectories(const fs::path& root, const fs::path& path) {
    if (root.has_parent_path() && root.parent_path() != root) {
        std::error_code ec;
        fs::create_directories(root.parent_path(), ec);
    }
    fs::path folder = root;
    const fs::path below = path.lexically_normal().lexically_relative(root);
    std::vector<fs::path> steps{root};
    for (const auto& part : below)
        if (!part.empty() && part != ".") steps.push_back(folder /= part);
    for (const auto& step : steps) {
        if (::mkdir(step.c_str(), 0700) == 0) continue;
        if (errno != EEXIST) return errnoError(step, "create the folder");
        struct stat st {};
        if (::stat(step.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return systemError(step, "create the folder", EEXIST);
        if ((st.st_mode & 077) != 0 && st.st_uid == ::geteuid())
            ::chmod(step.c_str(), st.st_mode & 07700);
    }
    return {};
}

}  // namespace

FileResult<void> createDirectories(const fs::path& path) {
    if (auto root = programFolderHolding(path)) return createPrivateDirectories(*root, path);
    // Mostly one new folder in an existing one: a single mkdir.
    if (::mkdir(path.c_str(), 0777) == 0) return {};
    if (errno == EEXIST && isDirectory(path)) return {};
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) return systemError(path, "create the folder", ec.value());
    if (!isDirectory(path)) return systemError(path, "create the folder", EEXIST);
    return {};
}

FileResult<void> removeItem(const fs::path& path) {
    if (std::remove(path.c_str()) != 0) return errnoError(path, "remove");
    return {};
}

FileResult<void> removeTree(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errnoError(path, "remove");
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec) return systemError(path, "remove", ec.value());
    return {};
}

FileResult<void> copyItem(const fs::path& from, const fs::path& to) {
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) return errnoError(from, "copy");
    // A file's copy refuses an existing target as it creates it.
    if (!S_ISREG(st.st_mode)) {
        struct stat existing {};
        if (::lstat(to.c_str(), &existing) == 0)
            return systemError(from, "copy", EEXIST, fmt::format("to \"{}\"", to.string()));
        if (isDirectory(from) && isInside(to, from))
            return systemError(from, "copy", EINVAL,
                               fmt::format("into itself at \"{}\"", to.string()));
    }
    return copyTree(from, to, st);
}

int renameNoReplace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) {
        // A hard link is refused on a taken name as the rename would be.
        if (::link(from.c_str(), to.c_str()) == 0) {
            ::unlink(from.c_str());
            return 0;
        }
        if (errno == EEXIST) return EEXIST;
    }
    if (::lstat(to.c_str(), &st) == 0) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

FileResult<void> moveItem(const fs::path& from, const fs::path& to) {
    auto target = fmt::format("to \"{}\"", to.string());
    const int code = renameNoReplace(from, to);
    if (code == 0) return {};
    if (code != EXDEV) return systemError(from, "move", code, target);
    if (auto copied = copyItem(from, to); !copied) return copied;
    return removeTree(from);
}

}  // namespace FileSystem

FileIdentity FileIdentity::of(const FileInfo& info) {
    return FileIdentity{info.device, info.inode, info.size, info.modificationTime};
}

bool FileIdentity::operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modificationTime.tv_sec == other.modificationTime.tv_sec &&
           modificationTime.tv_nsec == other.modificationTime.tv_nsec;
}

FolderLock::FolderLock(FolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FolderLock::~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
}

FileResult<FolderLock> FolderLock::acquire(const fs::path& folder) {
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return errnoError(folder, "open the folder");
    while (::flock(fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return errnoError(folder, "lock the folder");
    }
    return FolderLock(fd.release());
}

FileResult<std::optional<FolderLock>> FolderLock::tryAcquire(const fs::path& folder) {
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return errnoError(folder, "open the folder");
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return std::optional<FolderLock>();
        if (errno != EINTR) return errnoError(folder, "lock the folder");
    }
    return std::optional<FolderLock>(FolderLock(fd.release()));
}

}  // namespace platform
