// The error every publishing operation reports to its caller: the network or
// the service unavailable (with the delay the server asked for), no account,
// full storage, cancelled by the user, or any other failure carried as
// `underlying` and described by that failure's own text. Value type; any thread.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "app/publishing/PublishExportError.hpp"
#include "app/publishing/PublishServiceError.hpp"
#include "platform/cloud/values/CloudError.hpp"

namespace quillmarsh {

struct PublishError {
    enum class Kind { network, underlying, notSignedIn, quotaExceeded, cancelled };
    // A failure of anything else (a file, an export), by its description.
    struct Other {
        std::string description;
    };
    using Cause =
        std::variant<PublishServiceError, PublishExportError, platform::cloud::CloudError, Other>;

    Kind kind = Kind::underlying;
    std::optional<double> retryAfter;  // network: seconds the server asked to wait
    Cause cause = Other{};             // underlying

    static PublishError network(std::optional<double> retryAfter = std::nullopt) {
        return {Kind::network, retryAfter, Other{}};
    }
    static PublishError notSignedIn() { return {Kind::notSignedIn, std::nullopt, Other{}}; }
    static PublishError quotaExceeded() { return {Kind::quotaExceeded, std::nullopt, Other{}}; }
    static PublishError cancelled() { return {Kind::cancelled, std::nullopt, Other{}}; }
    static PublishError underlying(Cause cause) {
        return {Kind::underlying, std::nullopt, std::move(cause)};
    }
    static PublishError underlying(PublishServiceError::Kind service) {
        return underlying(PublishServiceError::of(service));
    }

    // The service's own error when `underlying` wraps one, else null.
    const PublishServiceError* serviceError() const {
        return kind == Kind::underlying ? std::get_if<PublishServiceError>(&cause) : nullptr;
    }

    // The localised text the user reads; for `underlying` the cause's own.
    std::string description() const;
};

}  // namespace quillmarsh
