#include "app/spacemap/ui/SpaceMapBrowserPane.hpp"

#include <memory>
#include <utility>

#include "app/browser/SelectionManager.hpp"
#include "app/cache/CacheNotifications.hpp"
#include "app/cache/MultiResolutionCache.hpp"
#include "app/folders/FolderManager.hpp"
#include "app/spacemap/ui/SpaceMapPane.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/SharedInstance.hpp"

namespace quillmarsh {

namespace {

QImage imageOf(const BitmapImage& bitmap) {
    // Copied: the image must not outlive the shared pixels it points into.
    return QImage(bitmap.pixels->data(), bitmap.width, bitmap.height, bitmap.width * 4,
                  QImage::Format_RGBA8888)
        .copy();
}

}  // namespace

void spaceMapCachedThumbnail(const std::string& path,
                             std::function<void(std::optional<QImage>)> deliver) {
    auto& cache = MultiResolutionCache::shared();
    const auto url = platform::URL::fileURL(path);
    for (auto level : {CacheLevel::tiny, CacheLevel::small, CacheLevel::medium}) {
        if (auto bitmap = cache.cachedImage(url, level); bitmap && !bitmap->isEmpty()) {
            deliver(imageOf(*bitmap));
            return;
        }
    }
    cache.requestLevels(url, {CacheLevel::tiny}, CacheLane::prefetch, 0, false,
                        [url, deliver](const CacheLevelURLs& produced) {
                            if (produced.empty()) return;
                            auto bitmap =
                                MultiResolutionCache::shared().cachedImage(url, CacheLevel::tiny);
                            if (bitmap && !bitmap->isEmpty()) deliver(imageOf(*bitmap));
                        });
}

namespace {

class BrowserSpaceMapPane : public SpaceMapPane {
public:
    BrowserSpaceMapPane(FolderManager& folders, SelectionManager& selection,
                        SpaceMapByteText byteText, QWidget* parent)
        : SpaceMapPane({.index = platform::SharedInstance<SpaceMapIndex>::pointer(),
                        .byteText = std::move(byteText),
                        .favorites =
                            [&folders] {
                                std::vector<SpaceMapFavorite> out;
                                for (const auto& f : folders.folders.get())
                                    out.push_back({f.url, f.isPhoto});
                                return out;
                            },
                        .select =
                            [&selection](const platform::URL& url) {
                                if (std::filesystem::is_directory(url.path()))
                                    selection.selectFolder(url);
                                else
                                    selection.selectImage(url);
                            },
                        .open = [&folders](const platform::URL& url) { folders.navigateTo(url); },
                        .thumbnails = spaceMapCachedThumbnail},
                       parent) {
        const auto options =
            platform::SubscribeOptions{.skipCurrent = false, .deliverOnMain = true};
        current_ = folders.currentDirectory.subscribe(
            [this](const std::optional<platform::URL>& folder) { setCurrentFolder(folder); },
            options);
        // Only a favourite added or removed changes the map.
        favorites_ = folders.folders.subscribe(
            [this,
             count = folders.folders.get().size()](const std::vector<MappedFolder>& now) mutable {
                if (std::exchange(count, now.size()) != now.size()) reload();
            },
            {.skipCurrent = true, .deliverOnMain = true});
        // A finished scan of the open folder: its files are listed from disk
        // again, so a photo renamed, added or removed there leaves no stale tile.
        scan_ = folders.scanID.subscribe([this](const platform::UUID&) { reload(); },
                                         {.skipCurrent = true, .deliverOnMain = true});
        const auto now = [&selection] {
            return BrowserSelection{selection.selectedImageURL.get(),
                                    selection.selectedFolderURL.get(),
                                    selection.multiSelectedImageURLs.get()};
        };
        const auto selected = [this, now](const std::optional<platform::URL>& changed) {
            browserSelectionChanged(changed, now());
        };
        const auto later = platform::SubscribeOptions{.skipCurrent = true, .deliverOnMain = true};
        image_ = selection.selectedImageURL.subscribe(selected, later);
        folder_ = selection.selectedFolderURL.subscribe(selected, later);
        extra_ = selection.multiSelectedImageURLs.subscribe(
            [this, now](const std::vector<platform::URL>&) { browserExtraSelectionChanged(now()); },
            later);
        browserExtraSelectionChanged(now());
        thumbnailReady_ = platform::NotificationCenter::defaultCenter().observe<ThumbnailReady>(
            [this](const ThumbnailReady& e) { view()->forgetThumbnail(e.imageURL.path()); },
            platform::DispatchQueue::main());
    }

private:
    platform::Subscription current_, favorites_, scan_, image_, folder_, extra_, thumbnailReady_;
};

}  // namespace

QWidget* makeBrowserSpaceMapPane(FolderManager& folders, SelectionManager& selection,
                                 SpaceMapByteText byteText, QWidget* parent) {
    return new BrowserSpaceMapPane(folders, selection, std::move(byteText), parent);
}

}  // namespace quillmarsh
