/*
 * Each look-up stats the image, its folder and its sidecars again and compares them with the
 * stamps stored beside the reading, so no one has to announce a change. Stamps belong before the
 * sidecars are read and go to remember with the result; a change during the reading then shows as
 * a difference later. A separate set of paths holds the images whose reading is queued, from
 * claimReading to readingDone.
 */
#include "app/cache/CacheTransformMemo.hpp"

#include <filesystem>

#include "app/cache/CacheStatScope.hpp"
#include "platform/FileSystem.hpp"

namespace quillmarsh {

namespace {

CacheTransformMemo::FileStamp stampOf(const std::string& path) {
    auto info = CacheStatScope::stat(path);
    // A missing file gets the default stamp, so a sidecar absent both times still matches, and its
    // appearance ends the match.
    if (!info) return {};
    return {true, info->modificationTime.tv_sec, info->modificationTime.tv_nsec, info->size,
            info->inode};
}

}  // namespace

CacheTransformMemo::Stamps CacheTransformMemo::stampsOf(const platform::URL& imageURL,
                                                        const std::vector<std::string>& sidecars) {
    const std::string image = imageURL.path();
    Stamps stamps{stampOf(image), stampOf(std::filesystem::path(image).parent_path().native()),
                  {}};
    for (const auto& sidecar : sidecars) stamps.sidecars.push_back(stampOf(sidecar));
    return stamps;
}

CacheTransformMemo::Stamps CacheTransformMemo::stampsOf(const Reading& reading) {
    Stamps stamps{stampOf(reading.image), stampOf(reading.folder), {}};
    stamps.sidecars.reserve(reading.sidecars.size());
    for (const auto& sidecar : reading.sidecars) stamps.sidecars.push_back(stampOf(sidecar));
    return stamps;
}

std::optional<XMPTransformState> CacheTransformMemo::find(const platform::URL& imageURL) const {
    // The shared pointer keeps the reading alive outside lock_, even if another thread replaces or
    // clears it during the stats.
    std::shared_ptr<const Reading> known;
    {
        std::lock_guard guard(lock_);
        if (auto it = readings_.find(imageURL.path()); it != readings_.end()) known = it->second;
    }
    if (!known || stampsOf(*known) != known->stamps) return std::nullopt;
    return known->state;
}

void CacheTransformMemo::remember(const platform::URL& imageURL, std::vector<std::string> sidecars,
                                  const Stamps& stamps, const XMPTransformState& state) {
    if (!stamps.image.exists) return;
    std::string path = imageURL.path();
    auto reading = std::make_shared<Reading>();
    reading->image = path;
    reading->folder = std::filesystem::path(path).parent_path().native();
    reading->sidecars = std::move(sidecars);
    reading->stamps = stamps;
    reading->state = state;
    std::lock_guard guard(lock_);
    // Checked before the insert: with a limit of 2, the fourth image finds 3 readings, clears them
    // and is kept alone.
    if (readings_.size() > limit_) readings_.clear();
    readings_.insert_or_assign(std::move(path), std::move(reading));
}

void CacheTransformMemo::forget(const platform::URL& imageURL) {
    std::lock_guard guard(lock_);
    readings_.erase(imageURL.path());
}

bool CacheTransformMemo::claimReading(const platform::URL& imageURL) {
    std::lock_guard guard(lock_);
    // insert tells whether the path was new, so of two callers only one wins; further claims fail
    // until readingDone.
    return queuedReadings_.insert(imageURL.path()).second;
}

void CacheTransformMemo::readingDone(const platform::URL& imageURL) {
    std::lock_guard guard(lock_);
    queuedReadings_.erase(imageURL.path());
}

}  // namespace quillmarsh
