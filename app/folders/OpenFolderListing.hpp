// The open folder's listing as the folder manager shows it: the folder's
// items (`items`), the images the grid and the selection draw from (`images`:
// the folder's, or those of the search or prepared listing shown in its
// place), the memos of those images' local and placeholder URLs (dropped with
// each new list of images), and the folder an offline shadow listing stands
// in for. Main thread writes; no lock of its own (the published values lock
// their reads, which may come from any thread).
#pragma once

#include <optional>
#include <unordered_set>
#include <vector>

#include "app/browser/BrowserItem.hpp"
#include "platform/Published.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class OpenFolderListing {
public:
    platform::Published<std::vector<BrowserItem>> items;
    platform::Published<std::vector<ImageFile>> images;  // write with setImages

    // Main thread.
    void setImages(std::vector<ImageFile> list);
    // Items and images both empty.
    void clear();
    // Memoised per list of images: the URLs of those that are not (that are)
    // remote placeholders.
    const std::unordered_set<platform::URL>& localImageURLs();
    const std::unordered_set<platform::URL>& remotePlaceholderURLs();

    // The folder the offline shadow listing shown stands in for, if one is.
    const std::optional<platform::URL>& shadowFolder() const { return shadowFolder_; }
    void showShadowOf(platform::URL folder) { shadowFolder_ = std::move(folder); }
    void forgetShadow() { shadowFolder_.reset(); }

private:
    std::optional<std::unordered_set<platform::URL>> localURLs_;
    std::optional<std::unordered_set<platform::URL>> placeholderURLs_;
    std::optional<platform::URL> shadowFolder_;
};

}  // namespace quillmarsh
