#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/sync/LibrarySyncStatus.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

// Whatever the failure, even a container the settings do not name, the
// answer is only that the status could not be determined.
TEST(LibrarySyncStatusTest, AccountStatusArrivesOnTheMainQueueAndAFailureIsUndetermined) {
    using platform::cloud::AccountStatus;
    platform::testing::TestTimeScope time;
    using platform::cloud::CloudError;
    using platform::cloud::CloudErrorCode;
    std::vector<AccountStatus> answers;
    const auto ask = [&](platform::cloud::Result<AccountStatus> result) {
        fetchAccountStatus([&](AccountStatus status) { answers.push_back(status); },
                           [result] { return result; });
    };
    ask(AccountStatus::noAccount);
    ask(std::unexpected(CloudError::make(CloudErrorCode::networkUnavailable)));
    ask(std::unexpected(
        CloudError::make(CloudErrorCode::badContainer, "There is no cloud container at /x")));
    ask(std::unexpected(CloudError::make(CloudErrorCode::notAuthenticated,
                                         "cloud.json: not found — cloud sync off")));
    EXPECT_TRUE(answers.empty()) << "answered before the main queue ran";
    time.runUntilIdle();
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(std::ranges::count(answers, AccountStatus::noAccount), 1);
    EXPECT_EQ(std::ranges::count(answers, AccountStatus::couldNotDetermine), 3);
}

}  // namespace
}  // namespace quillmarsh
