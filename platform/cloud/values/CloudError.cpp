/*
 * Builds CloudError values and the texts that go with them. The one-argument make looks up the
 * fixed text and hands it to the two-argument make, the one place here that sets retry delays;
 * partial takes the same path and then attaches its item errors. The header's fail helpers end in
 * make too, so a busy zone made through them carries its delay.
 */
#include "platform/cloud/values/CloudError.hpp"

namespace platform::cloud {

std::string_view defaultDescription(CloudErrorCode code) {
    // There is no default label, so a compiler that warns of unhandled enumerators points at a
    // code added without a text.
    switch (code) {
        case CloudErrorCode::internalError:
            return "Internal error";
        case CloudErrorCode::partialFailure:
            return "Some items failed";
        case CloudErrorCode::networkUnavailable:
            return "Cannot connect to the cloud server";
        case CloudErrorCode::networkFailure:
            return "The connection was lost during the request";
        case CloudErrorCode::badContainer:
            return "Unknown container";
        case CloudErrorCode::serviceUnavailable:
            return "The cloud server is unavailable";
        case CloudErrorCode::requestRateLimited:
            return "Too many requests";
        case CloudErrorCode::notAuthenticated:
            return "Not signed in to this account";
        case CloudErrorCode::permissionFailure:
            return "Permission denied";
        case CloudErrorCode::unknownItem:
            return "Record not found";
        case CloudErrorCode::invalidArguments:
            return "Invalid arguments";
        case CloudErrorCode::serverRecordChanged:
            return "The record was changed on the server";
        case CloudErrorCode::serverRejectedRequest:
            return "Unknown server schema version";
        case CloudErrorCode::assetFileNotFound:
            return "Asset file not found";
        case CloudErrorCode::operationCancelled:
            return "Operation cancelled";
        case CloudErrorCode::changeTokenExpired:
            return "Change token expired";
        case CloudErrorCode::batchRequestFailed:
            return "Another item of the request failed";
        case CloudErrorCode::zoneBusy:
            return "The zone is busy";
        case CloudErrorCode::quotaExceeded:
            return "Quota exceeded";
        case CloudErrorCode::zoneNotFound:
            return "Zone not found";
        case CloudErrorCode::limitExceeded:
            return "Request or record too large";
        case CloudErrorCode::userDeletedZone:
            return "The zone was purged";
        case CloudErrorCode::alreadyShared:
            return "Already shared";
        case CloudErrorCode::participantMayNeedVerification:
            return "The participant may need verification";
    }
    // Reached only by a number cast to the enum that names no case, such as 8.
    return "Internal error";
}

// Pairs keep their stored order: (a, 1) and (b, 2) give "a=1; b=2", and no pairs give an empty
// text. Keys and values are not escaped, so the result is for reading, not for parsing back.
std::string CloudError::userInfoText() const {
    std::string text;
    for (const auto& [key, value] : userInfo) {
        // Each pair writes at least its '=', so an empty text can only mean the first pair.
        if (!text.empty()) text += "; ";
        text += key;
        text += '=';
        text += value;
    }
    return text;
}

CloudError CloudError::make(CloudErrorCode code) {
    return make(code, std::string(defaultDescription(code)));
}

CloudError CloudError::make(CloudErrorCode code, std::string description) {
    CloudError error;
    error.code = code;
    error.description = std::move(description);
    // In seconds. Every other code, requestRateLimited included, leaves the delay unset, so
    // callers must handle its absence.
    if (code == CloudErrorCode::zoneBusy) error.retryAfterSeconds = 1;
    if (code == CloudErrorCode::serviceUnavailable) error.retryAfterSeconds = 5;
    return error;
}

// The items keep the order given; an empty list still yields partialFailure.
CloudError CloudError::partial(std::vector<PartialError> items) {
    CloudError error = make(CloudErrorCode::partialFailure);
    error.partialErrors = std::move(items);
    return error;
}

}  // namespace platform::cloud
