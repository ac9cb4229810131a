// The previews of the favourite folders that the sidebar shows: (re)builds are
// scheduled on the store's own queue, holding the store weakly. One shared
// instance (replaceable in tests); any thread may call it.
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/DispatchQueue.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class FavoriteThumbnailStore : public std::enable_shared_from_this<FavoriteThumbnailStore> {
public:
    FavoriteThumbnailStore();
    virtual ~FavoriteThumbnailStore() = default;
    FavoriteThumbnailStore(const FavoriteThumbnailStore&) = delete;
    FavoriteThumbnailStore& operator=(const FavoriteThumbnailStore&) = delete;

    static FavoriteThumbnailStore& shared();
    static std::shared_ptr<FavoriteThumbnailStore> sharedPointer();
    static void setShared(std::shared_ptr<FavoriteThumbnailStore> store);

    // `force` builds even when the favourite was scanned less than 8 s ago.
    virtual void requestPreview(const platform::URL& favorite, bool force);
    virtual void forgetPreview(const platform::URL& favorite);

    // The standardised paths of the favourites with a preview entry.
    std::set<std::string> indexedPaths() const;
    const platform::DispatchQueue& queue() const { return queue_; }

private:
    platform::DispatchQueue queue_;
    mutable std::mutex lock_;
    std::set<std::string> index_;  // lock_
};

}  // namespace quillmarsh
