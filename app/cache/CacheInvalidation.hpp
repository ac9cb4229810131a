// Keeping levels in step with their sources: the one refresh entry for a
// changed image, the file monitor's reports (an image or a sidecar changed),
// the registration of images and their sidecars with the monitor, re-keying
// after a rename and revalidation against the source. It owns the file watch
// (`CacheFileWatch`, under that watch's lock) and has no lock of its own;
// stale files are deleted on a utility queue. The level store, the
// generations, the failure and transform memos and the launch hooks are the
// owner's, as are its `CacheFacts` and its requests (an image's 256 level
// made again, an image registered with the monitor).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/cache/CacheFacts.hpp"
#include "app/cache/CacheFailureMemo.hpp"
#include "app/cache/CacheFileWatch.hpp"
#include "app/cache/CacheGenerationJoins.hpp"
#include "app/cache/CacheLaunchHooks.hpp"
#include "app/cache/CacheLevelStore.hpp"
#include "app/cache/CacheTransformMemo.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class FileMonitor;

class CacheInvalidation {
public:
    // What the owner does with an image: queue its 256 level on the visible
    // lane; register it and its sidecars with the monitor.
    struct Requests {
        std::function<void(const platform::URL& imageURL)> regenerate;
        std::function<void(const platform::URL& imageURL)> startMonitoring;
    };

    // Work queued on other threads ends without work once `alive` expires.
    CacheInvalidation(const CacheLevelStore& levels, CacheGenerationJoins& generations,
                      CacheFailureMemo& failures, CacheTransformMemo& transforms,
                      const CacheLaunchHooks& launchHooks, std::shared_ptr<FileMonitor> monitor,
                      CacheFacts facts, Requests requests, std::weak_ptr<bool> alive);
    CacheInvalidation(const CacheInvalidation&) = delete;
    CacheInvalidation& operator=(const CacheInvalidation&) = delete;

    CacheFileWatch& watch() { return watch_; }
    const CacheFileWatch& watch() const { return watch_; }

    // Skipped as the echo of the program's own write, deferred while the
    // image is open in an editor, only announced when the cached develop is
    // current, else its stale files deleted, announced and its 256 level
    // queued again.
    void invalidate(const platform::URL& imageURL, bool developChanged, bool fromMonitor,
                    std::optional<std::string> reason = std::nullopt);
    // Moves the image's cache folder to the key of its new path.
    void rekey(const platform::URL& oldURL, const platform::URL& newURL);
    // An image or a sidecar changed (main thread).
    void handleFileChange(const platform::URL& fileURL);
    // The image a sidecar of `baseName` (its name without ".xmp") belongs to:
    // RAW files first, then the other image kinds.
    static std::optional<platform::URL> imageForSidecar(const platform::URL& folder,
                                                        const std::string& baseName);
    // The image is registered through the owner once, on the registration queue.
    void ensureMonitored(const platform::URL& imageURL);
    // Watches the image and its sidecars.
    void startMonitoringXMPSidecar(const platform::URL& imageURL);
    // Invalidates the image's levels when its source changed; none without a record.
    void revalidateIfSourceChanged(const platform::URL& imageURL);
    // Whether the editor registry installed at launch is whole.
    bool hasEditorRegistry() const;

private:
    // The 256 level is neither valid for the current state nor being made.
    bool needsTinyLevel(const platform::URL& imageURL) const;
    // Removes every generation key of the image folder and answers its waiters
    // with failedToLoadImage.
    void cancelGenerations(const std::string& folderName);
    void log(std::string message) const { facts_.log(std::move(message)); }

    const CacheLevelStore& levels_;
    CacheGenerationJoins& generations_;
    CacheFailureMemo& failures_;
    CacheTransformMemo& transforms_;
    const CacheLaunchHooks& launchHooks_;
    const CacheFacts facts_;
    const Requests requests_;
    const std::weak_ptr<bool> alive_;
    CacheFileWatch watch_;
};

}  // namespace quillmarsh
