#include "app/shell/SharedFolderSidebarSource.hpp"

#include "app/filecommands/BrowserUndo.hpp"
#include "app/log/BufferedLogger.hpp"
#include "app/sharing/BTSharePerson.hpp"
#include "app/sharing/FolderShareError.hpp"
#include "platform/AlertSound.hpp"
#include "platform/DispatchQueue.hpp"

namespace quillmarsh {

std::string leaveShareErrorText(const SharedFolderParticipantService::LeaveShareError& error) {
    using Kind = SharedFolderParticipantService::LeaveShareError::Kind;
    switch (error.kind) {
    case Kind::syncUnavailable:
        return FolderShareError::of(FolderShareError::Kind::syncUnavailable).description();
    case Kind::notShared:
        return FolderShareError::of(FolderShareError::Kind::notShared).description();
    case Kind::cloud:
        break;
    }
    if (!error.cloud) return {};
    return error.cloud->description.empty() ? std::string(platform::cloud::defaultDescription(error.cloud->code))
                                            : error.cloud->description;
}

std::vector<SharedFolderEntry> SharedFolderSidebarSource::visibleFolders(bool devices) const {
    return service_.sidebarFolders(devices);
}

std::vector<ZelkoLibrary> SharedFolderSidebarSource::zelkoLibraries() const {
    return service_.zelkoLibraries();
}

void SharedFolderSidebarSource::leaveShare(const SharedFolderEntry& entry,
                                           std::function<void(std::optional<std::string>)> done) {
    platform::DispatchQueue::global(platform::QoS::userInitiated)
        .async([&service = service_, entry, done = std::move(done)] {
            const auto left = service.leaveShare(entry);
            done(left ? std::nullopt : std::optional(leaveShareErrorText(left.error())));
        });
}

void SharedFolderSidebarSource::setSidebarHidden(bool hidden, const std::set<std::string>& keys) {
    service_.setDismissed(hidden, keys);
}

std::optional<SharedFolderEntry> SharedFolderSidebarSource::entryContaining(const platform::URL& url) const {
    return service_.entry(url);
}

std::vector<SharedFolderEntry> SharedFolderSidebarSource::catalogSnapshot() const {
    return service_.snapshot();
}

void installSharedFolderCloudPorts(SharedFolderParticipantService& service) {
    auto ports = SharedFolderParticipantService::CloudPorts::live();
    ports.personID = [](const platform::cloud::ShareParticipant& p) { return BTSharePerson::identity(p); };
    ports.personName = [](const platform::cloud::ShareParticipant& p) { return BTSharePerson::displayName(p); };
    service.setCloudPorts(std::move(ports));
}

std::unique_ptr<SidebarNodeSelection> makeSidebarSelection(
    std::shared_ptr<SharedFoldersViewModel> model, std::shared_ptr<SidebarAlerts> alerts) {
    SidebarNodeSelection::Ports ports;
    ports.alerts = std::move(alerts);
    ports.undoManager = [] { return BrowserUndo::shared().boundUndoManager(); };
    ports.beep = [] { platform::playAlertSound(); };
    ports.log = [](const std::string& line) { BufferedLogger::log(line); };
    return std::make_unique<SidebarNodeSelection>(std::move(model), std::move(ports));
}

}  // namespace quillmarsh
