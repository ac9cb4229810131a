// The user's ways into sharing a folder. Main thread. The share runs on a
// global queue; its outcome comes back to the main queue, where a failure is
// logged with its text and the alert sound. The progress sheet, the sharing
// dialog and the folder menus' share entries are not built yet.
#pragma once

#include <expected>
#include <functional>

#include "app/sharing/FolderShareError.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class FolderShareService;

// Shares the folder through a record zone of its own; `done` (optional) runs
// on the main queue with the outcome.
void startFolderShare(const platform::URL& folder);
void startFolderShare(FolderShareService& service, const platform::URL& folder,
                      std::function<void(std::expected<void, FolderShareError>)> done);

}  // namespace quillmarsh
