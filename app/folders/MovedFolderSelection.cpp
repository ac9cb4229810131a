/*
 * Carries a selection across the move of its folder by rewriting its URLs to the new place and
 * applying them again around the rescan. park replaces anything parked before and applies at once;
 * restoreAfterScanOf applies three times, since a listing may still disturb the selection after
 * the first. Expiry is checked only when apply runs, as there is no timer for it.
 */
#include "app/folders/MovedFolderSelection.hpp"

#include "app/folders/Favorites.hpp"
#include "platform/Clock.hpp"
#include "platform/DispatchQueue.hpp"

namespace quillmarsh {

namespace {

constexpr double movedSelectionLifetime = 20.0;
constexpr double movedSelectionLastApply = 0.4;

}  // namespace

std::shared_ptr<MovedFolderSelection> MovedFolderSelection::create(
    std::shared_ptr<SelectionManager> selection) {
    return std::make_shared<MovedFolderSelection>(std::move(selection));
}

void MovedFolderSelection::park(const platform::URL& directory, const std::string& oldPath,
                                const std::string& newPath) {
    auto& selected = *selection_;
    auto remapOptional =
        [&](const std::optional<platform::URL>& url) -> std::optional<platform::URL> {
        return url ? remapMovedURL(*url, oldPath, newPath) : std::nullopt;
    };
    Parked parked;
    parked.directory = directory;
    parked.image = remapOptional(selected.selectedImageURL.get());
    parked.folder = remapOptional(selected.selectedFolderURL.get());
    for (const auto& url : selected.multiSelectedImageURLs.get())
        parked.multi.push_back(remapMovedURL(url, oldPath, newPath).value_or(url));
    parked.until = platform::Clock::shared().now().addingSeconds(movedSelectionLifetime);
    parked_ = std::move(parked);
    apply();
}

void MovedFolderSelection::apply() {
    if (!parked_) return;
    // The limit itself counts as expired: parked at second 100, the selection still applies at
    // 119.9 and is dropped at 120.
    if (platform::Clock::shared().now() >= parked_->until) {
        parked_.reset();
        return;
    }
    auto& selected = *selection_;
    if (parked_->image) {
        selected.selectImage(parked_->image);
        // Set after selectImage, so that whatever that call does to the multiple selection is
        // overridden.
        if (!parked_->multi.empty()) selected.multiSelectedImageURLs.set(parked_->multi);
    } else if (parked_->folder) {
        selected.selectFolder(parked_->folder);
    }
}

void MovedFolderSelection::restoreAfterScanOf(const platform::URL& folder) {
    // Both sides go through comparablePath, so the two URLs need not be spelled alike.
    if (!parked_ || comparablePath(parked_->directory) != comparablePath(folder)) return;
    apply();
    std::weak_ptr<MovedFolderSelection> weak = weak_from_this();
    platform::DispatchQueue::main().async([weak] {
        if (auto self = weak.lock()) self->apply();
    });
    platform::DispatchQueue::main().asyncAfter(movedSelectionLastApply, [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->apply();
        self->parked_.reset();
    });
}

}  // namespace quillmarsh
