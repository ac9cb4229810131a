// The error every cloud call answers with: the service's numbered code, a
// fixed English description per case, an optional retry delay, the server's
// and the client's record of a conflict, per-item errors in request order and
// ordered user-info pairs. Value type; any thread.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/cloud/values/Identifiers.hpp"

namespace platform::cloud {

class Record;

enum class CloudErrorCode {
    internalError = 1,
    partialFailure = 2,
    networkUnavailable = 3,
    networkFailure = 4,
    badContainer = 5,
    serviceUnavailable = 6,
    requestRateLimited = 7,
    notAuthenticated = 9,
    permissionFailure = 10,
    unknownItem = 11,
    invalidArguments = 12,
    serverRecordChanged = 14,
    serverRejectedRequest = 15,
    assetFileNotFound = 16,
    operationCancelled = 20,
    changeTokenExpired = 21,
    batchRequestFailed = 22,
    zoneBusy = 23,
    quotaExceeded = 25,
    zoneNotFound = 26,
    limitExceeded = 27,
    userDeletedZone = 28,
    alreadyShared = 30,
    participantMayNeedVerification = 33,
};

struct CloudError;

// The item a per-item error belongs to.
using CloudErrorItem = std::variant<RecordID, RecordZoneID>;

struct PartialError;

struct CloudError {
    CloudErrorCode code = CloudErrorCode::internalError;
    std::string description;
    std::optional<double> retryAfterSeconds;
    std::shared_ptr<const Record> serverRecord;
    std::shared_ptr<const Record> clientRecord;
    std::vector<PartialError> partialErrors;
    std::vector<std::pair<std::string, std::string>> userInfo;

    // The pairs as "key=value" joined by "; ".
    std::string userInfoText() const;
    int number() const { return static_cast<int>(code); }

    // The code with its fixed description.
    static CloudError make(CloudErrorCode code);
    // The code with the given description (the texts of schema refusals).
    static CloudError make(CloudErrorCode code, std::string description);
    // 2 holding these item errors.
    static CloudError partial(std::vector<PartialError> items);
};

struct PartialError {
    CloudErrorItem item;
    CloudError error;
};

// The fixed English text of each code.
std::string_view defaultDescription(CloudErrorCode code);

template <class T>
using Result = std::expected<T, CloudError>;

inline std::unexpected<CloudError> fail(CloudErrorCode code) {
    return std::unexpected(CloudError::make(code));
}
inline std::unexpected<CloudError> fail(CloudErrorCode code, std::string description) {
    return std::unexpected(CloudError::make(code, std::move(description)));
}

}  // namespace platform::cloud
