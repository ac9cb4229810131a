#include "suite-sync-core/AtomicInstall.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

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

std::expected<void, Error> install(const std::filesystem::path& source,
                                   const std::filesystem::path& destination) {
    namespace fs = platform::FileSystem;
    const auto folder = destination.parent_path();
    if (!folder.empty())
        if (auto made = fs::createDirectories(folder); !made)
            return std::unexpected(fromFileError(made.error(), "create folder"));
    const auto staging = folder / stagingName(destination.filename().string());
    (void)fs::removeTree(staging);
    if (auto copied = fs::copyItem(source, staging); !copied) {
        (void)fs::removeTree(staging);
        return std::unexpected(fromFileError(copied.error(), "copy"));
    }
    // On disk before it takes the destination's place, and the folder after.
    if (int error = syncPath(staging, O_RDONLY); error != 0) {
        (void)fs::removeTree(staging);
        return std::unexpected(Error{error,
                                     "flush of " + destination.filename().string() +
                                         " failed (errno " + std::to_string(error) + ")",
                                     "flush"});
    }
    if (::rename(staging.c_str(), destination.c_str()) != 0) {
        int error = errno;
        (void)fs::removeTree(staging);
        return std::unexpected(Error{error,
                                     "rename of " + destination.filename().string() +
                                         " failed (errno " + std::to_string(error) + ")",
                                     "rename"});
    }
    (void)syncPath(folderOf(destination), O_RDONLY | O_DIRECTORY);
    return {};
}

}  // namespace suitesynccore::AtomicInstall
