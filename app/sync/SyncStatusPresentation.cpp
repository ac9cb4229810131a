/*
 * Turns sync and account states into the texts and symbols the user sees. Each text is an English
 * sentence that doubles as its lookup key, and L10n::format() fills in names and counts after the
 * lookup. The status constructor maps each kind to a full set of fields, while the account
 * functions build on one another: a reading's line starts with its status line, which for a
 * missing account ends with the setup text. Nothing is kept between calls.
 */
#include "app/sync/SyncStatusPresentation.hpp"

#include "platform/L10n.hpp"
#include "platform/Paths.hpp"
#include "platform/cloud/CloudSettings.hpp"

namespace quillmarsh {

using platform::L10n;

namespace {

// The sentence is both key and second argument, so rewording a text here also changes the key its
// translations are found by.
std::string syncStatusText(std::string_view key) {
    return L10n::text(key, key);
}

}  // namespace

std::string cloudAccountSetupText() {
    const std::filesystem::path settings = platform::cloud::CloudSettings::defaultPath();
    std::string shown = settings.string();
    const std::string home = platform::Paths::home().string();
    // The slash in the test keeps a sibling folder from matching: with home /home/u, the path
    // /home/u/c.json becomes ~/c.json, while /home/u2/c.json stays whole. A home that is empty or
    // "/" is not shortened.
    if (!home.empty() && home != "/" && shown.starts_with(home + "/"))
        shown = "~" + shown.substr(home.size());
    return L10n::format(
        syncStatusText("This computer's cloud account comes from the settings file %@, which the "
                       "cloud's administrator makes with \u201Ccloudctl user add "
                       "--write-settings\u201D (see the cloudctl README)."),
        shown);
}

std::string originalsStayText() {
    return syncStatusText(
        "Originals stay on this computer unless another computer asks for one: your own "
        "computers get it at once, someone you share a folder with once you approve the "
        "request.");
}

SyncStatusPresentation::SyncStatusPresentation(const LibrarySyncStatus& status) {
    using Kind = LibrarySyncStatus::Kind;
    // There is no default case, so a compiler can warn about a kind left out. A value outside the
    // enum keeps the members' initial values: empty texts, secondary tint, not busy.
    switch (status.kind) {
        case Kind::scanning:
            symbol = "icloud";
            tint = Tint::secondary;
            title = L10n::format(syncStatusText("Scanning %@"), status.text);
            detail = L10n::format(syncStatusText("Comparing “%@” with the local library database."),
                                  status.text);
            isBusy = true;
            break;
        case Kind::uploading:
            symbol = "icloud.and.arrow.up";
            tint = Tint::accent;
            title = L10n::format(syncStatusText("%lld left"), status.count);
            // 1 has its own sentence because the plural is part of the text. 2 to 199, and 0, get
            // the short plural; from 200 on the advice about large batches is added.
            detail =
                status.count == 1 ? syncStatusText("1 photo to upload.")
                : status.count < 200
                    ? L10n::format(syncStatusText("%lld photos to upload."), status.count)
                    : L10n::format(
                          syncStatusText("%lld photos to upload. Large batches take a while — keep "
                                         "working; uploads run in the background and pick up where "
                                         "they left off after a restart."),
                          status.count);
            isBusy = true;
            break;
        case Kind::error:
            symbol = "exclamationmark.icloud";
            tint = Tint::orange;
            title = syncStatusText("Sync error");
            // For an error, status.text is the message itself and is shown as it comes, without a
            // lookup; for a scan it is the name put into the sentences.
            detail = status.text;
            break;
        case Kind::disabled:
            symbol = "icloud.slash";
            tint = Tint::secondary;
            title = syncStatusText("Sync off");
            detail = syncStatusText(
                "Cloud sync is off. Browsed folders stay on this computer; turn it on in "
                "Settings.");
            break;
        case Kind::idle:
            symbol = "checkmark.icloud";
            tint = Tint::green;
            title = syncStatusText("Synced");
            detail = syncStatusText("Nothing left to upload.");
            break;
        case Kind::paused:
            symbol = "pause.circle";
            tint = Tint::secondary;
            title = syncStatusText("Paused");
            detail = syncStatusText(
                "Uploads are paused. Folders are still scanned into the local database, nothing "
                "goes on the network.");
            break;
    }
}

std::string accountStatusText(std::optional<platform::cloud::AccountStatus> status) {
    using platform::cloud::AccountStatus;
    if (!status) return syncStatusText("Checking…");
    switch (*status) {
        case AccountStatus::couldNotDetermine:
            return syncStatusText("Could not be determined");
        case AccountStatus::available:
            return syncStatusText("Signed in");
        case AccountStatus::restricted:
            return syncStatusText("Restricted (parental controls or a device profile)");
        case AccountStatus::noAccount:
            // The space at the end parts this sentence from the setup text and belongs to the
            // lookup key, so a translation needs it too.
            return syncStatusText("Not signed in — no cloud account on this computer. ") +
                   cloudAccountSetupText();
        case AccountStatus::temporarilyUnavailable:
            return syncStatusText("Temporarily unavailable — check your cloud account in Settings");
    }
    // Reached by a number cast to the enum that matches no case above.
    return syncStatusText("Unknown");
}

std::string accountReadingText(const std::optional<AccountReading>& reading) {
    if (!reading) return accountStatusText(std::nullopt);
    // Without a problem the line is the bare status. With one, the reason follows after a dash, as
    // in "Signed in — reason".
    if (reading->problem.empty()) return accountStatusText(reading->status);
    return accountStatusText(reading->status) + " \u2014 " +
           L10n::text(reading->problem, reading->problem);
}

}  // namespace quillmarsh
