#include "app/cache/CacheTransformMemo.hpp"

#include <filesystem>

#include "app/cache/CacheStatScope.hpp"
#include "platform/FileSystem.hpp"

namespace quillmarsh {

namespace {

CacheTransformMemo::FileStamp stampOf(const std::filesystem::path& path) {
    auto info = CacheStatScope::stat(path);
    if (!info) return {};
    return {true, info->modificationTime.tv_sec, info->modificationTime.tv_nsec, info->size,
            info->inode};
}

}  // namespace

CacheTransformMemo::Stamps CacheTransformMemo::stampsOf(const platform::URL& imageURL,
                                                        const std::vector<std::string>& sidecars) {
    const std::filesystem::path image = imageURL.path();
    Stamps stamps{stampOf(image), stampOf(image.parent_path()), {}};
    for (const auto& sidecar : sidecars) stamps.sidecars.push_back(stampOf(sidecar));
    return stamps;
}

std::optional<XMPTransformState> CacheTransformMemo::find(const platform::URL& imageURL) const {
    std::optional<Reading> known;
    {
        std::lock_guard guard(lock_);
        if (auto it = readings_.find(imageURL.path()); it != readings_.end()) known = it->second;
    }
    if (!known || stampsOf(imageURL, known->sidecars) != known->stamps) return std::nullopt;
    return std::move(known->state);
}

void CacheTransformMemo::remember(const platform::URL& imageURL, std::vector<std::string> sidecars,
                                  const Stamps& stamps, const XMPTransformState& state) {
    if (!stamps.image.exists) return;
    std::lock_guard guard(lock_);
    if (readings_.size() > limit_) readings_.clear();
    readings_[imageURL.path()] = Reading{std::move(sidecars), stamps, state};
}

void CacheTransformMemo::forget(const platform::URL& imageURL) {
    std::lock_guard guard(lock_);
    readings_.erase(imageURL.path());
}

bool CacheTransformMemo::claimReading(const platform::URL& imageURL) {
    std::lock_guard guard(lock_);
    return queuedReadings_.insert(imageURL.path()).second;
}

void CacheTransformMemo::readingDone(const platform::URL& imageURL) {
    std::lock_guard guard(lock_);
    queuedReadings_.erase(imageURL.path());
}

}  // namespace quillmarsh
