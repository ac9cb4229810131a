#include "app/spacemap/SpaceMapDisk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Date.hpp"

namespace quillmarsh {

namespace {

double referenceSeconds(const struct timespec& t) {
    return static_cast<double>(t.tv_sec) - platform::Date::referenceOffset +
           static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

std::optional<SpaceMapFolderFacts> spaceMapFolderFacts(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return SpaceMapFolderFacts{referenceSeconds(st.st_mtim), st.st_dev, st.st_ino};
}

std::optional<std::vector<SpaceMapDiskItem>> listSpaceMapFolder(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<SpaceMapDiskItem> items;
    bool failed = false;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            failed = errno != 0;
            break;
        }
        if (entry->d_name[0] == '.') continue;
        // The type from the listing saves a stat of every link and device;
        // folders and files are always stat'ed for their facts.
        if (entry->d_type != DT_UNKNOWN && entry->d_type != DT_REG && entry->d_type != DT_DIR)
            continue;
        struct stat st {};
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        SpaceMapDiskItem item;
        if (S_ISREG(st.st_mode)) {
            item.kind = SpaceMapDiskItem::Kind::file;
            item.size = st.st_size;
        } else if (S_ISDIR(st.st_mode)) {
            item.kind = SpaceMapDiskItem::Kind::folder;
        } else {
            continue;
        }
        item.name = entry->d_name;
        item.mtime = referenceSeconds(st.st_mtim);
        item.device = st.st_dev;
        item.inode = st.st_ino;
        item.links = st.st_nlink;
        items.push_back(std::move(item));
    }
    ::closedir(dir);
    if (failed) return std::nullopt;
    return items;
}

std::string spaceMapChildPath(std::string_view parent, std::string_view name) {
    std::string path(parent);
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    return path;
}

}  // namespace quillmarsh
