// A watch on one file or folder that reports what happened to it as a FileEvent
// mask, delivered on a chosen DispatchQueue. All sources share one inotify
// instance and one reader thread. Any thread may create, cancel or destroy one.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

#include "platform/DispatchQueue.hpp"

namespace platform {

// The kinds of change, as bits of a mask.
enum class FileEvent : std::uint32_t {
    none = 0,
    delete_ = 0x01,
    write = 0x02,
    extend = 0x04,
    attrib = 0x08,
    link = 0x10,
    rename = 0x20,
    revoke = 0x40,
    all = 0x7f,
    // Asked for on its own, never part of `all`: a file inside a watched
    // folder was written and closed.
    contentsWritten = 0x80,
};

constexpr FileEvent operator|(FileEvent a, FileEvent b) {
    return FileEvent(std::uint32_t(a) | std::uint32_t(b));
}
constexpr FileEvent operator&(FileEvent a, FileEvent b) {
    return FileEvent(std::uint32_t(a) & std::uint32_t(b));
}
constexpr FileEvent& operator|=(FileEvent& a, FileEvent b) {
    return a = a | b;
}
// True when `mask` holds any bit of `bits`.
constexpr bool contains(FileEvent mask, FileEvent bits) {
    return (mask & bits) != FileEvent::none;
}

// How inotify events become bits of the mask:
//  - folder: an entry created, removed or renamed inside it (IN_CREATE, IN_DELETE,
//    IN_MOVED_FROM, IN_MOVED_TO) -> write; when that changes the folder's link
//    count (a subfolder came or went) -> link as well. A file inside it written
//    and closed (IN_CLOSE_WRITE) -> contentsWritten, only for sources that ask
//    for it; other changes to the contents or attributes of the files inside
//    are not reported.
//  - file: its contents written (IN_MODIFY) -> write, plus extend when its size grew.
//  - the item's own attributes changed (IN_ATTRIB without a name) -> attrib, or link
//    when its link count changed instead.
//  - the item itself deleted (IN_DELETE_SELF) -> delete_; moved or renamed
//    (IN_MOVE_SELF) -> rename; its file system unmounted (IN_UNMOUNT) -> revoke.
//    The watch follows the item, not the path: after a rename it keeps reporting
//    the item under its new name; after delete_ or revoke nothing more comes.
//  - inotify's queue overflowed (events were lost) -> write, to every source
//    that asked for write, so that it looks again.
// Size and link counts are read with stat() of the watched path, so they are
// judged only while the item still sits at that path.
class FileEventSource {
public:
    // Called with the events that happened (only bits of the requested mask).
    // Events that arrive while a delivery is queued or running are merged into
    // one further delivery; one source's handler never runs twice at once.
    using Handler = std::function<void(FileEvent)>;

    // Starts watching `path` (symbolic links followed). Errors carry errno:
    // ENOENT, EACCES, ENOSPC (the system's limit of watches) …; EINVAL for an
    // empty mask or handler.
    static std::expected<FileEventSource, std::error_code> watch(const std::string& path,
                                                                 FileEvent mask,
                                                                 DispatchQueue queue,
                                                                 Handler handler);

    FileEventSource(FileEventSource&&) noexcept;
    FileEventSource& operator=(FileEventSource&&) noexcept;
    FileEventSource(const FileEventSource&) = delete;
    FileEventSource& operator=(const FileEventSource&) = delete;
    // Cancels.
    ~FileEventSource();

    // Releases the watch. No delivery starts after this returns; one already
    // running on another thread finishes. Idempotent; may be called from the
    // handler.
    void cancel();
    bool isCancelled() const;

    const std::string& path() const;
    FileEvent mask() const;

    struct State;

private:
    explicit FileEventSource(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

}  // namespace platform
