// The user's ways into sharing a folder. Main thread. Sharing needs the cloud
// service, which this system does not have yet: the commands say so in the log
// and with the alert sound.
#pragma once

#include "platform/URL.hpp"

namespace quillmarsh {

// Shares the folder through a record zone of its own.
void startFolderShare(const platform::URL& folder);

}  // namespace quillmarsh
