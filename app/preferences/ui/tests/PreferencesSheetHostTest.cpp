/*
 * Checks how a ShowPreferences notification is answered: by a single sheet on the main window, by
 * the standalone window when another modal dialog is in the way, and with a title in the chosen
 * language. Both tests post through the default notification center and drain the test main loop
 * before they look at the result.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>

#include "app/preferences/PreferencesNotifications.hpp"
#include "app/preferences/PreferencesTexts.hpp"
#include "app/preferences/ui/PreferencesSheetHost.hpp"
#include "app/preferences/ui/SettingsWindow.hpp"
#include "platform/L10n.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

TEST(PreferencesSheetHostTest, ShowPreferencesPresentsOneSheetOrFallsBackToTheWindow) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    auto post = [&] {
        platform::NotificationCenter::defaultCenter().post(ShowPreferences{});
        time.runUntilIdle();
    };
    {
        // The inner scope destroys the main window before the last check, which expects that no
        // host is showing.
        QWidget main;
        auto* host = PreferencesSheetHost::install(&main);
        EXPECT_FALSE(preferencesHostShowing());
        main.show();
        EXPECT_TRUE(preferencesHostShowing());

        showSettingsWindow();
        ASSERT_TRUE(settingsWindow()->isVisible());
        post();
        QWidget* sheet = host->sheet();
        ASSERT_NE(sheet, nullptr);
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_FALSE(settingsWindow()->isVisible());  // the sheet replaces the window
        post();
        EXPECT_EQ(host->sheet(), sheet);  // already up: nothing changes

        sheet->close();
        // Declared after main, so it is destroyed first and main never deletes a child that lives
        // on the stack.
        QDialog other(&main);  // another sheet occupies the window
        other.setWindowModality(Qt::WindowModal);
        other.show();
        post();
        EXPECT_TRUE(settingsWindow()->isVisible());
        // The settings window outlives this test, so it is hidden again for whatever runs next.
        settingsWindow()->close();
    }
    EXPECT_FALSE(preferencesHostShowing());  // the window is gone
}

TEST(PreferencesSheetHostTest, TheSheetIsTitledInTheSessionsLanguage) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    // Language and texts are shared by the whole process, so the test starts from a reset state
    // and resets again at its end.
    platform::L10n::resetForTesting();
    PreferencesTexts::registerTranslations();
    platform::L10n::setLanguage("it_IT");
    {
        QWidget main;
        auto* host = PreferencesSheetHost::install(&main);
        main.show();
        platform::NotificationCenter::defaultCenter().post(ShowPreferences{});
        time.runUntilIdle();
        ASSERT_NE(host->sheet(), nullptr);
        EXPECT_EQ(host->sheet()->windowTitle().toStdString(), "Impostazioni");
        host->sheet()->close();
    }
    platform::L10n::resetForTesting();
}

}  // namespace
}  // namespace quillmarsh
