// A fault injector's rule in one call, for the document sync's cloud tests.
#pragma once

#include <optional>
#include <string>

#include "platform/cloud/testing/FaultInjectingTransport.hpp"

namespace suitesyncdocuments::testing {

// Fires on the nth matching call for `count` calls (0: every one from the nth).
inline platform::cloud::testing::FaultRule faultRule(
    platform::cloud::testing::CallKind kind, platform::cloud::testing::FaultAction::Kind action,
    std::optional<std::string> recordNamePrefix = std::nullopt, std::size_t nth = 1,
    std::size_t count = 1) {
    platform::cloud::testing::FaultRule rule;
    rule.kind = kind;
    rule.recordNamePrefix = std::move(recordNamePrefix);
    rule.nth = nth;
    rule.count = count;
    rule.action = platform::cloud::testing::FaultAction(action);
    return rule;
}

}  // namespace suitesyncdocuments::testing
