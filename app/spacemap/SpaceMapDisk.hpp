// File facts for the space map, read with readdir and fstatat without
// following links: only regular files and folders count, symbolic links and
// special files are neither followed nor counted. Any thread. Times are
// seconds since 2001-01-01 UTC (0 when unreadable); sizes in bytes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmarsh {

struct SpaceMapDiskItem {
    enum class Kind { file, folder };
    std::string name;
    Kind kind = Kind::file;
    std::int64_t size = 0;  // st_size of a file
    double mtime = 0;
    dev_t device = 0;
    ino_t inode = 0;
    nlink_t links = 1;
};

struct SpaceMapFolderFacts {
    double mtime = 0;
    dev_t device = 0;
    ino_t inode = 0;
};

// The folder itself (links followed: the folder the user chose may be one).
std::optional<SpaceMapFolderFacts> spaceMapFolderFacts(const std::string& path);

// The folder's files and subfolders in listing order, names beginning with "."
// left out; none when the folder cannot be opened or read.
std::optional<std::vector<SpaceMapDiskItem>> listSpaceMapFolder(const std::string& path);

// `parent` + "/" + `name`, with one "/" after the root.
std::string spaceMapChildPath(std::string_view parent, std::string_view name);

}  // namespace quillmarsh
