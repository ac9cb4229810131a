#include "app/sharing/FolderShareCommands.hpp"

#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "platform/AlertSound.hpp"

namespace quillmarsh {

void startFolderShare(const platform::URL& folder) {
    BufferedLogger::log(
        "🤝 SHARE: “" + logValue(folder.lastPathComponent()) +
        "” not shared — sharing needs the cloud service, which this system does not have");
    platform::playAlertSound();
}

}  // namespace quillmarsh
