/*
 * Reads sidecars on a background queue and hands them to the owner in batches on the main queue,
 * while the main thread can reread single images at once. Two counters settle the races: the
 * generation ends a read overtaken by a newer one, and the reread count keeps an older batch from
 * replacing a newer reading. The owner must be connected before a read starts, since delivery
 * calls its functions unchecked.
 */
#include "app/folders/FolderSidecars.hpp"

#include <fmt/format.h>

#include <cmath>

#include "app/log/FileLogger.hpp"
#include "platform/Clock.hpp"
#include "platform/Date.hpp"

namespace quillmarsh {

using platform::DispatchQueue;
using platform::URL;

namespace {

constexpr double sidecarBatchInterval = 0.5;

double absoluteNow() {
    return platform::Date::now().secondsSinceReferenceDate;
}

}  // namespace

std::shared_ptr<FolderSidecars> FolderSidecars::create() {
    return std::make_shared<FolderSidecars>();
}

std::int64_t FolderSidecars::currentGeneration() const {
    return generations_.current();
}

void FolderSidecars::cancel() {
    generations_.begin();
}

void FolderSidecars::startReading(const std::vector<BrowserItem>& items, const URL& folder) {
    // Raised before the empty check, so a read for the previous listing stops even when this one
    // needs none. In that case nothing is delivered, not even a last batch.
    const std::int64_t generation = generations_.begin();
    std::vector<URL> urls;
    for (const auto& item : items) {
        if (const auto* image = item.asImage(); image && !image->xmpBox) urls.push_back(image->url);
    }
    if (urls.empty()) return;
    const double startedAt = absoluteNow();
    queue_.async(
        [weak = weak_from_this(), generation, folder, urls = std::move(urls), startedAt]() mutable {
            // The queued work holds only a weak reference, so waiting in the queue does not keep
            // the object alive.
            if (auto self = weak.lock()) self->read(generation, folder, std::move(urls), startedAt);
        });
}

void FolderSidecars::read(std::int64_t generation, const URL& folder, std::vector<URL> urls,
                          double startedAt) {
    auto self = shared_from_this();
    XMPSidecarManager reader;
    Batch batch;
    // Taken before the first file is read. If it is 3 and an image is reread meanwhile, that image
    // is marked 4, and 4 > 3 drops it from this batch; a mark of 3 or less predates the batch and
    // lets its entry through.
    std::uint64_t batchSince = rereads_.load();
    double lastDelivery = platform::Clock::shared().uptime();
    std::size_t withMetadata = 0;
    auto deliver = [&](std::size_t processed, bool last) {
        DispatchQueue::main().async([self, generation, folder, batch = std::move(batch), processed,
                                     withMetadata, last, startedAt, batchSince]() mutable {
            // Checked again on the main thread, because the generation can rise between the
            // dispatch and this turn.
            if (self->currentGeneration() != generation) return;
            // An image reread since the batch began keeps that newer reading.
            std::erase_if(batch, [&](const auto& entry) {
                const auto reread = self->rereadAt_.find(entry.first);
                return reread != self->rereadAt_.end() && reread->second > batchSince;
            });
            self->owner_.apply(std::move(batch), last);
            if (last) {
                self->owner_.log(
                    fmt::format("📂 XMP {}: {} file letti in sottofondo in {} ms ({} con "
                                "metadati)",
                                logValue(folder.lastPathComponent()), processed,
                                std::llround((absoluteNow() - startedAt) * 1000.0), withMetadata));
            }
        });
        // The batch was moved into the block above, so it is emptied explicitly before reuse, and
        // the reread count is sampled anew before the next file is read.
        batch = {};
        batchSince = rereads_.load();
        lastDelivery = platform::Clock::shared().uptime();
    };
    for (std::size_t i = 0; i < urls.size(); ++i) {
        if (currentGeneration() != generation) return;
        if (auto box = XMPMetadataBox::share(reader.sharedMetadata(urls[i]))) {
            batch.emplace_back(urls[i].path(), std::move(box));
            ++withMetadata;
        }
        // Images without metadata add nothing, so a long run of them delivers nothing until the
        // end.
        if (!batch.empty() &&
            platform::Clock::shared().uptime() - lastDelivery > sidecarBatchInterval) {
            deliver(i + 1, false);
        }
    }
    if (currentGeneration() != generation) return;
    // Sent even with an empty batch, since `last` is what tells the owner that the read is
    // complete.
    deliver(urls.size(), true);
}

std::unordered_map<std::string, FolderSidecars::Reread> FolderSidecars::reread(
    const std::vector<URL>& images) {
    DispatchQueue::assertMainThread();
    std::unordered_map<std::string, Reread> byPath;
    // Raised before the files are read, so a batch already under way counts as older than this
    // reading.
    const std::uint64_t at = ++rereads_;
    for (const URL& url : images) {
        rereadAt_[url.path()] = at;
        Reread read;
        read.hasSidecar = reader_->sidecarURL(url).has_value();
        read.box = XMPMetadataBox::share(reader_->sharedMetadata(url));
        byPath.insert_or_assign(url.path(), std::move(read));
    }
    return byPath;
}

}  // namespace quillmarsh
