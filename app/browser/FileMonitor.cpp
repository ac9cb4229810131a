/*
 * Watches files by name through a watch on their folder, and hands the URL of a new or newer file
 * to the registered handlers on the main thread. A folder event runs checkForChanges on that
 * folder's queue; it compares modification dates with the recorded ones and hops to the main
 * queue, where notifyChange calls the handlers. monitorsLock_ guards the map of folders and
 * subscribersLock_ the handlers. startMonitoring and stopMonitoring hold monitorsLock_ while they
 * wait on a folder's queue, so work on that queue must not take this lock.
 */
#include "app/browser/FileMonitor.hpp"

#include <optional>
#include <set>

#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "platform/Date.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/FileEventSource.hpp"
#include "platform/FileSystem.hpp"
#include "platform/Numbers.hpp"
#include "platform/SharedInstance.hpp"

namespace quillmarsh {

using platform::Date;
using platform::DispatchQueue;
using platform::URL;

// One folder's watch. `watchedFiles` and `lastModDates` are touched only on
// `queue_`; the watch delivers there, and FileMonitor reaches them with sync.
class FileMonitor::DirectoryMonitor : public std::enable_shared_from_this<DirectoryMonitor> {
    // Private, so that callers go through create() although make_shared needs a public
    // constructor. The object must be owned by a shared_ptr for weak_from_this() to work.
    struct Passkey {};

public:
    using FileModified = std::function<void(const URL&)>;

    DirectoryMonitor(Passkey, URL directory, FileModified onFileModified)
        : directory_(std::move(directory)),
          onFileModified_(std::move(onFileModified)),
          queue_("com.mossgardener.dirmonitor", platform::QoS::utility) {}

    // None when the folder cannot be watched (missing, unreadable, no watches left).
    static std::shared_ptr<DirectoryMonitor> create(URL directory, const std::string& firstName,
                                                    FileModified onFileModified) {
        auto monitor = std::make_shared<DirectoryMonitor>(Passkey{}, std::move(directory),
                                                          std::move(onFileModified));
        bool watching = false;
        // On the queue, so that no delivery runs before the first date is recorded.
        monitor->queue_.sync([&] {
            // The monitor owns the source and the source owns this callback; a strong pointer here
            // would be a cycle that keeps both alive.
            std::weak_ptr<DirectoryMonitor> weak = monitor;
            auto source = platform::FileEventSource::watch(
                monitor->directory_.path(), platform::FileEvent::write, monitor->queue_,
                [weak](platform::FileEvent) {
                    if (auto self = weak.lock()) self->checkForChanges();
                });
            if (!source) return;
            monitor->source_.emplace(std::move(*source));
            monitor->watchedFiles.insert(firstName);
            // A file that does not exist yet gets no date, and that gap is what lets
            // checkForChanges report it as NEW later.
            if (auto date = monitor->modificationDate(firstName))
                monitor->lastModDates[firstName] = *date;
            watching = true;
        });
        return watching ? monitor : nullptr;
    }

    std::optional<Date> modificationDate(const std::string& name) const {
        auto info = platform::FileSystem::stat(directory_.appendingPathComponent(name).path());
        if (!info) return std::nullopt;
        return info->modificationDate;
    }

    // Runs on queue_. The event does not say which file changed, so each watched name is looked up
    // on disk again.
    void checkForChanges() {
        BufferedLogger::log("📁 FileMonitor: Directory change detected in " +
                            logValue(directory_.lastPathComponent()));
        for (const auto& name : watchedFiles) {
            auto current = modificationDate(name);
            if (!current) continue;  // missing: its recorded date stays
            auto recorded = lastModDates.find(name);
            if (recorded == lastModDates.end()) {
                lastModDates.emplace(name, *current);
                // The date is stored before notifying, so the next event in the folder finds it
                // equal and stays quiet. With 10:00 recorded, a file still at 10:00 gives nothing
                // and one at 10:05 gives CHANGED; a file replaced by an older copy is not
                // reported.
                notifyOnMain(name, "NEW");
            } else if (*current > recorded->second) {
                BufferedLogger::log(
                    "📁   File MODIFIED: " + logValue(name) + " (time diff: " +
                    platform::formatFixed(current->secondsSince(recorded->second), 2) + "s)");
                recorded->second = *current;
                notifyOnMain(name, "CHANGED");
            }
        }
    }

    const DispatchQueue& queue() const { return queue_; }
    void cancel() {
        if (source_) source_->cancel();
    }

    std::set<std::string> watchedFiles;
    // Last date seen per watched name; a name without an entry has not been seen on disk yet.
    std::map<std::string, Date> lastModDates;

private:
    // The URL and name are copied into the closure because it runs later on another thread. If the
    // monitor is gone by then, the handler is not called; a notification already queued for a file
    // is still delivered when other files keep its monitor alive.
    void notifyOnMain(const std::string& name, const char* kind) {
        DispatchQueue::main().async(
            [weak = weak_from_this(), url = directory_.appendingPathComponent(name), name, kind] {
                BufferedLogger::log(std::string("📁   Notifying modification for ") + kind +
                                    " file: " + logValue(name));
                if (auto self = weak.lock()) self->onFileModified_(url);
            });
    }

    const URL directory_;
    const FileModified onFileModified_;
    const DispatchQueue queue_;
    std::optional<platform::FileEventSource> source_;
};

std::shared_ptr<FileMonitor> FileMonitor::create() {
    return std::make_shared<FileMonitor>(Passkey{});
}

FileMonitor& FileMonitor::shared() {
    return platform::SharedInstance<FileMonitor>::get();
}

FileMonitor::~FileMonitor() {
    stopAll();
}

void FileMonitor::addChangeHandler(std::string id, ChangeHandler handler) {
    std::lock_guard lock(subscribersLock_);
    for (auto& subscriber : subscribers_) {
        if (subscriber.first == id) {
            subscriber.second = std::move(handler);
            return;
        }
    }
    subscribers_.emplace_back(std::move(id), std::move(handler));
}

void FileMonitor::notifyChange(const URL& fileURL) {
    // The handlers are copied so that they run without the lock: one of them may call
    // addChangeHandler without deadlocking. A handler replaced during the loop still gets this
    // call.
    std::vector<ChangeHandler> handlers;
    {
        std::lock_guard lock(subscribersLock_);
        for (const auto& subscriber : subscribers_) handlers.push_back(subscriber.second);
    }
    for (const auto& handler : handlers)
        if (handler) handler(fileURL);
}

bool FileMonitor::startMonitoring(const URL& fileURL) {
    const URL folder = fileURL.deletingLastPathComponent();
    const std::string name = fileURL.lastPathComponent();
    // Held to the end, so that two threads adding files of the same folder cannot both create a
    // watch for it.
    std::lock_guard lock(monitorsLock_);
    if (auto found = directoryMonitors_.find(folder); found != directoryMonitors_.end()) {
        DirectoryMonitor& monitor = *found->second;
        const auto date = monitor.modificationDate(name);
        bool added = false;
        monitor.queue().sync([&] {
            added = monitor.watchedFiles.insert(name).second;
            if (date) monitor.lastModDates[name] = *date;
        });
        return added;
    }
    std::weak_ptr<FileMonitor> weak = weak_from_this();
    // Weak, since this object owns the monitor that stores the callback.
    auto monitor = DirectoryMonitor::create(folder, name, [weak](const URL& url) {
        if (auto self = weak.lock()) self->notifyChange(url);
    });
    if (!monitor) return false;
    directoryMonitors_.emplace(folder, std::move(monitor));
    return true;
}

void FileMonitor::stopMonitoring(const URL& fileURL) {
    const URL folder = fileURL.deletingLastPathComponent();
    const std::string name = fileURL.lastPathComponent();
    std::lock_guard lock(monitorsLock_);
    auto found = directoryMonitors_.find(folder);
    if (found == directoryMonitors_.end()) return;
    DirectoryMonitor& monitor = *found->second;
    // Filled on the folder's queue and read after sync returns, when that block has finished.
    std::size_t left = 0;
    monitor.queue().sync([&] {
        monitor.watchedFiles.erase(name);
        monitor.lastModDates.erase(name);
        left = monitor.watchedFiles.size();
    });
    if (left == 0) {
        // The cancel comes before the erase, which may destroy the object that monitor refers to.
        monitor.cancel();
        directoryMonitors_.erase(found);
    }
}

void FileMonitor::pruneMonitors(std::string_view folderPath) {
    const std::string path(folderPath);
    // The slash keeps siblings out: pruning /photos drops /photos/2020 but not /photos2. The root
    // already ends in a slash and would otherwise become a double one.
    const std::string prefix = path == "/" ? path : path + "/";
    // Monitors are moved out under the lock and cancelled after it is released, so cancelling does
    // not hold up other callers.
    std::vector<std::shared_ptr<DirectoryMonitor>> removed;
    {
        std::lock_guard lock(monitorsLock_);
        for (auto it = directoryMonitors_.begin(); it != directoryMonitors_.end();) {
            const std::string key = it->first.standardized().path();
            if (key == path || key.starts_with(prefix)) {
                removed.push_back(std::move(it->second));
                it = directoryMonitors_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& monitor : removed) monitor->cancel();
}

void FileMonitor::stopAll() {
    std::map<URL, std::shared_ptr<DirectoryMonitor>> removed;
    {
        std::lock_guard lock(monitorsLock_);
        // The swap leaves the map empty in one step; a file added from then on gets a fresh
        // monitor that this call does not cancel.
        removed.swap(directoryMonitors_);
    }
    for (auto& [folder, monitor] : removed) monitor->cancel();
}

std::vector<URL> FileMonitor::monitoredFoldersForTesting() const {
    std::lock_guard lock(monitorsLock_);
    std::vector<URL> folders;
    for (const auto& [folder, monitor] : directoryMonitors_) folders.push_back(folder);
    return folders;
}

}  // namespace quillmarsh
