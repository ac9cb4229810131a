// Tells the program's change handlers, on the main thread, that a watched file
// was created or got a newer modification date. Files are watched one by one
// and grouped by folder: one inotify watch and one serial queue per folder,
// woken when an entry of the folder is created, removed or moved. A file
// rewritten in place wakes nothing: it is reported at its folder's next event.
// Any thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/SharedInstance.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class FileMonitor : public std::enable_shared_from_this<FileMonitor> {
    struct Passkey {};

public:
    using ChangeHandler = std::function<void(const platform::URL&)>;

    static std::shared_ptr<FileMonitor> create();
    // SharedInstance<FileMonitor>: made on first use, never destroyed.
    static FileMonitor& shared();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;
    static std::shared_ptr<FileMonitor> makeSharedInstance() { return create(); }

    explicit FileMonitor(Passkey) {}
    // Stops watching every file.
    ~FileMonitor();
    FileMonitor(const FileMonitor&) = delete;
    FileMonitor& operator=(const FileMonitor&) = delete;

    // A known id keeps its place and gets the new handler; a new id is appended.
    void addChangeHandler(std::string id, ChangeHandler handler);
    // Calls every handler, in registration order, with the file's URL.
    void notifyChange(const platform::URL& fileURL);

    // True when the file was not watched and now is (it need not exist yet);
    // false when it was watched already (its current date is then recorded,
    // so an earlier change is never reported) or its folder cannot be watched.
    bool startMonitoring(const platform::URL& fileURL);
    void stopMonitoring(const platform::URL& fileURL);
    // Stops watching every file in the folder (a path without trailing "/")
    // and in every folder below it.
    void pruneMonitors(std::string_view folderPath);
    void stopAll();

    // The folders that have a watch, in order.
    std::vector<platform::URL> monitoredFoldersForTesting() const;

private:
    class DirectoryMonitor;

    mutable std::mutex monitorsLock_;
    std::map<platform::URL, std::shared_ptr<DirectoryMonitor>> directoryMonitors_;
    std::mutex subscribersLock_;
    std::vector<std::pair<std::string, ChangeHandler>> subscribers_;
};

}  // namespace quillmarsh
