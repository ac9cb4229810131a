#include <gtest/gtest.h>

#include <QApplication>

#include "app/feedback/FeedbackDefaults.hpp"
#include "app/feedback/ui/PNWEFeedbackChatButton.hpp"
#include "app/feedback/ui/PNWEFeedbackPaletteController.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/qt/QtTestApplication.hpp"

namespace quillmarsh {
namespace {

TEST(PNWEFeedbackPaletteControllerTest, ShowToggleAndRestoreFollowTheVisibilityKey) {
    platform::qt::ensureTestApplication();
    auto& defaults = platform::UserDefaults::standard();
    const std::string key = FeedbackDefaults::paletteVisible.key();
    auto& palette = PNWEFeedbackPaletteController::shared();

    defaults.set(key, false);
    palette.restoreIfVisible();
    EXPECT_FALSE(palette.isVisible());

    PNWEFeedbackChatButton button(true);
    EXPECT_EQ(button.toolTip(), "Send Feedback (drag to move)");
    button.click();  // toggles: shows
    EXPECT_TRUE(palette.isVisible());
    EXPECT_TRUE(defaults.boolForKey(key));
    EXPECT_EQ(palette.ensurePanel()->windowTitle(), "Feedback");

    palette.toggle();
    EXPECT_FALSE(palette.isVisible());
    EXPECT_FALSE(defaults.boolForKey(key));

    defaults.set(key, true);
    palette.restoreIfVisible();
    EXPECT_TRUE(palette.isVisible());
    palette.ensurePanel()->close();  // the close button hides it and writes false
    EXPECT_FALSE(palette.isVisible());
    EXPECT_FALSE(defaults.boolForKey(key));
}

}  // namespace
}  // namespace quillmarsh
