// The previews of the favourite folders that the sidebar shows: (re)builds are
// scheduled on the store's own queue, holding the store weakly. One shared
// instance (replaceable in tests); any thread may call it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/folders/FolderNeighbours.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class FavoriteThumbnailStore : public FavoritePreviews,
                               public std::enable_shared_from_this<FavoriteThumbnailStore> {
public:
    // The stored size figures of a folder's photos.
    struct SizeTotals {
        std::int64_t photoCount = 0;
        std::int64_t totalBytes = 0;
        bool operator==(const SizeTotals&) const = default;
    };
    // Folder URL -> its stored totals, or none. Installed once at launch.
    using FolderSizeLookup = std::function<std::optional<SizeTotals>(const platform::URL& folder)>;

    static void setFolderSizeLookup(FolderSizeLookup lookup);
    static FolderSizeLookup folderSizeLookup();

    FavoriteThumbnailStore();
    ~FavoriteThumbnailStore() override = default;
    FavoriteThumbnailStore(const FavoriteThumbnailStore&) = delete;
    FavoriteThumbnailStore& operator=(const FavoriteThumbnailStore&) = delete;

    static FavoriteThumbnailStore& shared();
    static std::shared_ptr<FavoriteThumbnailStore> sharedPointer();

    // `force` builds even when the favourite was scanned less than 8 s ago.
    void requestPreview(const platform::URL& favorite, bool force) override;
    void forgetPreview(const platform::URL& favorite) override;

    // Reads the favourites' stored previews in the background. No previews
    // are stored between launches yet, so there is nothing to read.
    virtual void loadStoredPreviews(const std::vector<platform::URL>& favorites);
    // requestPreview() for each folder.
    virtual void requestPreviews(const std::vector<platform::URL>& folders, bool force);
    // On the store's queue, takes the size figures of the listed favourites
    // that have a preview entry from folderSizeLookup(); without a lookup, or
    // where it answers nothing, the figures stay as they are.
    virtual void refreshSizes(const std::vector<platform::URL>& favorites);

    // The size figures last taken for the favourite, if any.
    std::optional<SizeTotals> sizeTotals(const platform::URL& favorite) const;
    // The standardised paths of the favourites with a preview entry.
    std::set<std::string> indexedPaths() const;
    const platform::DispatchQueue& queue() const { return queue_; }

private:
    platform::DispatchQueue queue_;
    mutable std::mutex lock_;
    std::set<std::string> index_;              // lock_
    std::map<std::string, SizeTotals> sizes_;  // lock_: by standardised path
};

}  // namespace quillmarsh
