/*
 * Builds the alerts for read-only shares and for working on previews, and shows them on the main
 * thread. The read-only alert goes through one presenter shared by the whole process, installed
 * beforehand under a mutex. The preview alert goes through a gate that holds its own presenter and
 * remembers the folders it has handled. In both paths the mutex is released before the blocking
 * hop to the main queue, so that a presenter may take it again.
 */
#include "app/sidebarsections/ReadOnlyShareAlert.hpp"

#include <algorithm>
#include <mutex>

#include "app/sidebarsections/SharedFoldersViewModel.hpp"
#include "app/xmp/XMPWriteGuard.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/L10n.hpp"

namespace quillmarsh {

namespace {

struct PresenterSlot {
    std::mutex mutex;
    ReadOnlyShareAlertPresenter presenter;
};

// The static local is built on first use, and the language makes that initialization thread-safe,
// so a presenter can be installed from any thread at any time.
PresenterSlot& slot() {
    static PresenterSlot installed;
    return installed;
}

}  // namespace

std::optional<ReadOnlyShareAlert> readOnlyShareAlert(const std::vector<platform::URL>& urls,
                                                     std::string_view action) {
    // Stops at the first read-only URL, and the text names only that one's parent folder: for
    // "/Trips/Rome/a.jpg" it says "Rome", even if other folders in the list are read-only too.
    const auto first = std::ranges::find_if(
        urls, [](const platform::URL& url) { return XMPWriteGuard::isReadOnly(url); });
    if (first == urls.end()) return std::nullopt;
    using platform::L10n;
    return ReadOnlyShareAlert{
        L10n::text("share.readOnly.title", "This folder is shared with you as read-only"),
        L10n::format(L10n::text("share.readOnly.body",
                                "“%@” can't be changed here (%@). Ask the person who shared the "
                                "folder for editing access."),
                     first->deletingLastPathComponent().lastPathComponent(), std::string(action)),
        L10n::text("OK", "OK"),
    };
}

void setReadOnlyShareAlertPresenter(ReadOnlyShareAlertPresenter presenter) {
    std::lock_guard guard(slot().mutex);
    slot().presenter = std::move(presenter);
}

bool presentReadOnlyShareAlert(const std::vector<platform::URL>& urls, std::string_view action) {
    auto alert = readOnlyShareAlert(urls, action);
    if (!alert) return false;
    ReadOnlyShareAlertPresenter presenter;
    {
        std::lock_guard guard(slot().mutex);
        // Works on a copy so the lock is not held while presenting. The mutex is not recursive, so
        // a presenter that installed another one under it would deadlock.
        presenter = slot().presenter;
    }
    // True reports that a read-only URL was found, not that an alert was seen; callers get the
    // same answer with no presenter installed.
    if (!presenter) return true;
    // Inline on the main thread; from another thread the caller waits.
    platform::DispatchQueue::main().sync([&] { presenter(*alert); });
    return true;
}

ReadOnlyShareAlert previewAlert(const SharedFolderEntry& entry,
                                const std::set<std::string>& zelkoLibraryKeys) {
    using platform::L10n;
    ReadOnlyShareAlert alert;
    // Decides the title as well as the body: a device folder gets the general title even if its
    // entry has an owner's name.
    const bool byPerson = !entry.isDeviceFolder();
    if (byPerson && entry.ownerDisplayName && !entry.ownerDisplayName->empty())
        alert.title = L10n::format(L10n::text("share.preview.titleFrom",
                                              "Shared with you by %@ — you're working on a preview"),
                                   *entry.ownerDisplayName);
    else
        alert.title = L10n::text("share.preview.title", "You're working on a preview");
    // A person's share is settled first, so the library keys matter only for device folders, and a
    // device key outside the set falls to the phone or tablet text.
    if (byPerson)
        alert.body = L10n::text(
            "share.preview.body",
            "The photos in a folder shared with you are previews — the originals stay on the "
            "owner's computer, and only their thumbnails travel. Develop settings and ratings "
            "travel back to them, but any file you save from here is preview-sized, not full "
            "resolution.");
    else if (zelkoLibraryKeys.contains(entry.deviceKey()))
        alert.body = L10n::text(
            "zelko.preview.body",
            "The photos of a Zelko library are previews — the originals stay in the library, on "
            "the computer where Zelko keeps it. Ratings and develop settings travel back to "
            "Zelko; for full resolution use Request Original (Zelko must be open with “Sync this "
            "library with the cloud” on).");
    else
        alert.body = L10n::text(
            "device.preview.body",
            "The photos in a folder uploaded from a phone or tablet are ~2048px previews — the "
            "originals stay on the device. Develop settings and ratings travel back to it, but "
            "any file you save from here is preview-sized, not full resolution.");
    alert.button = L10n::text("OK", "OK");
    return alert;
}

PreviewAlertGate::PreviewAlertGate(std::shared_ptr<SharedFolderParticipants> participants,
                                   Presenter presenter)
    : participants_(std::move(participants)), presenter_(std::move(presenter)) {}

bool PreviewAlertGate::presentIfNeeded(const platform::URL& file) {
    const auto entry = participants_->entryContaining(file);
    if (!entry) return false;
    {
        std::lock_guard guard(lock_);
        // The insert tests and marks in one step, so of two threads opening files from the same
        // folder only one goes on. The folder is marked before the alert is shown, and stays
        // marked when there is no presenter.
        if (!shown_.insert(entry->folderID).second) return false;
    }
    const auto alert = previewAlert(*entry, zelkoLibraryDeviceKeys(participants_->catalogSnapshot()));
    // `alert` can be captured by reference because `sync` returns only after the block has run.
    if (presenter_) platform::DispatchQueue::main().sync([&] { presenter_(alert); });
    return true;
}

}  // namespace quillmarsh
