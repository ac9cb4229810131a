#include "app/cache/ThumbnailScheduler.hpp"

#include "app/shell/BufferedLogger.hpp"
#include "platform/Clock.hpp"

namespace quillmarsh {

namespace {

std::mutex sharedLock;
std::shared_ptr<ThumbnailScheduler>& sharedSlot() {
    static std::shared_ptr<ThumbnailScheduler> slot = std::make_shared<ThumbnailScheduler>();
    return slot;
}

}  // namespace

ThumbnailScheduler& ThumbnailScheduler::shared() {
    return *sharedPointer();
}

std::shared_ptr<ThumbnailScheduler> ThumbnailScheduler::sharedPointer() {
    std::lock_guard guard(sharedLock);
    return sharedSlot();
}

void ThumbnailScheduler::setShared(std::shared_ptr<ThumbnailScheduler> scheduler) {
    std::lock_guard guard(sharedLock);
    sharedSlot() = scheduler ? std::move(scheduler) : std::make_shared<ThumbnailScheduler>();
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
