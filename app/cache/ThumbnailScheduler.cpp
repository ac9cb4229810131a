#include "app/cache/ThumbnailScheduler.hpp"

#include "app/log/BufferedLogger.hpp"
#include "platform/Clock.hpp"
#include "platform/SharedInstance.hpp"

namespace quillmarsh {

ThumbnailScheduler& ThumbnailScheduler::shared() {
    return platform::SharedInstance<ThumbnailScheduler>::get();
}

std::shared_ptr<ThumbnailScheduler> ThumbnailScheduler::sharedPointer() {
    return platform::SharedInstance<ThumbnailScheduler>::pointer();
}

void ThumbnailScheduler::folderOpening(const platform::URL& folder) {
    {
        std::lock_guard guard(stateLock);
        openingFolder_ = folder.standardized().path();
        openingDeadline_ = platform::Clock::shared().uptime() + openingWindow;
    }
    BufferedLogger::log("🧭 SCHEDULER: apro " + folder.lastPathComponent() +
                        " — lo sfondo aspetta il cammino");
}

void ThumbnailScheduler::folderListed(const platform::URL& folder,
                                      const std::vector<platform::URL>& urls) {
    // No generator is attached yet: a listed folder has nothing left to walk.
    if (urls.empty()) folderListedEmpty(folder);
}

void ThumbnailScheduler::folderListedEmpty(const platform::URL& folder) {
    std::lock_guard guard(stateLock);
    if (openingFolder_ == folder.standardized().path()) openingFolder_.reset();
}

void ThumbnailScheduler::abandonFolder(const std::string& folderPath) {
    BufferedLogger::log("🧹 SCHEDULER: miniature di cortesia abbandonate per " + folderPath);
}

bool ThumbnailScheduler::isOpeningFolder() const {
    std::lock_guard guard(stateLock);
    return openingFolder_ && platform::Clock::shared().uptime() < openingDeadline_;
}

std::optional<double> ThumbnailScheduler::backgroundPause() const {
    return std::nullopt;
}

}  // namespace quillmarsh
