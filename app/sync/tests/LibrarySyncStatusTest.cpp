#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/sync/LibrarySyncStatus.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

TEST(LibrarySyncStatusTest, AccountStatusArrivesOnTheMainQueueAndAFailureIsUndetermined) {
    using platform::cloud::AccountStatus;
    platform::testing::TestTimeScope time;
    std::vector<AccountStatus> answers;
    fetchAccountStatus([&](AccountStatus status) { answers.push_back(status); },
                       [] { return platform::cloud::Result<AccountStatus>(AccountStatus::noAccount); });
    fetchAccountStatus([&](AccountStatus status) { answers.push_back(status); }, [] {
        return platform::cloud::Result<AccountStatus>(std::unexpected(
            platform::cloud::CloudError::make(platform::cloud::CloudErrorCode::networkUnavailable)));
    });
    time.runUntilIdle();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(std::ranges::count(answers, AccountStatus::noAccount), 1);
    EXPECT_EQ(std::ranges::count(answers, AccountStatus::couldNotDetermine), 1);
}

}  // namespace
}  // namespace quillmarsh
