// The start-up run: each time sync starts it seeds and reports the dormant
// roots, consumes the crash fence, runs the one-time backfills and takes up
// what the store still owes (at most 500 of the 10,000 oldest pending
// photos). Lives on the sync core's queue, which guards its ports.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/sync/DormantRoots.hpp"
#include "app/sync/FolderMosaics.hpp"
#include "library-kit/BTSyncStoreLite.hpp"
#include "platform/UUID.hpp"

namespace quillmarsh {

class SyncStore;

class SyncStartupRun {
public:
    using Lite = librarykit::BTSyncStoreLite;
    using UUID = platform::UUID;

    static constexpr int pendingLimit = 10000;
    static constexpr int requeueLimit = 500;
    static constexpr std::string_view proxyBackfilledBuildKey = "BTProxyBackfilledBuild";
    static constexpr std::string_view folderPreviewBackfilledKey = "BTFolderPreviewBackfilled";
    static constexpr std::string_view deviceIdentityBackfilledKey = "BTDeviceIdentityBackfilled";

    // What the run asks of the program around the core; an empty member is a
    // service this build does not have.
    struct Ports {
        std::string build;  // none: this build's version
        // The crash fence's file; none: the image cache's.
        std::optional<std::filesystem::path> crashFence;
        std::function<void(const std::string&)> quarantineProxy;  // none: the image cache's
        std::function<void(const std::string&)> requestFolderPreview;
    };

    // The core's side of the run, on its queue.
    class Lanes {
    public:
        virtual ~Lanes() = default;
        virtual SyncStore& store() = 0;
        virtual DormantSnapshot dormantSnapshot() = 0;
        virtual int pendingPhotoCount(const std::string& underDormantRoot,
                                      const DormantSnapshot& snapshot) = 0;
        virtual int liveMask() = 0;
        virtual bool uploadsProxies() = 0;
        virtual bool isSharedFolder(const UUID& folderID) = 0;
        virtual bool isOnUnpluggedVolume(const std::string& path) = 0;
        virtual std::optional<FolderPreview> folderPreview(const std::string& path) = 0;
        virtual void queueFolderMosaic(const std::string& path) = 0;
        // Into the structure lane unless in flight; true when newly queued.
        virtual bool announce(const UUID& assetID) = 0;
        virtual void queueSearchWords(const UUID& assetID) = 0;
        virtual void enqueue(const UUID& assetID) = 0;
        // Stages the folder's record and queues it in the folder lane.
        virtual void declareFolder(const Lite::FolderRow& folder) = 0;
        virtual void dispatch() = 0;
    };

    void setPorts(Ports ports) { ports_ = std::move(ports); }
    void run(Lanes& lanes);

private:
    Ports ports_;
};

}  // namespace quillmarsh
