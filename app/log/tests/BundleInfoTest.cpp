/*
 * Pins the main window title: the bare name for a release, the name and channel otherwise, with
 * the call without arguments following buildChannel().
 */
#include <gtest/gtest.h>

#include "app/log/BundleInfo.hpp"

namespace quillmarsh {
namespace {

TEST(BundleInfo, MainWindowTitleNamesTheChannelOnlyOutsideARelease) {
    const struct {
        std::string_view channel;
        std::string title;
    } cases[] = {
        {"release", "Quillmarsh"},
        {"dev", "Quillmarsh — dev"},
        {"beta", "Quillmarsh — beta"},
    };
    for (const auto& c : cases) EXPECT_EQ(mainWindowTitle(c.channel), c.title) << c.channel;
    EXPECT_EQ(mainWindowTitle(), mainWindowTitle(buildChannel()));
    EXPECT_EQ(mainWindowTitle().find("Developer ID"), std::string::npos);
}

}  // namespace
}  // namespace quillmarsh
