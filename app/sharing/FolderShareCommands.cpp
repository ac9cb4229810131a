#include "app/sharing/FolderShareCommands.hpp"

#include <memory>

#include "app/sharedfolders/SharedFolderParticipantService.hpp"
#include "app/sharing/FolderShareBadges.hpp"
#include "app/sharing/FolderShareService.hpp"
#include "app/sharing/InnerSharesNotice.hpp"
#include "app/sync/CloudKitEnvironment.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/L10n.hpp"
#include "platform/cloud/Entitlements.hpp"

namespace quillmarsh {

namespace {

using platform::L10n;
using Action = FolderShareMenuItem::Action;

std::string named(std::string_view key, std::string_view english, const platform::URL& folder) {
    return L10n::format(L10n::text(key, english), folder.lastPathComponent());
}

FolderShareMenuItem activeItem(std::string title, Action action, const platform::URL& folder) {
    return {std::move(title), action, true, folder};
}

FolderShareMenuItem disabledItem(std::string title) {
    return {std::move(title), Action::none, false, {}};
}

}  // namespace

std::string innerShareNote(const std::string& folderName) {
    // Folder context menu / participants window, disabled: a subfolder has its own share and stays
    // in it
    return L10n::format(L10n::text("share.menu.innerShare",
                                   "“%@” is shared separately and is not part of this share"),
                        folderName);
}

FolderShareCommandsUI*& installedFolderShareCommandsUI() {
    static FolderShareCommandsUI* ui = nullptr;
    return ui;
}

FolderShareCommandPorts FolderShareCommandPorts::standard() {
    FolderShareCommandPorts p;
    p.share = [](const platform::URL& folder, const Progress& progress) {
        return FolderShareService::shared().share(folder, progress);
    };
    p.stopSharing = [](const platform::URL& folder, const Progress& progress) {
        return FolderShareService::shared().stopSharing(folder, progress);
    };
    p.folderShare =
        [](const platform::URL& folder) -> std::expected<platform::cloud::Record, std::string> {
        auto share = FolderShareService::shared().folderShare(folder);
        if (!share) return std::unexpected(share.error().description());
        return std::move(*share);
    };
    p.badges = &FolderShareBadges::shared();
    p.isMirrored = [](const platform::URL& url) {
        return SharedFolderParticipantService::shared().isMirroredURL(url);
    };
    p.isFromMyDevices = isFromMyDevicesFolder;
    p.hasContainerEntitlement = [] {
        return platform::Entitlements::process().includesContainer(
            platform::Entitlements::programContainer);
    };
    p.isDevelopment = [] {
        return CloudKitEnvironment::current() == platform::cloud::Environment::development;
    };
    return p;
}

FolderShareCommands::FolderShareCommands(FolderShareCommandPorts ports)
    : ports_(std::move(ports)) {}

FolderShareCommands& FolderShareCommands::shared() {
    return platform::SharedInstance<FolderShareCommands>::get();
}

FolderShareCommandsUI* FolderShareCommands::ui() const {
    return ports_.ui ? ports_.ui : installedFolderShareCommandsUI();
}

std::string FolderShareCommands::mirroredFolderShareNote(const platform::URL& folder) const {
    if (ports_.isFromMyDevices && ports_.isFromMyDevices(folder))
        // Folder context menu, disabled: folder mirrored from another computer of the same user
        return L10n::text("share.menu.fromMyDevices",
                          "Share it from the computer where the photos are");
    // Folder context menu, disabled: folder is someone else's share
    return L10n::text("share.menu.sharedWithMe", "Shared with you — only the owner can share it");
}

std::vector<FolderShareMenuItem> FolderShareCommands::menuItems(const platform::URL& folder) const {
    if (ports_.isMirrored && ports_.isMirrored(folder))
        return {disabledItem(mirroredFolderShareNote(folder))};
    std::vector<FolderShareMenuItem> items;
    const std::string path = FolderShareBadges::standardizedPath(folder);
    if (ports_.badges &&
        ports_.badges->sharedPaths.read([&](const auto& paths) { return paths.contains(path); })) {
        // Folder context menu: manage an existing share
        items.push_back(activeItem(L10n::text("share.menu.options", "Sharing Options…"),
                                   Action::shareFolder, folder));
        // Folder context menu: list the share participants
        items.push_back(activeItem(L10n::text("share.menu.people", "Manage People…"),
                                   Action::manageFolder, folder));
        items.push_back(
            // Folder context menu: un-share
            activeItem(L10n::text("share.menu.stop", "Stop Sharing"), Action::stopSharing, folder));
    } else if (auto root = ports_.badges ? ports_.badges->shareRootName(folder) : std::nullopt) {
        return {disabledItem(
            // Folder context menu, disabled: this folder is inside a shared folder
            L10n::format(L10n::text("share.menu.insideShare", "Shared as part of “%@”"), *root))};
    } else {
        // Folder context menu: share this folder
        items.push_back(activeItem(L10n::text("share.menu.share", "Share Folder…"),
                                   Action::shareFolder, folder));
    }
    if (ports_.badges)
        for (const auto& line : InnerSharesNoticeModel::linesOf(*ports_.badges, folder))
            items.push_back(disabledItem(line.text));
    return items;
}

void FolderShareCommands::perform(const FolderShareMenuItem& item) {
    if (!item.url) return;
    const platform::URL folder = *item.url;
    switch (item.action) {
        case Action::none:
            return;
        case Action::shareFolder: {
            // Read at the click: the folder may have become a share since the
            // menu was made.
            const std::string path = FolderShareBadges::standardizedPath(folder);
            if (ports_.badges && ports_.badges->sharedPaths.read(
                                     [&](const auto& paths) { return paths.contains(path); }))
                openSharingOptions(folder);
            else
                startFolderShare(folder);
            return;
        }
        case Action::manageFolder:
            if (auto* shown = ui()) shown->openParticipantsWindow(folder);
            return;
        case Action::stopSharing:
            confirmAndStopSharing(folder);
            return;
    }
}

template <typename Result>
void FolderShareCommands::withProgress(
    const std::string& title, std::function<Result(const FolderShareCommandPorts::Progress&)> work,
    std::function<void(Result)> finished) {
    auto sheet = std::make_shared<FolderShareProgressSheet>(title, ui());
    sheet->model->title.set(title);
    sheet->present();
    std::weak_ptr<FolderShareProgressModel> model = sheet->model;
    FolderShareCommandPorts::Progress progress = [model](int done, int total) {
        platform::DispatchQueue::main().async([model, done, total] {
            if (auto m = model.lock()) {
                m->done.set(done);
                m->total.set(total);
            }
        });
    };
    platform::DispatchQueue::global(platform::QoS::defaultQoS)
        .async([sheet, work = std::move(work), finished = std::move(finished), progress] {
            auto result = std::make_shared<Result>(work(progress));
            platform::DispatchQueue::main().async([sheet, finished, result] {
                sheet->dismiss();
                finished(std::move(*result));
            });
        });
}

void FolderShareCommands::startFolderShare(const platform::URL& folder, SharingPickerAnchor anchor,
                                           Done done) {
    using Result = std::expected<platform::cloud::Record, FolderShareError>;
    if (!ports_.share) return;
    withProgress<Result>(
        // Progress sheet title while moving a folder into its shared zone
        named("share.progress.sharing", "Sharing “%@”…", folder),
        [share = ports_.share, folder](const FolderShareCommandPorts::Progress& progress) {
            return share(folder, progress);
        },
        [this, folder, anchor = std::move(anchor), done](Result result) {
            if (result) {
                if (ports_.badges) ports_.badges->refresh();
                presentSharingPicker(*result, anchor);
            } else {
                showShareError(result.error().description(),
                               // Alert title when sharing a folder fails
                               named("share.error.title", "“%@” couldn't be shared", folder));
            }
            if (done) done(result.has_value());
        });
}

void FolderShareCommands::openSharingOptions(const platform::URL& folder,
                                             SharingPickerAnchor anchor, Done done) {
    if (!ports_.folderShare) return;
    platform::DispatchQueue::global(platform::QoS::userInitiated)
        .async([this, folder, anchor = std::move(anchor), done, find = ports_.folderShare] {
            auto share =
                std::make_shared<std::expected<platform::cloud::Record, std::string>>(find(folder));
            platform::DispatchQueue::main().async([this, share, anchor, done] {
                if (*share)
                    presentSharingPicker(**share, anchor);
                else
                    showShareError(share->error(),
                                   // Alert title when the sharing picker can't be shown
                                   L10n::text("share.error.openPicker",
                                              "The sharing options couldn't be opened"));
                if (done) done(share->has_value());
            });
        });
}

ShareAlert FolderShareCommands::stopConfirmation(const std::string& folderName) {
    return {ShareAlert::Style::warning,
            // Confirmation title for un-sharing a folder
            L10n::format(L10n::text("share.stop.title", "Stop sharing “%@”?"), folderName),
            // Confirmation body for un-sharing a folder
            L10n::text("share.stop.message",
                       "Everyone you invited will lose access, and the folder goes back to your "
                       "personal cloud library. Your files on this computer are not touched."),
            // Destructive button: stop sharing
            {{L10n::text("share.stop.confirm", "Stop Sharing"), ShareAlertButton::Role::destructive,
              false},
             // Cancel button
             {L10n::text("share.stop.cancel", "Cancel"), ShareAlertButton::Role::cancel, false}}};
}

void FolderShareCommands::confirmAndStopSharing(const platform::URL& folder, Done done) {
    using Result = std::expected<void, FolderShareError>;
    auto* shown = ui();
    if (!ports_.stopSharing || !shown ||
        shown->runAlert(stopConfirmation(folder.lastPathComponent())) != 0) {
        if (done) done(false);
        return;
    }
    withProgress<Result>(
        named("share.progress.unsharing", "Bringing “%@” back…", folder),
        [stop = ports_.stopSharing, folder](const FolderShareCommandPorts::Progress& progress) {
            return stop(folder, progress);
        },
        [this, folder, done](Result result) {
            if (result) {
                if (ports_.badges) ports_.badges->refresh();
            } else {
                showShareError(result.error().description(),
                               named("share.error.stopTitle", "“%@” is still shared", folder));
            }
            if (done) done(result.has_value());
        });
}

void FolderShareCommands::presentSharingPicker(const platform::cloud::Record& share,
                                               const SharingPickerAnchor& anchor) {
    if (!ports_.hasContainerEntitlement || !ports_.hasContainerEntitlement()) return;
    showDevelopmentShareNoticeIfNeeded();
    if (auto* shown = ui()) shown->presentSharingPicker(share, anchor);
}

ShareAlert FolderShareCommands::developmentNotice() {
    return {ShareAlert::Style::informational,
            // Alert title shown before the sharing panel when the app runs against the Development
            // cloud database
            L10n::text("share.dev.title", "This is a development share"),
            // Alert body explaining that a share created by a development build can only be opened
            // by development builds
            L10n::text("share.dev.message",
                       "This copy of Quillmarsh works in the Development cloud database. Only "
                       "someone running a development build of Quillmarsh can open this invitation "
                       "— a release build looks in Production, finds nothing, and the link quietly "
                       "does nothing at all.\n\nThe link you hand out is marked “~development” at "
                       "the end so you can tell it apart later. That mark is ours; the cloud "
                       "ignores it."),
            // Button that dismisses the development-share notice
            {{L10n::text("share.dev.continue", "Continue"), ShareAlertButton::Role::normal, true}}};
}

void FolderShareCommands::showDevelopmentShareNoticeIfNeeded() {
    if (!ports_.isDevelopment || !ports_.isDevelopment()) return;
    if (auto* shown = ui()) shown->runAlert(developmentNotice());
}

ShareAlert FolderShareCommands::errorAlert(const std::string& description,
                                           const std::string& title) {
    return {ShareAlert::Style::warning,
            title,
            description,
            // Dismiss button
            {{L10n::text("share.alert.ok", "OK"), ShareAlertButton::Role::normal, true}}};
}

void FolderShareCommands::showShareError(const std::string& description, const std::string& title) {
    if (auto* shown = ui()) shown->runAlert(errorAlert(description, title));
}

void startFolderShare(const platform::URL& folder) {
    FolderShareCommands::shared().startFolderShare(folder);
}

}  // namespace quillmarsh
