#include "camera-raw/AliasFiles.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "app/log/BufferedLogger.hpp"
#include "platform/FileSystem.hpp"
#include "platform/Text.hpp"

namespace cameraraw {

namespace fs = std::filesystem;
using platform::URL;

namespace {

bool occupied(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

fs::path freeAliasPath(const URL& source) {
    const URL folder = source.deletingLastPathComponent();
    const std::string base = source.deletingPathExtension().lastPathComponent();
    const std::string extension = source.pathExtension();
    auto named = [&](const std::string& stem) {
        return fs::path(folder.path()) / (extension.empty() ? stem : stem + "." + extension);
    };
    fs::path candidate = named(base + " copy");
    for (int n = 2; occupied(candidate); ++n)
        candidate = named(base + " copy " + std::to_string(n));
    return candidate;
}

// A clone shares the source's blocks where the file system can; otherwise a copy.
std::expected<void, std::string> copyFile(const fs::path& from, const fs::path& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in >= 0) {
        const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        const bool cloned = out >= 0 && ::ioctl(out, FICLONE, in) == 0;
        if (out >= 0) ::close(out);
        ::close(in);
        if (cloned) return {};
        if (out >= 0) ::unlink(to.c_str());
    }
    if (auto copied = platform::FileSystem::copyItem(from, to); !copied)
        return std::unexpected(copied.error().description());
    return {};
}

}  // namespace

bool setAliasAttribute(const fs::path& path, std::string_view fileName) {
    return ::lsetxattr(path.c_str(), aliasMarkAttribute, fileName.data(), fileName.size(), 0) == 0;
}

std::optional<std::string> aliasOriginalPath(const fs::path& path) {
    const ssize_t size = ::lgetxattr(path.c_str(), aliasMarkAttribute, nullptr, 0);
    if (size <= 0) return std::nullopt;
    std::string value(static_cast<std::size_t>(size), '\0');
    if (::lgetxattr(path.c_str(), aliasMarkAttribute, value.data(), value.size()) != size)
        return std::nullopt;
    if (!platform::Text::isValidUTF8(value)) return std::nullopt;
    return value;
}

std::expected<CreatedAlias, std::string> createAliasFile(const URL& source) {
    const std::string name = source.lastPathComponent();
    const fs::path candidate = freeAliasPath(source);
    std::string linkError;
    if (::symlink(name.c_str(), candidate.c_str()) == 0) {
        if (setAliasAttribute(candidate, name) && platform::FileSystem::exists(candidate) &&
            aliasOriginalPath(candidate) == name)
            return CreatedAlias{URL::fileURL(candidate.string()), false};
        linkError = "the link keeps no mark";
    } else {
        linkError = std::strerror(errno);
    }
    (void)platform::FileSystem::removeItem(candidate);
    if (auto copied = copyFile(source.path(), candidate); !copied)
        return std::unexpected(linkError.empty() ? copied.error() : linkError);
    if (!setAliasAttribute(candidate, name))
        quillmarsh::BufferedLogger::log("⚠️ alias: " + candidate.filename().string() +
                                        " is a copy of " + name +
                                        " without a mark: the file system keeps no attributes");
    quillmarsh::BufferedLogger::log("🔗 alias: link rifiutato per " + name + ", copia reale");
    return CreatedAlias{URL::fileURL(candidate.string()), true};
}

bool retargetAliasFile(const URL& alias, std::string_view newFileName) {
    const std::string path = alias.path();
    std::vector<char> target(4096);
    if (::readlink(path.c_str(), target.data(), target.size()) >= 0) {
        if (::unlink(path.c_str()) != 0) return false;
        if (::symlink(std::string(newFileName).c_str(), path.c_str()) != 0) return false;
    }
    setAliasAttribute(path, newFileName);
    return true;
}

}  // namespace cameraraw
