// The user's ways into sharing a folder: the share entries of a folder's
// context menu as values, the three actions behind them, the confirmation,
// progress sheet and error alerts around sharing and stopping, and the
// sharing dialog with the development notice before it. Main thread; the
// service's blocking calls run on a global queue and come back to the main
// queue, each progress report as a block of its own.
#pragma once

#include <any>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/sharing/FolderShareError.hpp"
#include "app/sharing/FolderShareProgress.hpp"
#include "app/publishing/ShareAlert.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/URL.hpp"
#include "platform/cloud/values/Record.hpp"

namespace quillmarsh {

class FolderShareBadges;

struct FolderShareMenuItem {
    enum class Action { none, shareFolder, manageFolder, stopSharing };
    std::string title;
    Action action = Action::none;
    bool enabled = false;
    std::optional<platform::URL> url;  // the folder, on active items
    bool operator==(const FolderShareMenuItem&) const = default;
};

// Where the sharing dialog opens: whatever the window layer passed in (a
// view and a rectangle in it); empty: the centre of the key window.
using SharingPickerAnchor = std::any;

// What the commands need of the window layer. Main thread.
class FolderShareCommandsUI : public FolderShareProgressUI {
public:
    // Runs a modal alert; the index of the button that ended it, -1 for none.
    virtual int runAlert(const ShareAlert& alert) = 0;
    // Shows the sharing dialog of the share; nothing without a window.
    virtual void presentSharingPicker(const platform::cloud::Record& share,
                                      const SharingPickerAnchor& anchor) = 0;
    // The folder's participants window, made when none is open, in front.
    virtual void openParticipantsWindow(const platform::URL& folder) = 0;
};
// The window layer installs its UI at launch.
FolderShareCommandsUI*& installedFolderShareCommandsUI();

struct FolderShareCommandPorts {
    using Progress = std::function<void(int done, int total)>;

    // Blocking; run on a global queue.
    std::function<std::expected<platform::cloud::Record, FolderShareError>(const platform::URL&,
                                                                           const Progress&)>
        share;
    std::function<std::expected<void, FolderShareError>(const platform::URL&, const Progress&)>
        stopSharing;
    // The folder's existing share (repaired where its zone lost it), or the
    // error's text.
    std::function<std::expected<platform::cloud::Record, std::string>(const platform::URL&)>
        folderShare;
    FolderShareBadges* badges = nullptr;
    std::function<bool(const platform::URL&)> isMirrored;
    // The folder "From My Devices" or a folder below it.
    std::function<bool(const platform::URL&)> isFromMyDevices;
    // The program may reach its cloud container; without it no dialog opens.
    std::function<bool()> hasContainerEntitlement;
    std::function<bool()> isDevelopment;
    // none: the installed UI at the time of the call.
    FolderShareCommandsUI* ui = nullptr;

    // The program's service, badges, mirrored trees and entitlements.
    static FolderShareCommandPorts standard();
};

class FolderShareCommands {
public:
    using Done = std::function<void(bool succeeded)>;

    explicit FolderShareCommands(FolderShareCommandPorts ports);
    FolderShareCommands() : FolderShareCommands(FolderShareCommandPorts::standard()) {}
    FolderShareCommands(const FolderShareCommands&) = delete;
    FolderShareCommands& operator=(const FolderShareCommands&) = delete;

    // Made on first use, never destroyed.
    static FolderShareCommands& shared();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;

    // The share entries of the folder's context menu.
    std::vector<FolderShareMenuItem> menuItems(const platform::URL& folder) const;
    // The disabled title for a folder in a mirrored tree.
    std::string mirroredFolderShareNote(const platform::URL& folder) const;
    // A menu item's action; items without a folder do nothing.
    void perform(const FolderShareMenuItem& item);

    // Shares the folder with a progress sheet, then opens the sharing dialog;
    // a failure is shown in an alert. `done` (optional) follows on the main
    // queue.
    void startFolderShare(const platform::URL& folder, SharingPickerAnchor anchor = {},
                          Done done = {});
    // The sharing dialog of the folder's existing share.
    void openSharingOptions(const platform::URL& folder, SharingPickerAnchor anchor = {},
                            Done done = {});
    // Asks, then brings the folder back with a progress sheet.
    void confirmAndStopSharing(const platform::URL& folder, Done done = {});
    void presentSharingPicker(const platform::cloud::Record& share,
                              const SharingPickerAnchor& anchor);
    void showDevelopmentShareNoticeIfNeeded();
    void showShareError(const std::string& description, const std::string& title);

    static ShareAlert stopConfirmation(const std::string& folderName);
    static ShareAlert errorAlert(const std::string& description, const std::string& title);
    static ShareAlert developmentNotice();

private:
    FolderShareCommandsUI* ui() const;
    // Runs `work` on a global queue with a progress sheet of `title`, whose
    // model follows each report on the main queue; `finished` runs on the
    // main queue after the sheet is gone.
    template <typename Result>
    void withProgress(const std::string& title,
                      std::function<Result(const FolderShareCommandPorts::Progress&)> work,
                      std::function<void(Result)> finished);

    FolderShareCommandPorts ports_;
};

// "“Trip” is shared separately and is not part of this share"
std::string innerShareNote(const std::string& folderName);

// The application menu's command: shares the folder without an anchor.
void startFolderShare(const platform::URL& folder);

}  // namespace quillmarsh
