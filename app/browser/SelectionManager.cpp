/*
 * Keeps the selected image and folder, tells observers before each change it publishes, and
 * mirrors the result into the user defaults. A select call announces, sets and then stores the
 * image or folder, in that order. Restoring goes the other way, from the defaults to the published
 * values, and calls no observer. A reveal polls the weakly held image source and ends in
 * selectImage, so it follows the same rules as a direct call.
 */
#include "app/browser/SelectionManager.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <string>

#include "app/browser/BrowserDefaults.hpp"
#include "platform/CacheFolderKeyPath.hpp"
#include "platform/Clock.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/FileSystem.hpp"
#include "platform/SharedInstance.hpp"

namespace quillmarsh {

using platform::URL;

// The stored selection is read before the pointer is handed out, so nobody can have subscribed yet
// and the restored values reach no onWillChange callback.
std::shared_ptr<SelectionManager> SelectionManager::create(platform::UserDefaults& defaults) {
    auto manager = std::make_shared<SelectionManager>(Passkey{}, defaults);
    manager->restoreSelection();
    return manager;
}

SelectionManager& SelectionManager::shared() {
    return platform::SharedInstance<SelectionManager>::get();
}

SelectionManager::SelectionManager(Passkey, platform::UserDefaults& defaults)
    : selectedImageURL(std::nullopt), selectedFolderURL(std::nullopt), defaults_(defaults) {}

platform::Subscription SelectionManager::onWillChange(std::function<void()> callback) {
    // The number identifies the callback for removal, since std::function objects cannot be
    // compared with each other.
    const auto id = nextObserver_++;
    willChangeObservers_.emplace_back(id, std::move(callback));
    // The weak pointer lets a subscription outlive the manager: ending it then does nothing.
    return platform::Subscription([weak = weak_from_this(), id] {
        if (auto self = weak.lock())
            std::erase_if(self->willChangeObservers_,
                          [id](const auto& o) { return o.first == id; });
    });
}

// The round runs over a copy, so a callback removed during it may still be called once more, and
// one added during it waits for the next change.
void SelectionManager::willChange() {
    const auto observers = willChangeObservers_;  // an observer may unsubscribe
    for (const auto& [id, callback] : observers)
        if (callback) callback();
}

void SelectionManager::selectImage(const std::optional<URL>& url) {
    platform::DispatchQueue::assertMainThread();
    const auto multi = multiSelectedImageURLs.get();
    // With a and b multi-selected, selecting a keeps both, while selecting c or nothing empties
    // the list.
    if (!multi.empty() && (!url || std::ranges::find(multi, *url) == multi.end())) {
        willChange();
        multiSelectedImageURLs.set({});
    }
    // The folder goes first, so when the new image is published no folder is selected, neither in
    // memory nor in the defaults. Passing no image leaves the folder as it is.
    if (url && selectedFolderURL.get()) {
        willChange();
        selectedFolderURL.set(std::nullopt);
        saveSelectedFolder(std::nullopt);
    }
    if (selectedImageURL.get() != url) {
        willChange();
        selectedImageURL.set(url);
        saveSelectedImage(url);
    }
}

void SelectionManager::selectFolder(const std::optional<URL>& url) {
    platform::DispatchQueue::assertMainThread();
    fmt::print("🎯 SelectionManager.selectFolder: {}\n", url ? url->lastPathComponent() : "nil");
    // The image is cleared without a comparison, so observers hear of it even when none was
    // selected. Passing no folder leaves the image alone.
    if (url) {
        willChange();
        selectedImageURL.set(std::nullopt);
        saveSelectedImage(std::nullopt);
    }
    if (selectedFolderURL.get() != url) {
        willChange();
        selectedFolderURL.set(url);
        saveSelectedFolder(url);
    }
}

// Answers none when nothing is selected, when the source is gone, or when the source does not list
// the URL.
std::optional<ImageFile> SelectionManager::selectedImageFile() const {
    const auto selected = selectedImageURL.get();
    const auto source = imageSource.lock();
    if (!selected || !source) return std::nullopt;
    for (auto& image : source->allImages())
        if (image.url == *selected) return image;
    return std::nullopt;
}

void SelectionManager::clearSelection() {
    platform::DispatchQueue::assertMainThread();
    fmt::print("🎯 SelectionManager.clearSelection\n");
    willChange();
    selectedImageURL.set(std::nullopt);
    willChange();
    selectedFolderURL.set(std::nullopt);
    defaults_.removeObject(BrowserDefaults::selectedImage.key());
    defaults_.removeObject(BrowserDefaults::selectedFolder.key());
    // The earlier calls came before each value was set; an observer that reads the selection in
    // this one finds both already empty.
    willChange();
}

bool SelectionManager::validateSelection() {
    const auto selected = selectedImageURL.get();
    if (!selected) return false;
    const auto source = imageSource.lock();
    if (!source) return false;
    const auto images = source->allImages();
    // A live source with an empty list counts as not listing the image, so the selection is
    // cleared then too.
    if (std::ranges::any_of(images, [&](const ImageFile& image) { return image.url == *selected; }))
        return true;
    fmt::print("⚠️ SelectionManager: Selected image no longer exists, clearing selection\n");
    clearSelection();
    return false;
}

void SelectionManager::store(std::string_view key, const std::optional<URL>& url) {
    if (!url) {
        defaults_.removeObject(std::string(key));
        return;
    }
    // The path is stored in its portable form; restoreSelection expands it again with the matching
    // function.
    defaults_.set(std::string(key), platform::Value(platform::cacheFolderKeyPath(url->path())));
}

void SelectionManager::saveSelectedImage(const std::optional<URL>& url) {
    platform::DispatchQueue::assertMainThread();
    store(BrowserDefaults::selectedImage.name, url);
}

void SelectionManager::saveSelectedFolder(const std::optional<URL>& url) {
    platform::DispatchQueue::assertMainThread();
    store(BrowserDefaults::selectedFolder.name, url);
}

void SelectionManager::restoreSelection() {
    // A file URL of the expanded text (a relative one names a place below the
    // working folder).
    auto storedURL = [this](std::string_view key, bool isDirectory) -> std::optional<URL> {
        auto value = defaults_.object(std::string(key));
        // A stored value that is not text counts as none, and its key stays in the defaults.
        if (!value || !value->is<std::string>()) return std::nullopt;
        return URL::fileURL(platform::expandCacheFolderKeyPath(*value->get<std::string>()),
                            isDirectory);
    };
    if (auto url = storedURL(BrowserDefaults::selectedImage.name, false)) {
        if (platform::FileSystem::exists(url->path())) {
            // Set directly: the defaults already hold this value, so there is nothing to write
            // back.
            selectedImageURL.set(*url);
            fmt::print("📂 SelectionManager: Restored selected image: {}\n",
                       url->lastPathComponent());
        } else {
            defaults_.removeObject(BrowserDefaults::selectedImage.key());
        }
    }
    if (auto url = storedURL(BrowserDefaults::selectedFolder.name, true)) {
        if (platform::FileSystem::isDirectory(url->path())) {
            selectedFolderURL.set(*url);
            fmt::print("📂 SelectionManager: Restored selected folder: {}\n",
                       url->lastPathComponent());
        } else {
            defaults_.removeObject(BrowserDefaults::selectedFolder.key());
        }
    }
}

void SelectionManager::reveal(const URL& url) {
    // Raising the number retires a retry still queued for an earlier reveal: it finds a different
    // generation and stops.
    const auto generation = ++revealGeneration_;
    // The deadline is fixed once and handed through every retry. Started at uptime 100, the reveal
    // gives up at the first look that fails at 106 or later.
    attemptReveal(generation, url, platform::Clock::shared().uptime() + revealTimeout);
}

void SelectionManager::attemptReveal(std::uint64_t generation, const URL& url, double deadline) {
    if (generation != revealGeneration_) return;
    if (auto source = imageSource.lock()) {
        const auto images = source->allImages();
        if (std::ranges::any_of(images, [&](const ImageFile& image) { return image.url == url; })) {
            selectImage(url);
            return;
        }
    }
    // Tested after the look, so the image gets one last chance when a retry runs late.
    if (platform::Clock::shared().uptime() >= deadline) return;
    platform::DispatchQueue::main().asyncAfter(
        revealRetryInterval, [self = shared_from_this(), generation, url, deadline] {
            self->attemptReveal(generation, url, deadline);
        });
}

}  // namespace quillmarsh
