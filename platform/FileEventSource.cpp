#include "platform/FileEventSource.hpp"

#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/SignalStack.hpp"
#include "platform/SharedInstance.hpp"

namespace platform {

namespace {

constexpr std::uint32_t folderEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr std::uint32_t fileEvents = IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

}  // namespace

struct FileEventSource::State {
    State(std::string p, FileEvent m, DispatchQueue q, Handler h)
        : path(std::move(p)),
          mask(m),
          queue(std::move(q)),
          handler(std::make_shared<Handler>(std::move(h))) {}

    const std::string path;
    const FileEvent mask;
    const DispatchQueue queue;

    // What the item was when last looked at; touched only by the reader thread
    // (and before the source is registered).
    bool isDirectory = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    nlink_t links = 0;

    // Delivery state.
    std::mutex mutex;
    std::shared_ptr<Handler> handler;
    FileEvent pending = FileEvent::none;
    bool scheduled = false;
    bool running = false;
    bool cancelled = false;

    // The inotify watch this source is registered under; guarded by the
    // watcher's mutex. -1 once released.
    int wd = -1;
};

namespace {

using State = FileEventSource::State;

void deliver(const std::shared_ptr<State>& s);

void schedule(const std::shared_ptr<State>& s) {
    s->queue.async([s] { deliver(s); });
}

void deliver(const std::shared_ptr<State>& s) {
    std::shared_ptr<FileEventSource::Handler> handler;
    FileEvent events;
    {
        std::lock_guard lock(s->mutex);
        s->scheduled = false;
        if (s->cancelled || s->pending == FileEvent::none) return;
        events = std::exchange(s->pending, FileEvent::none);
        s->running = true;
        handler = s->handler;
    }
    (*handler)(events);
    bool again = false;
    {
        std::lock_guard lock(s->mutex);
        s->running = false;
        if (!s->cancelled && s->pending != FileEvent::none && !s->scheduled) {
            s->scheduled = true;
            again = true;
        }
    }
    if (again) schedule(s);
}

void signal(const std::shared_ptr<State>& s, FileEvent events) {
    bool start = false;
    {
        std::lock_guard lock(s->mutex);
        if (s->cancelled) return;
        s->pending |= events;
        if (!s->scheduled && !s->running) {
            s->scheduled = true;
            start = true;
        }
    }
    if (start) schedule(s);
}

// Re-reads the item at the watched path. Returns false when something else (or
// nothing) is there now.
bool restat(State& s, struct stat& st) {
    return ::stat(s.path.c_str(), &st) == 0 && st.st_dev == s.device && st.st_ino == s.inode;
}

bool linkCountChanged(State& s) {
    struct stat st;
    // Gone or replaced: the link count of the watched item went down.
    if (!restat(s, st)) return true;
    bool changed = st.st_nlink != s.links;
    s.links = st.st_nlink;
    s.size = st.st_size;
    return changed;
}

bool sizeGrew(State& s) {
    struct stat st;
    if (!restat(s, st)) return false;
    bool grew = st.st_size > s.size;
    s.size = st.st_size;
    s.links = st.st_nlink;
    return grew;
}

FileEvent translate(State& s, std::uint32_t e, bool named) {
    FileEvent bits = FileEvent::none;
    if (s.isDirectory) {
        if (e & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)) {
            bits |= FileEvent::write;
            if ((e & IN_ISDIR) && contains(s.mask, FileEvent::link) && linkCountChanged(s))
                bits |= FileEvent::link;
        }
        if ((e & IN_CLOSE_WRITE) && named) bits |= FileEvent::contentsWritten;
    } else if (e & IN_MODIFY) {
        bits |= FileEvent::write;
        if (contains(s.mask, FileEvent::extend) && sizeGrew(s)) bits |= FileEvent::extend;
    }
    if ((e & IN_ATTRIB) && !named && contains(s.mask, FileEvent::attrib | FileEvent::link)) {
        bits |= linkCountChanged(s) ? FileEvent::link : FileEvent::attrib;
    }
    if (e & IN_DELETE_SELF) bits |= FileEvent::delete_;
    if (e & IN_MOVE_SELF) bits |= FileEvent::rename;
    if (e & IN_UNMOUNT) bits |= FileEvent::revoke;
    return bits & s.mask;
}

// The one inotify instance of the process and its reader thread. Created on
// first use and never destroyed, like the queues it delivers to.
class Watcher {
public:
    static Watcher& shared() { return SharedInstance<Watcher>::get(); }

    std::error_code add(const std::shared_ptr<State>& s) {
        std::lock_guard lock(mutex_);
        if (fd_ < 0) {
            int fd = inotify_init1(IN_CLOEXEC);
            if (fd < 0) return {errno, std::generic_category()};
            fd_ = fd;
            std::thread([this] {
                useOwnSignalStack();
                readLoop();
            }).detach();
        }
        const std::uint32_t events =
            !s->isDirectory ? fileEvents
            : contains(s->mask, FileEvent::contentsWritten) ? folderEvents | IN_CLOSE_WRITE
                                                            : folderEvents;
        // The kernel gives one watch per inode: a second source on the same item
        // shares it, so masks only ever grow (each source filters its own).
        int wd = inotify_add_watch(fd_, s->path.c_str(), events | IN_MASK_ADD);
        if (wd < 0) return {errno, std::generic_category()};
        s->wd = wd;
        watches_[wd].push_back(s);
        return {};
    }

    void remove(State* s) {
        std::lock_guard lock(mutex_);
        if (s->wd < 0) return;
        auto it = watches_.find(s->wd);
        if (it != watches_.end()) {
            auto& list = it->second;
            std::erase_if(list, [s](const auto& p) { return p.get() == s; });
            if (list.empty()) {
                inotify_rm_watch(fd_, it->first);
                watches_.erase(it);
            }
        }
        s->wd = -1;
    }

private:
    void readLoop() {
        pthread_setname_np(pthread_self(), "qm.inotify");
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n < 0) {
                if (errno == EINTR) continue;
                return;
            }
            dispatch(buffer, static_cast<std::size_t>(n));
        }
    }

    struct Raw {
        std::shared_ptr<State> state;
        std::uint32_t mask;
        bool named;
    };

    void dispatch(const char* buffer, std::size_t length) {
        std::vector<Raw> raw;
        std::vector<std::shared_ptr<State>> overflowed;
        {
            std::lock_guard lock(mutex_);
            for (std::size_t at = 0; at + sizeof(inotify_event) <= length;) {
                // The kernel pads names so that every record stays aligned.
                const auto& ev = *reinterpret_cast<const inotify_event*>(buffer + at);
                at += sizeof(inotify_event) + ev.len;
                if (ev.mask & IN_Q_OVERFLOW) {
                    for (auto& [wd, list] : watches_)
                        overflowed.insert(overflowed.end(), list.begin(), list.end());
                    continue;
                }
                auto it = watches_.find(ev.wd);
                if (it == watches_.end()) continue;
                for (auto& s : it->second) raw.push_back({s, ev.mask, ev.len > 0});
                if (ev.mask & IN_IGNORED) {
                    // The kernel dropped the watch (item deleted or unmounted).
                    for (auto& s : it->second) s->wd = -1;
                    watches_.erase(it);
                }
            }
        }
        // Merge per source, so that a burst becomes one signal each.
        std::vector<std::pair<std::shared_ptr<State>, FileEvent>> merged;
        auto add = [&](const std::shared_ptr<State>& s, FileEvent bits) {
            if (bits == FileEvent::none) return;
            auto it = std::find_if(merged.begin(), merged.end(),
                                   [&](const auto& m) { return m.first == s; });
            if (it == merged.end())
                merged.emplace_back(s, bits);
            else
                it->second |= bits;
        };
        for (auto& s : overflowed) add(s, s->mask & FileEvent::write);
        for (auto& r : raw) add(r.state, translate(*r.state, r.mask, r.named));
        for (auto& [s, bits] : merged) signal(s, bits);
    }

    std::mutex mutex_;
    int fd_ = -1;
    std::unordered_map<int, std::vector<std::shared_ptr<State>>> watches_;
};

}  // namespace

std::expected<FileEventSource, std::error_code> FileEventSource::watch(const std::string& path,
                                                                       FileEvent mask,
                                                                       DispatchQueue queue,
                                                                       Handler handler) {
    mask = mask & (FileEvent::all | FileEvent::contentsWritten);
    if (mask == FileEvent::none || !handler || path.empty())
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return std::unexpected(std::error_code(errno, std::generic_category()));
    auto state = std::make_shared<State>(path, mask, std::move(queue), std::move(handler));
    state->isDirectory = S_ISDIR(st.st_mode);
    state->device = st.st_dev;
    state->inode = st.st_ino;
    state->size = st.st_size;
    state->links = st.st_nlink;
    if (auto ec = Watcher::shared().add(state)) return std::unexpected(ec);
    return FileEventSource(std::move(state));
}

FileEventSource::FileEventSource(std::shared_ptr<State> state) : state_(std::move(state)) {}

FileEventSource::FileEventSource(FileEventSource&& o) noexcept : state_(std::move(o.state_)) {}

FileEventSource& FileEventSource::operator=(FileEventSource&& o) noexcept {
    if (this != &o) {
        cancel();
        state_ = std::move(o.state_);
    }
    return *this;
}

FileEventSource::~FileEventSource() {
    cancel();
}

void FileEventSource::cancel() {
    if (!state_) return;
    std::shared_ptr<Handler> handler;  // released outside the lock
    {
        std::lock_guard lock(state_->mutex);
        if (state_->cancelled) return;
        state_->cancelled = true;
        handler = std::move(state_->handler);
    }
    Watcher::shared().remove(state_.get());
}

bool FileEventSource::isCancelled() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return state_->cancelled;
}

const std::string& FileEventSource::path() const {
    static const std::string none;
    return state_ ? state_->path : none;
}

FileEvent FileEventSource::mask() const {
    return state_ ? state_->mask : FileEvent::none;
}

}  // namespace platform
