#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/sync/LibrarySyncStatus.hpp"
#include "app/sync/tests/SyncTestSupport.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

// Whatever the failure, even a container the settings do not name, the
// status could not be determined, and the failure says why.
TEST(LibrarySyncStatusTest, AccountStatusArrivesOnTheMainQueueAndAFailureSaysWhy) {
    using platform::cloud::AccountStatus;
    platform::testing::TestTimeScope time;
    using platform::cloud::CloudError;
    using platform::cloud::CloudErrorCode;
    std::vector<AccountReading> answers;
    const auto ask = [&](platform::cloud::Result<AccountStatus> result) {
        fetchAccountStatus([&](const AccountReading& reading) { answers.push_back(reading); },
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
    const auto undetermined = [](std::string problem) {
        return AccountReading{AccountStatus::couldNotDetermine, std::move(problem)};
    };
    const std::vector<AccountReading> expected{
        {AccountStatus::noAccount, ""},
        undetermined(
            std::string(platform::cloud::defaultDescription(CloudErrorCode::networkUnavailable))),
        undetermined("There is no cloud container at /x"),
        undetermined("cloud.json: not found — cloud sync off")};
    ASSERT_EQ(answers.size(), expected.size());
    for (const auto& reading : expected) EXPECT_EQ(std::ranges::count(answers, reading), 1);
}

// The reason names the settings file's path, which stays on its line.
TEST(LibrarySyncStatusTest, AContainerProblemStaysOnItsLine) {
    using platform::cloud::CloudError;
    using platform::cloud::CloudErrorCode;
    const auto log = synctest::capturedLog([] {
        logContainerProblem(CloudError::make(CloudErrorCode::badContainer,
                                             "/home/a\nb/cloud.json: refused for its mode"));
    });
    EXPECT_NE(log.find("☁️ Sync: account cloud non determinabile — /home/a\\nb/cloud.json: "
                       "refused for its mode\n"),
              std::string::npos)
        << log;
}

}  // namespace
}  // namespace quillmarsh
