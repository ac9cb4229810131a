// Fills the image-metadata cache ahead of a sort by capture date or file size,
// one run at a time on its own utility queue. warm() and cancel() may be
// called from any thread; progress callbacks run on the main queue. Times
// are Clock::shared() uptime seconds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/DispatchQueue.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class ImageMetadataReader;

class GridSortWarmer : public std::enable_shared_from_this<GridSortWarmer> {
public:
    static constexpr std::size_t readsPerClockCheck = 64;
    static constexpr double secondsBetweenReports = 1.0;

    // Reads through `reader` (ImageMetadataReader::shared() when null), which
    // must outlive the warmer.
    static std::shared_ptr<GridSortWarmer> create(ImageMetadataReader* reader = nullptr);
    // SharedInstance<GridSortWarmer>: created on first use, never destroyed.
    static GridSortWarmer& shared();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;
    static std::shared_ptr<GridSortWarmer> makeSharedInstance() { return create(); }

    // Supersedes any earlier run; then reads, in order, the metadata of every
    // URL the cache lacks. `onProgress` runs on the main queue about once a
    // second while it works and once at the end when anything was read, never
    // after the run was superseded.
    void warm(std::vector<platform::URL> urls, std::function<void()> onProgress);
    // Stops the running warm at its next URL.
    void cancel();

    const platform::DispatchQueue& queue() const { return queue_; }
    std::int64_t generation() const;

private:
    explicit GridSortWarmer(ImageMetadataReader* reader);
    void run(std::int64_t generation, const std::vector<platform::URL>& urls,
             const std::function<void()>& onProgress);
    bool isCurrent(std::int64_t generation) const;
    void postProgress(std::int64_t generation, const std::function<void()>& onProgress);
    ImageMetadataReader& reader() const;

    ImageMetadataReader* reader_;
    platform::DispatchQueue queue_;
    mutable std::mutex lock_;
    std::int64_t generation_ = 0;  // guarded by lock_
};

}  // namespace quillmarsh
