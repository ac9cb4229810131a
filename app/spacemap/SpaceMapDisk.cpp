/*
 * Turns a folder path into a vector of items in two passes over one open descriptor: names are
 * gathered first, then each is given its kind, size, time and identity. Names that fail the second
 * pass are squeezed out at the end, so callers get only readable files and folders. A failure on
 * the folder itself gives no list at all, while a failure on one entry drops just that entry.
 */
#include "app/spacemap/SpaceMapDisk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <memory>

#include "platform/Date.hpp"
#include "platform/DispatchQueue.hpp"

namespace quillmarsh {

namespace {

double referenceSeconds(const struct timespec& t) {
    return static_cast<double>(t.tv_sec) - platform::Date::referenceOffset +
           static_cast<double>(t.tv_nsec) * 1e-9;
}

// The names of a folder in listing order, "." names and anything the listing
// already knows is neither file nor folder left out; false on a read error.
bool readNames(int fd, std::vector<SpaceMapDiskItem>& items) {
    constexpr std::size_t kBuffer = 256 * 1024;
    auto buffer = std::make_unique_for_overwrite<std::byte[]>(kBuffer);
    for (;;) {
        const long n = ::syscall(SYS_getdents64, fd, buffer.get(), kBuffer);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        for (long at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer.get() + at);
            // Records vary in length, so the step comes from the record itself. It is taken before
            // the checks below, because each `continue` relies on `at` having moved on.
            at += entry->d_reclen;
            if (entry->d_name[0] == '.') continue;
            const auto type = entry->d_type;
            // Some file systems report no type here. Those names are kept, and statItem decides
            // about them from their mode.
            if (type != DT_UNKNOWN && type != DT_REG && type != DT_DIR) continue;
            SpaceMapDiskItem item;
            item.name = entry->d_name;
            items.push_back(std::move(item));
        }
    }
}

// Fills in one item's facts; false when it cannot be read or is neither a
// regular file nor a folder.
bool statItem(int fd, SpaceMapDiskItem& item) {
    struct stat st {};
    // Without the no-follow flag a link to a file would pass as that file. With it the link shows
    // its own mode and ends in the last branch.
    if (::fstatat(fd, item.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (S_ISREG(st.st_mode)) {
        item.kind = SpaceMapDiskItem::Kind::file;
        item.size = st.st_size;
    } else if (S_ISDIR(st.st_mode)) {
        item.kind = SpaceMapDiskItem::Kind::folder;
        item.size = 0;
    } else {
        return false;
    }
    item.mtime = referenceSeconds(st.st_mtim);
    item.device = st.st_dev;
    item.inode = st.st_ino;
    item.links = st.st_nlink;
    return true;
}

// Stats every item, in slices on the concurrent queue when there are many;
// `readable[i]` tells whether item i could be read.
void statItems(int fd, std::vector<SpaceMapDiskItem>& items, std::vector<char>& readable) {
    // Slices are the count divided by 4096, held between 1 and 8: 10000 items give 2 slices, 0 to
    // 4999 and 5000 to 9999, and an empty list gives one slice that does nothing. Each slice
    // writes its own items and its own bytes of `readable`, so the threads need no lock.
    constexpr std::size_t kSlice = 4096;
    constexpr std::size_t kMaxSlices = 8;
    readable.assign(items.size(), 0);
    const std::size_t slices = std::clamp<std::size_t>(items.size() / kSlice, 1, kMaxSlices);
    const auto run = [&](std::size_t slice) {
        const std::size_t begin = items.size() * slice / slices;
        const std::size_t end = items.size() * (slice + 1) / slices;
        for (std::size_t i = begin; i < end; ++i) readable[i] = statItem(fd, items[i]) ? 1 : 0;
    };
    if (slices == 1) return run(0);
    platform::Semaphore done;
    const auto queue = platform::DispatchQueue::global(platform::QoS::userInitiated);
    for (std::size_t slice = 1; slice < slices; ++slice)
        queue.async([&run, &done, slice] {
            run(slice);
            done.signal();
        });
    run(0);
    // The queued blocks refer to `run` and `done` on this stack, so one signal per block must
    // arrive before returning.
    for (std::size_t slice = 1; slice < slices; ++slice) done.wait();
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
    std::vector<SpaceMapDiskItem> items;
    const bool read = readNames(fd, items);
    std::vector<char> readable;
    // The names are looked up relative to `fd`, so it stays open until this is done.
    if (read) statItems(fd, items, readable);
    ::close(fd);
    if (!read) return std::nullopt;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (readable[i]) {
            // Closes gaps in order: with flags 1, 0, 1 the third item moves to slot 1 and `kept`
            // ends at 2. The test avoids moving an item onto itself.
            if (kept != i) items[kept] = std::move(items[i]);
            ++kept;
        }
    items.resize(kept);
    return items;
}

std::string spaceMapChildPath(std::string_view parent, std::string_view name) {
    std::string path(parent);
    // An empty parent also gets the slash, so it gives "/name".
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    return path;
}

}  // namespace quillmarsh
