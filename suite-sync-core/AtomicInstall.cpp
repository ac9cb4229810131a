#include "suite-sync-core/AtomicInstall.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>

#include "platform/FileSystem.hpp"
#include "platform/Text.hpp"
#include "platform/UUID.hpp"

namespace suitesynccore::AtomicInstall {

namespace {

// Closes a descriptor when it goes.
struct Descriptor {
    int fd;
    explicit Descriptor(int f) : fd(f) {}
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

// fsync of a file or folder by path; 0 or the errno.
int syncPath(const std::filesystem::path& path, int flags) {
    Descriptor file(::open(path.c_str(), flags | O_CLOEXEC));
    if (file.fd < 0) return errno;
    return ::fsync(file.fd) == 0 ? 0 : errno;
}

// Flushes every staged file: one file by itself, several by one syncfs of
// each file system they are on, which commits their data and metadata
// together. A file system that refuses it has each of its files flushed
// alone. Answers 0 or the errno per file.
std::vector<int> flushStaged(const std::vector<const std::filesystem::path*>& files) {
    std::vector<int> errors(files.size(), 0);
    if (files.size() == 1) {
        errors[0] = syncPath(*files[0], O_RDONLY);
        return errors;
    }
    std::map<dev_t, std::vector<std::size_t>> byDevice;
    for (std::size_t i = 0; i < files.size(); ++i) {
        struct stat st {};
        if (::stat(files[i]->c_str(), &st) != 0) {
            errors[i] = errno;
            continue;
        }
        byDevice[st.st_dev].push_back(i);
    }
    for (const auto& [device, members] : byDevice) {
        Descriptor any(::open(files[members.front()]->c_str(), O_RDONLY | O_CLOEXEC));
        if (any.fd >= 0 && ::syncfs(any.fd) == 0) continue;
        for (auto i : members) errors[i] = syncPath(*files[i], O_RDONLY);
    }
    return errors;
}

// Whether `destination` is a regular file with exactly the bytes of `source`.
bool holdsSameBytes(const std::filesystem::path& source, const std::filesystem::path& destination) {
    struct stat from {}, to {};
    if (::stat(destination.c_str(), &to) != 0 || !S_ISREG(to.st_mode)) return false;
    if (::stat(source.c_str(), &from) != 0 || !S_ISREG(from.st_mode)) return false;
    if (from.st_size != to.st_size) return false;
    if (from.st_dev == to.st_dev && from.st_ino == to.st_ino) return true;
    Descriptor a(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    Descriptor b(::open(destination.c_str(), O_RDONLY | O_CLOEXEC));
    if (a.fd < 0 || b.fd < 0) return false;
    std::array<char, 65536> left{}, right{};
    for (;;) {
        const ssize_t n = ::read(a.fd, left.data(), left.size());
        if (n < 0) return false;
        if (n == 0) return ::read(b.fd, right.data(), 1) == 0;
        ssize_t got = 0;
        while (got < n) {
            const ssize_t m = ::read(b.fd, right.data() + got, static_cast<std::size_t>(n - got));
            if (m <= 0) return false;
            got += m;
        }
        if (std::memcmp(left.data(), right.data(), static_cast<std::size_t>(n)) != 0) return false;
    }
}

Error fromFileError(const platform::FileError& error, std::string operation) {
    return Error{error.code, error.description(), std::move(operation)};
}

std::filesystem::path folderOf(const std::filesystem::path& destination) {
    const auto folder = destination.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

}  // namespace

std::string stagingName(const std::string& name) {
    return "." + name + ".incoming-" +
           platform::Text::uppercased(platform::UUID::random().string().substr(0, 8));
}

namespace {

std::vector<std::expected<void, Error>> installEach(std::span<const Placement> placements,
                                                    bool keepSameBytes);

}  // namespace

std::expected<void, Error> install(const std::filesystem::path& source,
                                   const std::filesystem::path& destination) {
    const Placement one{source, destination};
    return std::move(installEach(std::span(&one, 1), false).front());
}

std::vector<std::expected<void, Error>> installAll(std::span<const Placement> placements) {
    return installEach(placements, true);
}

namespace {

std::vector<std::expected<void, Error>> installEach(std::span<const Placement> placements,
                                                    bool keepSameBytes) {
    namespace fs = platform::FileSystem;
    std::vector<std::expected<void, Error>> results(placements.size());
    std::vector<std::optional<std::filesystem::path>> staged(placements.size());
    std::set<std::filesystem::path> madeFolders, renamedIn;

    // Copies.
    for (std::size_t i = 0; i < placements.size(); ++i) {
        const auto& [source, destination] = placements[i];
        const auto folder = destination.parent_path();
        if (!folder.empty() && !madeFolders.contains(folder)) {
            if (auto made = fs::createDirectories(folder); !made) {
                results[i] = std::unexpected(fromFileError(made.error(), "create folder"));
                continue;
            }
            madeFolders.insert(folder);
        }
        if (keepSameBytes && holdsSameBytes(source, destination)) continue;
        auto staging = folder / stagingName(destination.filename().string());
        (void)fs::removeTree(staging);
        if (auto copied = fs::copyItem(source, staging); !copied) {
            (void)fs::removeTree(staging);
            results[i] = std::unexpected(fromFileError(copied.error(), "copy"));
            continue;
        }
        staged[i] = std::move(staging);
    }
    // Every staging file on disk, then in place.
    std::vector<const std::filesystem::path*> toFlush;
    std::vector<std::size_t> flushed;
    for (std::size_t i = 0; i < placements.size(); ++i)
        if (staged[i]) {
            toFlush.push_back(&*staged[i]);
            flushed.push_back(i);
        }
    const auto flushErrors = flushStaged(toFlush);
    for (std::size_t n = 0; n < flushed.size(); ++n) {
        const std::size_t i = flushed[n];
        const auto& staging = *staged[i];
        const auto& destination = placements[i].destination;
        if (int error = flushErrors[n]; error != 0) {
            (void)fs::removeTree(staging);
            results[i] = std::unexpected(
                Error{error, "flush of " + destination.filename().string() + " failed (errno " +
                                 std::to_string(error) + ")",
                      "flush"});
            staged[i].reset();
        }
    }
    for (std::size_t i = 0; i < placements.size(); ++i) {
        if (!staged[i]) continue;
        const auto& staging = *staged[i];
        const auto& destination = placements[i].destination;
        if (::rename(staging.c_str(), destination.c_str()) != 0) {
            int error = errno;
            (void)fs::removeTree(staging);
            results[i] = std::unexpected(Error{error, "rename of " + destination.filename().string() +
                                                          " failed (errno " + std::to_string(error) +
                                                          ")",
                                               "rename"});
            continue;
        }
        renamedIn.insert(folderOf(destination));
    }
    for (const auto& folder : renamedIn) (void)syncPath(folder, O_RDONLY | O_DIRECTORY);
    return results;
}

}  // namespace

}  // namespace suitesynccore::AtomicInstall
