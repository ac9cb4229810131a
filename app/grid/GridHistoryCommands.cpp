/*
 * Carries out two commands on a photo's stored develop versions: putting one back onto the photo,
 * and making an alias file that carries it. Both parse the version file on the calling thread
 * first and stop if that fails, so nothing is queued for an unreadable version. The queued work
 * holds copies of what it needs instead of the object, and the branch work returns to the main
 * queue for sounds, undo and the folder refresh.
 */
#include "app/grid/GridHistoryCommands.hpp"

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/filecommands/BrowserUndo.hpp"
#include "app/xmp/XMPOperationsLogger.hpp"
#include "app/xmp/XMPWriter.hpp"
#include "camera-raw/AliasFiles.hpp"
#include "camera-raw/RawDevelopClipboard.hpp"
#include "platform/AlertSound.hpp"
#include "platform/L10n.hpp"

namespace quillmarsh {

namespace {

using cameraraw::RawEditHistory;

// The saved date as the operations log and the session log write it:
// "2024-05-01 10:20:30 +0000".
std::string savedAtText(platform::Date date) {
    // The offset is literal text, true only because the date is formatted in UTC; a change of zone
    // has to change both.
    return date.format("yyyy-MM-dd HH:mm:ss", platform::TimeZone::utc) + " +0000";
}

}  // namespace

GridHistoryCommands::GridHistoryCommands(Services services, platform::DispatchQueue revertQueue,
                                         platform::DispatchQueue branchQueue)
    : services_(std::move(services)),
      revertQueue_(std::move(revertQueue)),
      branchQueue_(std::move(branchQueue)) {}

std::string GridHistoryCommands::revertQuestion(const RawEditHistory::StoredVersion& version) {
    std::string question =
        "Revert to the version of " + platform::L10n::shortDateTime(version.savedAt);
    if (version.origin) question += " by " + *version.origin;
    return question + "?";
}

std::optional<RawEditHistory::StoredVersion> GridHistoryCommands::read(
    const platform::URL& file) const {
    std::ifstream in(file.path(), std::ios::binary);
    std::stringstream text;
    // Streaming an empty buffer sets the fail bit, so an empty file ends here like one that cannot
    // be opened: the sound plays and no log line is written.
    if (!in || !(text << in.rdbuf())) {
        platform::playAlertSound();
        return std::nullopt;
    }
    // With exceptions turned off, malformed text yields a discarded value, which the next
    // statement turns into an ordinary error.
    const nlohmann::json json = nlohmann::json::parse(text.str(), nullptr, false);
    auto version = json.is_discarded() ? std::unexpected(std::string("not JSON"))
                                       : RawEditHistory::StoredVersion::fromJSON(json);
    if (!version) {
        if (services_.log)
            services_.log("⚠️ history version unreadable: " + file.lastPathComponent());
        platform::playAlertSound();
        return std::nullopt;
    }
    return std::move(*version);
}

void GridHistoryCommands::revert(const platform::URL& image, const platform::URL& versionFile) {
    // Tested before the file is read, so that the user is not asked about a revert that cannot go
    // ahead.
    if (services_.isOpenInEditor && services_.isOpenInEditor(image)) {
        if (services_.inform)
            services_.inform(
                platform::L10n::text("Close the editor on this image first",
                                     "Close the editor on this image first"),
                image.lastPathComponent() + " is open in a develop " +
                    "editor, which owns its settings while it is up. Close it, then revert.");
        return;
    }
    auto version = read(versionFile);
    if (!version) return;
    // A missing ask service counts as a refusal, because replacing the settings needs an explicit
    // yes.
    if (!services_.ask ||
        !services_.ask(revertQuestion(*version),
                       platform::L10n::text("The current develop settings will be replaced.",
                                            "The current develop settings will be replaced."),
                       platform::L10n::text("Revert", "Revert"),
                       platform::L10n::text("Cancel", "Cancel")))
        return;
    // The picture is fetched inside the block, which keeps its cost off the calling thread.
    revertQueue_.async([version = std::move(*version), image, picture = services_.currentPicture] {
        RawEditHistory::scheduleRevert(version, image, picture ? picture(image) : std::nullopt);
    });
}

void GridHistoryCommands::branch(const platform::URL& image, const platform::URL& versionFile) {
    auto version = read(versionFile);
    if (!version) return;
    if (services_.readOnlyShare && services_.readOnlyShare({image}, "develop")) return;
    // Taken while the command is being given and called later; an empty function means that no
    // such test applies.
    std::function<bool()> stillApplies =
        services_.scope ? services_.scope("New Version", image) : std::function<bool()>{};
    Services services = services_;
    auto work = [version = std::move(*version), image, services] {
        auto alias = cameraraw::createAliasFile(image);
        if (!alias) {
            if (services.log)
                services.log("⚠️ history: nuova versione da " + image.lastPathComponent() +
                             " fallita: " + alias.error());
            platform::DispatchQueue::main().async([] { platform::playAlertSound(); });
            return;
        }
        const platform::URL created = alias->url;
        const platform::URL sidecar = XMPWriter::defaultSidecarURL(image);
        std::error_code error;
        // The copy has to precede the payload, since it replaces the whole target sidecar. The
        // error_code overload of exists reports a failure as false, which skips the copy.
        if (std::filesystem::exists(sidecar.path(), error))
            std::filesystem::copy_file(sidecar.path(), XMPWriter::defaultSidecarURL(created).path(),
                                       std::filesystem::copy_options::overwrite_existing, error);
        // Written here, before the new file's own undo step is registered, so
        // that one undo takes the new file away.
        cameraraw::RawDevelopClipboard::applyInUndoTransaction(version.payload, {created},
                                                               "APPLY_DEVELOP", "");
        // The new file's history gets this payload dated now, not with the stored version's own
        // date.
        RawEditHistory::historyQueue().async([created, payload = version.payload] {
            RawEditHistory::recordHistoryVersion(created, platform::Date::now(), payload,
                                                 std::nullopt, std::nullopt);
        });
        const std::string savedAt = savedAtText(version.savedAt);
        XMPOperationsLogger::shared().log("HISTORY_BRANCH", image.lastPathComponent(),
                                          "→ " + created.lastPathComponent() + " @ " + savedAt);
        if (services.log)
            services.log("🕘 history: nuova versione " + created.lastPathComponent() + " da " +
                         image.lastPathComponent() + " (" + savedAt + ")");
        platform::DispatchQueue::main().async([created, refresh = services.refreshFolder] {
            BrowserUndo::shared().registerCreatedFiles(
                {created}, platform::L10n::text("New Version", "New Version"));
            if (refresh) refresh();
        });
    };
    // The scope is asked on the main queue once the work queue took the command.
    branchQueue_.async(
        [work = std::move(work), stillApplies = std::move(stillApplies), queue = branchQueue_] {
            // Goes from the branch queue to the main queue and back, so that the file work does
            // not run on the main queue. The test comes before that work starts, so a lapsed
            // command creates no file.
            platform::DispatchQueue::main().async([work, stillApplies, queue] {
                if (stillApplies && !stillApplies()) return;
                queue.async(work);
            });
        });
}

}  // namespace quillmarsh
