// A lasting reference to a file or folder that survives its volume being
// mounted elsewhere: a versioned JSON record {path, device, inode, volume
// identity, path inside the volume}. Stateless; any thread may call.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "platform/URL.hpp"

namespace platform {

// Same alias as in Value.hpp.
using Data = std::vector<std::uint8_t>;

struct BookmarkError {
    enum class Kind {
        notAFileURL,
        fileNotFound,        // nothing there when made; not found again when resolved
        fileNotAccessible,   // stat() failed otherwise; `code` is its errno
        corrupt,             // the bytes are not a bookmark record
        unsupportedVersion,  // written by a newer version of the program
    };

    Kind kind = Kind::corrupt;
    std::string path;
    int code = 0;

    std::string description() const;
};

struct ResolvedBookmark {
    URL url;
    // The item was found, but not as recorded (another place, another inode or
    // device number): the caller should store a fresh bookmark.
    bool isStale = false;
};

namespace Bookmark {

inline constexpr int currentVersion = 1;

std::expected<Data, BookmarkError> create(const URL& url);

// Not stale when the recorded path still names the recorded device and inode.
// Otherwise the volume is looked for by its identity among the mounted ones
// (Volumes::shared()), wherever it is mounted now, and the path inside it is
// tried: found is stale. Not found (a deleted item, an unplugged volume) is
// fileNotFound; the item is not searched for by inode.
std::expected<ResolvedBookmark, BookmarkError> resolve(std::span<const std::uint8_t> bytes);

// Access to files is never restricted here: these exist so that callers keep
// counting their accesses. startAccessing() always returns true.
bool startAccessing(const URL& url);
void stopAccessing(const URL& url);

}  // namespace Bookmark

}  // namespace platform
