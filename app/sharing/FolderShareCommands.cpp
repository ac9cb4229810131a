#include "app/sharing/FolderShareCommands.hpp"

#include "app/shell/BufferedLogger.hpp"
#include "app/shell/MenuCommands.hpp"

namespace quillmarsh {

void startFolderShare(const platform::URL& folder) {
    BufferedLogger::log("🤝 SHARE: “" + folder.lastPathComponent() +
                        "” not shared — sharing needs iCloud, which this system does not have");
    playAlertSound();
}

}  // namespace quillmarsh
