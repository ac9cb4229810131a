// The sidebar's sections of mirrored folders read the participant service
// through this: its lists, leaving a share on a background queue with the
// sharing errors' texts, and hiding trees. Also gives the service the rule
// that names a share's people. Any thread.
#pragma once

#include <memory>

#include "app/sharedfolders/SharedFolderParticipantService.hpp"
#include "app/sidebarsections/SharedFoldersViewModel.hpp"
#include "app/sidebarsections/SidebarNodeSelection.hpp"

namespace quillmarsh {

// The text the sidebar shows for a failed leave: the sharing error's, or the
// server's own description.
std::string leaveShareErrorText(const SharedFolderParticipantService::LeaveShareError& error);

class SharedFolderSidebarSource : public SharedFolderParticipants {
public:
    explicit SharedFolderSidebarSource(SharedFolderParticipantService& service) : service_(service) {}

    std::vector<SharedFolderEntry> visibleFolders(bool devices) const override;
    std::vector<ZelkoLibrary> zelkoLibraries() const override;
    void leaveShare(const SharedFolderEntry& entry,
                    std::function<void(std::optional<std::string> error)> done) override;
    void setSidebarHidden(bool hidden, const std::set<std::string>& keys) override;
    std::optional<SharedFolderEntry> entryContaining(const platform::URL& url) const override;
    std::vector<SharedFolderEntry> catalogSnapshot() const override;

private:
    SharedFolderParticipantService& service_;
};

// The shared sections' selection as the window runs it: its removals go
// through the participant service behind `model` (hiding, leaving shares),
// their undo steps to the browser's undo manager, a key that removes nothing
// sounds the alert. Main thread.
std::unique_ptr<SidebarNodeSelection> makeSidebarSelection(
    std::shared_ptr<SharedFoldersViewModel> model, std::shared_ptr<SidebarAlerts> alerts);

// The service's server ports as the program runs: the container and sync
// switch of the service itself, and the sharing rule for people's names.
void installSharedFolderCloudPorts(SharedFolderParticipantService& service);

}  // namespace quillmarsh
