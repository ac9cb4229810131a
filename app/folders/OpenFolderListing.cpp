/*
 * Holds the open folder's images and derives two URL sets from them, local files and remote
 * placeholders, each built on first request. Images must be replaced through setImages, which
 * discards both sets.
 */
#include "app/folders/OpenFolderListing.hpp"

#include "platform/DispatchQueue.hpp"

namespace quillmarsh {

using platform::URL;

namespace {

std::unordered_set<URL> imageURLsOf(const std::vector<ImageFile>& images, bool placeholders) {
    std::unordered_set<URL> urls;
    for (const auto& image : images) {
        if (image.isRemotePlaceholder == placeholders) urls.insert(image.url);
    }
    return urls;
}

}  // namespace

void OpenFolderListing::setImages(std::vector<ImageFile> list) {
    platform::DispatchQueue::assertMainThread();
    // Discarded before the new list is set, so code that runs on the change cannot meet sets built
    // from the old one.
    localURLs_.reset();
    placeholderURLs_.reset();
    images.set(std::move(list));
}

void OpenFolderListing::clear() {
    items.set({});
    setImages({});
}

const std::unordered_set<URL>& OpenFolderListing::localImageURLs() {
    if (!localURLs_) localURLs_ = imageURLsOf(images.get(), false);
    return *localURLs_;
}

const std::unordered_set<URL>& OpenFolderListing::remotePlaceholderURLs() {
    if (!placeholderURLs_) placeholderURLs_ = imageURLsOf(images.get(), true);
    return *placeholderURLs_;
}

}  // namespace quillmarsh
