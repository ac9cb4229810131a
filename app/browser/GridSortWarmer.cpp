/*
 * Reads the metadata of a list of URLs in the background so that it is cached before a sort needs
 * it. A generation number ties the parts together: warm() and cancel() each raise it under the
 * lock, and a run carries the number it was started with and gives up once the two differ.
 * Progress goes through postProgress, which checks the number again on the main queue.
 */
#include "app/browser/GridSortWarmer.hpp"

#include "app/browser/ImageMetadataReader.hpp"
#include "platform/Clock.hpp"
#include "platform/SharedInstance.hpp"

namespace quillmarsh {

GridSortWarmer::GridSortWarmer(ImageMetadataReader* reader)
    : reader_(reader), queue_("com.mossgardener.gridsort.warm", platform::QoS::utility) {}

std::shared_ptr<GridSortWarmer> GridSortWarmer::create(ImageMetadataReader* reader) {
    // The constructor is private, so make_shared cannot reach it; shared ownership is needed for
    // weak_from_this() to work.
    return std::shared_ptr<GridSortWarmer>(new GridSortWarmer(reader));
}

GridSortWarmer& GridSortWarmer::shared() {
    return platform::SharedInstance<GridSortWarmer>::get();
}

ImageMetadataReader& GridSortWarmer::reader() const {
    return reader_ ? *reader_ : ImageMetadataReader::shared();
}

std::int64_t GridSortWarmer::generation() const {
    std::lock_guard lock(lock_);
    return generation_;
}

bool GridSortWarmer::isCurrent(std::int64_t generation) const {
    std::lock_guard lock(lock_);
    return generation_ == generation;
}

void GridSortWarmer::warm(std::vector<platform::URL> urls, std::function<void()> onProgress) {
    std::int64_t generation = 0;
    {
        std::lock_guard lock(lock_);
        // Raised even for an empty list, which therefore stops an earlier run.
        generation = ++generation_;
    }
    if (urls.empty()) return;
    queue_.async([weak = weak_from_this(), generation, urls = std::move(urls),
                  onProgress = std::move(onProgress)] {
        // The weak reference lets a queued run lapse if the warmer is gone; once started, the run
        // keeps it alive.
        if (const auto self = weak.lock()) self->run(generation, urls, onProgress);
    });
}

void GridSortWarmer::cancel() {
    std::lock_guard lock(lock_);
    ++generation_;
}

void GridSortWarmer::run(std::int64_t generation, const std::vector<platform::URL>& urls,
                         const std::function<void()>& onProgress) {
    auto& clock = platform::Clock::shared();
    double lastReport = clock.uptime();
    std::size_t reads = 0;
    for (const auto& url : urls) {
        if (!isCurrent(generation)) return;
        if (reader().cachedMetadataIfPresent(url)) continue;
        (void)reader().cachedMetadata(url);
        ++reads;
        // The clock is looked at after 64, 128, 192 reads and so on; URLs already cached do not
        // count.
        if (reads % readsPerClockCheck == 0) {
            const double now = clock.uptime();
            if (now - lastReport > secondsBetweenReports) {
                lastReport = now;
                postProgress(generation, onProgress);
            }
        }
    }
    // Covers the reads since the last report; a run that found everything cached reports nothing.
    if (reads > 0 && isCurrent(generation)) postProgress(generation, onProgress);
}

void GridSortWarmer::postProgress(std::int64_t generation,
                                  const std::function<void()>& onProgress) {
    platform::DispatchQueue::main().async([weak = weak_from_this(), generation, onProgress] {
        const auto self = weak.lock();
        // The run may have been superseded while this block waited in the main queue.
        if (!self || !self->isCurrent(generation)) return;
        if (onProgress) onProgress();
    });
}

}  // namespace quillmarsh
