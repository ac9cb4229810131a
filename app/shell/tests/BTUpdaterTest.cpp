/*
 * Checks with a recording presenter that an update check shows one message, and that no more reach
 * it once it is taken away.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell/BTUpdater.hpp"

namespace quillmarsh {
namespace {

TEST(BTUpdater, CheckForUpdatesSaysTheProgramIsBuiltFromItsSource) {
    std::vector<std::string> shown;
    BTUpdater::shared().setPresenter(
        [&](const std::string&, const std::string& message) { shown.push_back(message); });
    BTUpdater::shared().checkForUpdates();
    // The updater is shared and the presenter refers to a local vector, so it is cleared before
    // the test returns.
    BTUpdater::shared().setPresenter({});
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown.front().find("built from its source code"), std::string::npos);
    EXPECT_EQ(shown.front().find("packages"), std::string::npos);
    BTUpdater::shared().checkForUpdates();  // no presenter: only logged
    EXPECT_EQ(shown.size(), 1u);
}

}  // namespace
}  // namespace quillmarsh
