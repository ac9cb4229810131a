// What the preferences' cloud pane shows of library sync: the status's symbol,
// tint, title, detail and busy flag, and one line for the account. Pure.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/cloud/values/CloudError.hpp"
#include "platform/cloud/values/Identifiers.hpp"

namespace quillmarsh {

// Library sync's published state, as the pane reads it.
struct LibrarySyncStatus {
    enum class Kind { scanning, uploading, error, disabled, idle, paused };
    Kind kind = Kind::idle;
    std::string text;        // scanning: the folder's name; error: the error's text
    std::int64_t count = 0;  // uploading: photos left

    static LibrarySyncStatus scanning(std::string folder) { return {Kind::scanning, std::move(folder), 0}; }
    static LibrarySyncStatus uploading(std::int64_t left) { return {Kind::uploading, {}, left}; }
    static LibrarySyncStatus error(std::string text) { return {Kind::error, std::move(text), 0}; }
    static LibrarySyncStatus disabled() { return {Kind::disabled, {}, 0}; }
    static LibrarySyncStatus idle() { return {Kind::idle, {}, 0}; }
    static LibrarySyncStatus paused() { return {Kind::paused, {}, 0}; }
};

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

// None: not asked yet. Values outside the known ones read "Unknown".
std::string accountStatusText(std::optional<platform::cloud::AccountStatus> status);

// Asks the program's container for the account status.
using AccountStatusSource =
    std::function<platform::cloud::Result<platform::cloud::AccountStatus>()>;
AccountStatusSource standardAccountStatusSource();
// Asks off the main thread; `done` runs on the main queue. A failure reads as
// couldNotDetermine.
void fetchAccountStatus(std::function<void(platform::cloud::AccountStatus)> done,
                        AccountStatusSource source = standardAccountStatusSource());

}  // namespace quillmarsh
