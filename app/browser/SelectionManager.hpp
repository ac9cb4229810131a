// What the user has selected in the browser: one image, one folder and a
// multi-selection of images, named by file URL. The image and the folder are
// kept in the user defaults (as portable paths) and restored at the next
// launch. Main thread only; reveal retries run on the main queue, timed by
// Clock::shared() in seconds.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "app/browser/BrowserItem.hpp"
#include "platform/Published.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/Subscription.hpp"
#include "platform/URL.hpp"
#include "platform/UserDefaults.hpp"

namespace quillmarsh {

// Where the selection finds the records of the images the browser lists.
class SelectionImageSource {
public:
    virtual ~SelectionImageSource() = default;
    virtual std::vector<ImageFile> allImages() const = 0;
    // Calls `listed` on the main queue after each new listing of the images,
    // while the subscription lives; a source that never lists anew calls nothing.
    virtual platform::Subscription observeListings(std::function<void()> /*listed*/) { return {}; }
};

class SelectionManager : public std::enable_shared_from_this<SelectionManager> {
    struct Passkey {};

public:
    // A reveal looks for its image this long, this often (seconds).
    static constexpr double revealTimeout = 6.0;
    static constexpr double revealRetryInterval = 0.1;

    // Restores the stored selection from `defaults`, which must outlive it.
    static std::shared_ptr<SelectionManager> create(
        platform::UserDefaults& defaults = platform::UserDefaults::standard());
    // SharedInstance<SelectionManager>, on the standard defaults; made on
    // first use, never destroyed.
    static SelectionManager& shared();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;
    static std::shared_ptr<SelectionManager> makeSharedInstance() { return create(); }

    SelectionManager(Passkey, platform::UserDefaults& defaults);
    SelectionManager(const SelectionManager&) = delete;
    SelectionManager& operator=(const SelectionManager&) = delete;

    // Writing these directly bypasses the rules below and stores nothing.
    platform::Published<std::optional<platform::URL>> selectedImageURL;
    platform::Published<std::optional<platform::URL>> selectedFolderURL;
    // Filled by others; the selection only ever empties it.
    platform::Published<std::vector<platform::URL>> multiSelectedImageURLs;
    // The folder manager installs itself here.
    std::weak_ptr<SelectionImageSource> imageSource;

    // Called before each change this class makes to the published values, and
    // once more at the end of clearSelection().
    [[nodiscard]] platform::Subscription onWillChange(std::function<void()> callback);

    // A present image clears the selected folder; the multi-selection stays
    // only when it holds `url`. Nothing is published when `url` is selected.
    void selectImage(const std::optional<platform::URL>& url);
    // A present folder clears (and publishes) the selected image.
    void selectFolder(const std::optional<platform::URL>& url);
    // The source's first image with the selected URL.
    std::optional<ImageFile> selectedImageFile() const;
    // Image and folder (not the multi-selection), and both stored keys.
    void clearSelection();
    // Whether the selected image is listed by the source; a selected image
    // that is not listed is cleared (a missing source clears nothing).
    bool validateSelection();
    void saveSelectedImage(const std::optional<platform::URL>& url);
    void saveSelectedFolder(const std::optional<platform::URL>& url);
    // Takes back a stored image or folder that still exists; drops the rest.
    void restoreSelection();

    // Selects the image once the source lists it, looking every
    // revealRetryInterval for revealTimeout; a later reveal replaces it.
    void reveal(const platform::URL& url);
    std::uint64_t revealGeneration() const { return revealGeneration_; }

private:
    void attemptReveal(std::uint64_t generation, const platform::URL& url, double deadline);
    void willChange();
    void store(std::string_view key, const std::optional<platform::URL>& url);

    platform::UserDefaults& defaults_;
    std::uint64_t revealGeneration_ = 0;
    std::uint64_t nextObserver_ = 0;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> willChangeObservers_;
};

}  // namespace quillmarsh
