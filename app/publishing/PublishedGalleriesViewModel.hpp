// What the published-galleries window shows beside the list itself and every
// action it offers on one gallery: copy its link, change who may open a
// share, invite someone, turn a legacy web gallery into a share, unpublish,
// or forget it here only. Confirmations and outcomes are alert values shown
// by the window's presenter; outcomes are recorded in the list even when the
// window has closed meanwhile. One model per open window; main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/publishing/PublishLinkAccess.hpp"
#include "app/publishing/PublishShareOperations.hpp"
#include "app/publishing/PublishedGalleryEntry.hpp"
#include "app/publishing/ShareAlert.hpp"
#include "platform/Published.hpp"

namespace quillmarsh {

class PublishedGalleryStore;

// "%lld photos" for the count.
std::string photoCountText(int count);
// "1 gallery", else "%lld galleries".
std::string galleryCountText(int count);

enum class PublishedGalleryAction {
    copyLink,
    openLink,
    invite,
    changeAccess,  // to the other access
    republish,     // asks first
    unpublish,     // asks first
    removeFromList,  // asks first
};

// What one row of the window shows of its gallery in its present state.
struct PublishedGalleryRowContent {
    struct Badge {
        std::string text;
        bool warning = false;  // orange, else the secondary colour
        bool operator==(const Badge&) const = default;
    };
    struct Item {
        PublishedGalleryAction action;
        std::string title;
        bool enabled = true;
        bool dividerBefore = false;
        bool operator==(const Item&) const = default;
    };
    std::string title;
    std::optional<Badge> badge;
    std::string summary;
    std::string link;
    // A spinner with this text in place of the buttons while busy.
    std::optional<std::string> busyText;
    std::vector<Item> buttons;
    std::optional<std::string> error;
    std::vector<Item> menu;
};

struct PublishedGalleriesViewModelPorts {
    // The pressed button's index (-1 for none) and the text field's text.
    using AlertAnswer = std::function<void(int button, const std::string& field)>;
    // Shows the alert on the window while it is visible, else application-modal.
    std::function<void(const ShareAlert&, AlertAnswer)> presentAlert;
    std::function<void(const std::string&)> copyText;
    std::function<void(const std::string&)> log;
    // Opens a link with the user's browser.
    std::function<void(const platform::URL&)> openURL;
};

class PublishedGalleriesViewModel {
public:
    static constexpr double copiedSeconds = 1.5;

    // `service` offers the share operations when it is also a PublishShareOperations.
    PublishedGalleriesViewModel(PublishedGalleryStore& store, PublishGalleryRemoval& service,
                                PublishedGalleriesViewModelPorts ports);
    ~PublishedGalleriesViewModel();
    PublishedGalleriesViewModel(const PublishedGalleriesViewModel&) = delete;
    PublishedGalleriesViewModel& operator=(const PublishedGalleriesViewModel&) = delete;

    platform::Published<std::set<std::string>> unpublishingIDs;
    platform::Published<std::map<std::string, std::string>> republishing;  // id -> progress text
    platform::Published<std::map<std::string, std::string>> errors;        // id -> last failure
    platform::Published<std::optional<std::string>> copiedID;

    // The window's presenter, set once the window exists.
    void setAlertPresenter(std::function<void(const ShareAlert&, PublishedGalleriesViewModelPorts::AlertAnswer)> present) {
        ports_.presentAlert = std::move(present);
    }

    bool isBusy(const std::string& id) const;
    std::optional<std::string> progressText(const std::string& id) const;
    std::optional<std::string> errorText(const std::string& id) const;
    bool offersShareOperations() const { return shares_ != nullptr; }

    void copyLink(const PublishedGalleryEntry& entry);
    void setLinkAccess(PublishLinkAccess access, const PublishedGalleryEntry& entry);
    void promptInvite(const PublishedGalleryEntry& entry);
    void confirmRepublishAsShare(const PublishedGalleryEntry& entry);
    void republishAsShare(const PublishedGalleryEntry& entry);
    void confirmUnpublish(const PublishedGalleryEntry& entry);
    void unpublish(const PublishedGalleryEntry& entry);
    void removeFromListOnly(const PublishedGalleryEntry& entry, bool confirmed);
    void showAlert(const std::string& message, const std::string& informative);
    void showUnpublishFailure(const PublishedGalleryEntry& entry, const std::string& message);

    // `formatDate` writes the publication date with the user's locale.
    PublishedGalleryRowContent row(const PublishedGalleryEntry& entry,
                                   const std::function<std::string(platform::Date)>& formatDate) const;
    // What a row's button or menu item does.
    void perform(PublishedGalleryAction action, const PublishedGalleryEntry& entry);

private:
    using Weak = std::weak_ptr<PublishedGalleriesViewModel*>;
    void present(const ShareAlert& alert, std::function<void(PublishedGalleriesViewModel&, int, const std::string&)> then);
    void setError(const std::string& id, std::optional<std::string> text);
    void log(const std::string& line) const;

    PublishedGalleryStore& store_;
    PublishGalleryRemoval& service_;
    PublishShareOperations* shares_;
    PublishedGalleriesViewModelPorts ports_;
    std::uint64_t copyGeneration_ = 0;
    std::shared_ptr<PublishedGalleriesViewModel*> self_;
};

}  // namespace quillmarsh
