// One-key web publishing of the selected photos: publish them as one public
// web page, or offer to withdraw the pages that hold them when all are online;
// open the page that holds them; and the link of a page of one photo, made on
// demand. Silent apart from the content check's sheet and notice, one
// confirmation, the alert sound, the clipboard and the browser. Main thread;
// the photos' sidecars are read on a global queue, so each answer comes on a
// later turn of the main queue. One operation at a time (`isBusy`).
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/publishing/PublishContentGate.hpp"
#include "app/publishing/PublishError.hpp"
#include "app/publishing/PublishViewModel.hpp"
#include "app/publishing/PublishedGalleryEntry.hpp"
#include "app/publishing/PublishedGalleryStore.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

// The confirmation before pages are withdrawn: "Unpublish" (destructive) and
// "Cancel", which Return chooses.
struct QuickUnpublishQuestion {
    std::string message;
    std::string informativeText;
    std::string unpublishTitle;
    std::string cancelTitle;
    bool operator==(const QuickUnpublishQuestion&) const = default;
};

struct QuickWebPublishPorts {
    using VoidCompletion = std::function<void(std::expected<void, PublishError>)>;

    PublishSheetService* service = nullptr;  // publishes
    std::function<void(PublishedGalleryEntry, VoidCompletion)> unpublish;
    // The explicit-content check with its sheet; none when the user cancelled it.
    std::function<void(std::vector<platform::URL>,
                       std::function<void(std::optional<PublishContentReport>)>)>
        checkContent;
    // Which photos were left out and why; nothing when every photo passed.
    std::function<void(const PublishContentReport&, bool somePublished)> showContentNotice;
    // Answers true for "Unpublish".
    std::function<void(const QuickUnpublishQuestion&, std::function<void(bool)>)> confirmUnpublish;
    // The photo's asset identifier; may read the disk, called on a global queue.
    std::function<std::optional<std::string>(const platform::URL&)> assetID;
    std::function<void(const std::string&)> copyText;
    std::function<void(const platform::URL&)> openLink;
    std::function<void()> beep;
    std::function<void(const std::string&)> log;
    // Null for the shared instances.
    PublishedGalleryStore* store = nullptr;
    WebPublishActivity* activity = nullptr;

    // The shared publishing service, the edit histories' asset identifiers,
    // the browser, the alert sound and the program log. The content check,
    // the notice, the confirmation and the clipboard are the window layer's.
    static QuickWebPublishPorts standard();
};

class QuickWebPublish {
public:
    using LinkAction = std::function<void(std::optional<platform::URL>)>;

    explicit QuickWebPublish(QuickWebPublishPorts ports);
    QuickWebPublish(const QuickWebPublish&) = delete;
    QuickWebPublish& operator=(const QuickWebPublish&) = delete;
    ~QuickWebPublish();

    // Installed by the window layer at launch; until then over the standard
    // ports, whose content check is missing, so nothing is published.
    static QuickWebPublish& shared();
    static std::shared_ptr<QuickWebPublish> makeSharedInstance();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;

    // Publishes the verified photos as one new web page, or asks to withdraw
    // the pages holding them when every photo is online already.
    void toggle(const std::vector<platform::URL>& urls);
    // Opens the page holding every photo; for one photo, its own page.
    void openPublishedPage(const std::vector<platform::URL>& urls);
    // The link of a one-photo page of `photo`, published first when there is
    // none; `action` gets none when no link could be had.
    void withSinglePhotoLink(const platform::URL& photo, LinkAction action);
    // Copies the single-photo link; opens it in the browser.
    void copySinglePhotoLink(const platform::URL& photo);
    void openSinglePhotoPage(const platform::URL& photo);

    bool isBusy() const { return busy_; }

    static QuickUnpublishQuestion unpublishQuestion(
        const std::vector<PublishedGalleryEntry>& galleries);

private:
    using Identities = std::vector<PublishedGalleryStore::PhotoIdentity>;
    using IdentitiesAction = std::function<void(QuickWebPublish&, const Identities&)>;
    // The photos' identities, read on a global queue; `action` runs on the
    // main queue while this lives.
    void withIdentities(std::vector<platform::URL> urls, IdentitiesAction action) const;
    void singlePhotoLink(const platform::URL& photo,
                         const PublishedGalleryStore::PhotoIdentity& identity, LinkAction action);
    void publishSelection(const std::vector<platform::URL>& urls);
    void publishSinglePhoto(const platform::URL& photo, LinkAction action);
    void confirmUnpublish(std::vector<PublishedGalleryEntry> galleries);
    void unpublish(const std::vector<PublishedGalleryEntry>& galleries);
    void afterCheck(const std::vector<platform::URL>& urls,
                    std::optional<PublishContentReport> report);
    void log(const std::string& line) const;
    void beep() const;
    PublishedGalleryStore& store() const;
    WebPublishActivity& activity() const;

    QuickWebPublishPorts ports_;
    bool busy_ = false;
    std::shared_ptr<QuickWebPublish*> self_;
};

}  // namespace quillmarsh
