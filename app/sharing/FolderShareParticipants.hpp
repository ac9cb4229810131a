// What the participants window of one shared folder shows and does: the
// share's state as the service last read it, the errors of the last read and
// repair, whether a change the user started is running, the row texts, and
// the user's actions; the subfolders shared on their own, as the badges named
// them when the state was last loaded. Main thread; the service's blocking calls run on
// a global queue and their results are set back on the main queue.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/sharing/BTFolderShareValues.hpp"
#include "app/sharing/FolderShareError.hpp"
#include "platform/Published.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class FolderShareBadges;

struct FolderShareParticipantsPorts {
    using Permission = platform::cloud::ParticipantPermission;

    // Blocking; run on a global queue. Failures carry their text.
    std::function<std::expected<BTFolderShareState, std::string>(const platform::URL&)> state;
    std::function<std::expected<void, std::string>(Permission, const std::string& personID,
                                                   const platform::URL&)>
        setPermission;
    std::function<std::expected<void, std::string>(const std::string& personID,
                                                   const platform::URL&)>
        removeParticipant;
    // The folder's share, re-made where its zone lost it.
    std::function<std::expected<void, std::string>(const platform::URL&)> repair;
    // Whose inner shares the window names; none: it names none.
    FolderShareBadges* badges = nullptr;
    std::function<void()> refreshBadges;
    std::function<bool()> isDevelopment;
    // The link as it is handed out, marked in a development build.
    std::function<std::string(const std::string&)> markedLink;
    std::function<void(const std::string&)> copyText;
    std::function<void(const platform::URL&)> openSharingOptions;
    std::function<void(const platform::URL&)> stopSharing;

    // The program's service, badges, environment and share commands; the
    // clipboard is the window layer's.
    static FolderShareParticipantsPorts standard(std::function<void(const std::string&)> copyText);
};

class FolderShareParticipantsModel
    : public std::enable_shared_from_this<FolderShareParticipantsModel> {
public:
    using Permission = platform::cloud::ParticipantPermission;
    using Acceptance = platform::cloud::ParticipantAcceptance;

    // What the body shows, first match wins.
    enum class Body { loadError, loading, people, nobodyInvited, noShare };

    static std::shared_ptr<FolderShareParticipantsModel> make(platform::URL folder,
                                                              FolderShareParticipantsPorts ports);

    const platform::URL folderURL;
    platform::Published<std::optional<BTFolderShareState>> state;
    platform::Published<std::optional<std::string>> loadError;
    platform::Published<std::optional<std::string>> repairError;
    platform::Published<bool> busy{false};
    // The names of the subfolders shared on their own, read from the badges
    // at each load.
    platform::Published<std::vector<std::string>> excludedShares;

    // "“Trip” — Shared With"
    std::string windowTitle() const;
    Body body() const;
    // The link row shows (a share with a link), and its development caption.
    bool showsLink() const;
    bool showsDevelopmentNote() const;
    // The lines naming the subfolders shared on their own show (a share read,
    // with or without its record, and such subfolders).
    bool showsExcludedShares() const;

    // Reads the state; `then` (optional) runs on the main queue once it is set.
    void load(std::function<void()> then = {});
    // Nothing when the person already has it or a change runs.
    void choosePermission(const BTSharePerson& person, Permission permission);
    void remove(const BTSharePerson& person);
    void repair();
    void copyLink();
    void openSharingOptions();
    void stopSharing();

    static std::string personName(const BTSharePerson& person);
    static std::string statusText(Acceptance acceptance);
    static std::string permissionText(Permission permission);

private:
    FolderShareParticipantsModel(platform::URL folder, FolderShareParticipantsPorts ports);
    // Marks busy, runs `change` off the main thread, then reloads and clears busy.
    void runChange(std::function<void()> change, std::function<void()> after = {});

    FolderShareParticipantsPorts ports_;
};

}  // namespace quillmarsh
