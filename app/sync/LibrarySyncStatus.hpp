// What library sync is doing, in one word and one value, as the library sync
// manager publishes it; and the account status of the program's container,
// asked off the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/cloud/values/CloudError.hpp"
#include "platform/cloud/values/Identifiers.hpp"

namespace quillmarsh {

struct LibrarySyncStatus {
    enum class Kind { scanning, uploading, error, disabled, idle, paused };
    Kind kind = Kind::idle;
    std::string text;        // scanning: the folder's name; error: the error's text
    std::int64_t count = 0;  // uploading: records queued

    static LibrarySyncStatus scanning(std::string folder) { return {Kind::scanning, std::move(folder), 0}; }
    static LibrarySyncStatus uploading(std::int64_t left) { return {Kind::uploading, {}, left}; }
    static LibrarySyncStatus error(std::string text) { return {Kind::error, std::move(text), 0}; }
    static LibrarySyncStatus disabled() { return {Kind::disabled, {}, 0}; }
    static LibrarySyncStatus idle() { return {Kind::idle, {}, 0}; }
    static LibrarySyncStatus paused() { return {Kind::paused, {}, 0}; }
    bool operator==(const LibrarySyncStatus&) const = default;
};

// Asks the program's container for the account status (blocking); a
// container that cannot be opened (cloud.json refused, no store) is logged
// with its reason.
using AccountStatusSource =
    std::function<platform::cloud::Result<platform::cloud::AccountStatus>()>;
AccountStatusSource standardAccountStatusSource();
// Logs why the program's container could not be opened, once until the
// reason changes. Any thread.
void logContainerProblem(const platform::cloud::CloudError& error);

// One reading of the account: a failure reads as couldNotDetermine, with
// its description as the problem (empty when the status was read).
struct AccountReading {
    platform::cloud::AccountStatus status = platform::cloud::AccountStatus::couldNotDetermine;
    std::string problem;
    bool operator==(const AccountReading&) const = default;
};
// Asks off the main thread; `done` runs on the main queue.
void fetchAccountStatus(std::function<void(AccountReading)> done,
                        AccountStatusSource source = standardAccountStatusSource());

}  // namespace quillmarsh
