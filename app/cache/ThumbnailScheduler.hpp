// Generates the missing grid levels of the open folder and paces background
// thumbnail work around it. One shared instance (replaceable in tests); its
// state is guarded by its own lock, so any thread may call it. Times are
// Clock::shared() uptime seconds.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/URL.hpp"

namespace quillmarsh {

class ThumbnailScheduler {
public:
    // Background generation waits this long after a folder starts opening.
    static constexpr double openingWindow = 30.0;

    ThumbnailScheduler() = default;
    virtual ~ThumbnailScheduler() = default;
    ThumbnailScheduler(const ThumbnailScheduler&) = delete;
    ThumbnailScheduler& operator=(const ThumbnailScheduler&) = delete;

    static ThumbnailScheduler& shared();
    static std::shared_ptr<ThumbnailScheduler> sharedPointer();
    static void setShared(std::shared_ptr<ThumbnailScheduler> scheduler);

    virtual void folderOpening(const platform::URL& folder);
    // The folder's image URLs in grid order.
    virtual void folderListed(const platform::URL& folder, const std::vector<platform::URL>& urls);
    virtual void folderListedEmpty(const platform::URL& folder);
    virtual void abandonFolder(const std::string& folderPath);
    virtual bool isOpeningFolder() const;
    // Seconds to wait before the next background job; none: go now.
    virtual std::optional<double> backgroundPause() const;

private:
    mutable std::mutex lock_;
    std::optional<std::string> openingFolder_;  // lock_: standardised path
    double openingDeadline_ = 0;                // lock_
};

}  // namespace quillmarsh
