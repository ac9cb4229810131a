// Folder mosaics: a favourite folder's preview picture, copied beside the
// store and sent with its folder record. Requests are debounced 2 s per path.
// Lives on the sync core's queue, which guards it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "library-kit/BTFolderRecord.hpp"
#include "library-kit/BTSyncStoreLite.hpp"
#include "platform/DispatchQueue.hpp"

namespace quillmarsh {

// A folder's preview picture and the counts it was made from (-1: unknown).
struct FolderPreview {
    std::filesystem::path file;
    std::int64_t photoCount = -1;
    std::int64_t totalBytes = -1;
};

class FolderMosaics {
public:
    static constexpr double debounceSeconds = 2.0;
    using FolderRow = librarykit::BTSyncStoreLite::FolderRow;

    // What the mosaics ask of the core; each runs on the core's queue.
    struct Ports {
        // Runs the body on the core's queue after `seconds` while the core lives.
        std::function<platform::WorkItem(double seconds, std::function<void()>)> after;
        // The store's folder at a normal path.
        std::function<std::optional<FolderRow>(const std::string&)> folderAt;
        std::function<bool(const std::string&)> isDormant;
        std::function<std::optional<FolderPreview>(const std::string&)> preview;
        // Where the copies go.
        std::function<std::filesystem::path()> folder;
        // The folder's record as the folder lane sends it.
        std::function<librarykit::BTFolderRecord(const FolderRow&)> record;
        // Stages the record, queues the folder in the folder lane and dispatches.
        std::function<void(librarykit::BTFolderRecord)> send;
    };

    explicit FolderMosaics(Ports ports) : ports_(std::move(ports)) {}

    // Queues the folder's mosaic 2 s after the last request for it.
    void request(const std::string& path);
    // Copies the folder's preview and sends it with the folder's record, now.
    void queue(const std::string& path);

private:
    Ports ports_;
    std::map<std::string, platform::WorkItem> debounce_;
};

}  // namespace quillmarsh
