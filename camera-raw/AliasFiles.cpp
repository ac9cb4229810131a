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

// What the link at `path` points at; none when it is no link.
std::optional<std::string> linkTarget(const fs::path& path) {
    std::vector<char> target(4096);
    const ssize_t size = ::readlink(path.c_str(), target.data(), target.size());
    if (size < 0 || static_cast<std::size_t>(size) == target.size()) return std::nullopt;
    return std::string(target.data(), static_cast<std::size_t>(size));
}

fs::path markRecordPath(const fs::path& alias) {
    return alias.parent_path() / ("." + alias.filename().string() + ".aliasOf");
}

bool writeMarkRecord(const fs::path& alias, std::string_view fileName) {
    return platform::FileSystem::writeAtomically(markRecordPath(alias), fileName).has_value();
}

}  // namespace

bool setAliasAttribute(const fs::path& path, std::string_view fileName) {
    return ::lsetxattr(path.c_str(), aliasMarkAttribute, fileName.data(), fileName.size(), 0) == 0;
}

std::optional<std::string> aliasOriginalPath(const fs::path& path) {
    return aliasOriginalPath(path, true);
}

std::optional<std::string> aliasOriginalPath(const fs::path& path, bool mayBeLink) {
    if (const auto target = mayBeLink ? linkTarget(path) : std::nullopt) {
        auto record = platform::FileSystem::readUTF8(markRecordPath(path),
                                                     {.maximumSize = 4096, .followLinks = false});
        if (!record || *record != *target) return std::nullopt;
        return std::move(*record);
    }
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
    // The refused link's error, when the link was refused.
    std::optional<std::string> refused;
    if (::symlink(name.c_str(), candidate.c_str()) == 0) {
        if (writeMarkRecord(candidate, name) && platform::FileSystem::exists(candidate) &&
            aliasOriginalPath(candidate) == name)
            return CreatedAlias{URL::fileURL(candidate.string()), false};
        (void)platform::FileSystem::removeItem(markRecordPath(candidate));
    } else {
        refused = std::strerror(errno);
    }
    (void)platform::FileSystem::removeItem(candidate);
    if (auto copied = copyFile(source.path(), candidate); !copied)
        return std::unexpected(refused.value_or(copied.error()));
    (void)setAliasAttribute(candidate, name);
    quillmarsh::BufferedLogger::log("🔗 alias: link rifiutato per " + name + ", copia reale");
    return CreatedAlias{URL::fileURL(candidate.string()), true};
}

bool retargetAliasFile(const URL& alias, std::string_view newFileName) {
    const fs::path path = alias.path();
    if (!linkTarget(path)) {
        (void)setAliasAttribute(path, newFileName);
        return true;
    }
    // A link without a mark is the user's own link, and stays one.
    const bool marked = aliasOriginalPath(path).has_value();
    // A new link beside, renamed over the old one: the alias is never missing.
    const fs::path staged = path.parent_path() / ("." + path.filename().string() + ".relink");
    (void)platform::FileSystem::removeItem(staged);
    if (::symlink(std::string(newFileName).c_str(), staged.c_str()) != 0) return false;
    if (::rename(staged.c_str(), path.c_str()) != 0) {
        (void)platform::FileSystem::removeItem(staged);
        return false;
    }
    if (marked) (void)writeMarkRecord(path, newFileName);
    return true;
}

void aliasMoved(const fs::path& from, const fs::path& to) {
    if (linkTarget(to)) (void)::rename(markRecordPath(from).c_str(), markRecordPath(to).c_str());
}

}  // namespace cameraraw
