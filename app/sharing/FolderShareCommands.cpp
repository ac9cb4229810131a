#include "app/sharing/FolderShareCommands.hpp"

#include "app/log/BufferedLogger.hpp"
#include "platform/AlertSound.hpp"

namespace quillmarsh {

void startFolderShare(const platform::URL& folder) {
    BufferedLogger::log(
        "🤝 SHARE: “" + folder.lastPathComponent() +
        "” not shared — sharing needs the cloud service, which this system does not have");
    platform::playAlertSound();
}

}  // namespace quillmarsh
