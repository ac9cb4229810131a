#include "app/sharedfolders/SharedFoldersPortDeclarations.hpp"

#include "app/sharedfolders/SharedFolderParticipantService.hpp"

namespace quillmarsh {

void declareSharedFoldersPorts(platform::PortRegistry& registry) {
    using Service = SharedFolderParticipantService;
    const auto hook = registry.members("SharedFolderParticipantService.hooks",
                                       [] { return Service::shared().hooks(); });
    hook("refetchDeviceFolder", &Service::Hooks::refetchDeviceFolder);
    hook("followMovedFolder", &Service::Hooks::followMovedFolder);
    hook("handOverSurfacedTrees", &Service::Hooks::handOverSurfacedTrees);
    const auto cloud = registry.members("SharedFolderParticipantService.cloudPorts",
                                        [] { return Service::shared().cloudPorts(); });
    cloud("container", &SharedFolderCloudPorts::container);
    cloud("isSyncEnabled", &SharedFolderCloudPorts::isSyncEnabled);
    cloud("personID", &SharedFolderCloudPorts::personID);
    cloud("personName", &SharedFolderCloudPorts::personName);
    const auto edit = registry.members("SharedFolderParticipantService.editPorts",
                                       [] { return Service::shared().editPorts(); });
    edit("deviceUUID", &Service::EditPorts::deviceUUID);
    edit("historyVersions", &Service::EditPorts::historyVersions);
}

}  // namespace quillmarsh
