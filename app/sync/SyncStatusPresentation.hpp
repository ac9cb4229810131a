// What the preferences' cloud pane shows of library sync: the status's symbol,
// tint, title, detail and busy flag, and one line for the account. Pure.
#pragma once

#include <optional>
#include <string>

#include "app/sync/LibrarySyncStatus.hpp"
#include "platform/cloud/values/Identifiers.hpp"

namespace quillmarsh {

struct SyncStatusPresentation {
    enum class Tint { secondary, accent, orange, green };

    std::string symbol;
    Tint tint = Tint::secondary;
    std::string title;
    std::string detail;
    bool isBusy = false;

    explicit SyncStatusPresentation(const LibrarySyncStatus& status);
    bool operator==(const SyncStatusPresentation&) const = default;
};

// Where this computer's cloud account comes from (the settings file, its
// path under the home folder as "~", and the tool that writes it), for the
// messages of features that need an account.
std::string cloudAccountSetupText();
// What becomes of the originals: they stay on this computer unless another
// computer asks for one (the user's own at once, a shared folder's
// participant once the user approves).
std::string originalsStayText();

// None: not asked yet. Values outside the known ones read "Unknown".
std::string accountStatusText(std::optional<platform::cloud::AccountStatus> status);
// The account line of a reading: its status and, when the reading failed, why
// (a refused cloud.json, an unreachable store) in the session's language where
// the reason is a fixed text. None: not asked yet.
std::string accountReadingText(const std::optional<AccountReading>& reading);

}  // namespace quillmarsh
