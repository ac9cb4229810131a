#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <memory>
#include <string>
#include <vector>

#include "app/folders/FolderManager.hpp"
#include "app/folders/FolderSearchPresenter.hpp"
#include "app/folders/tests/TestFolderManager.hpp"
#include "app/search/SearchNotifications.hpp"
#include "app/search/ui/GridSearchField.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

TEST(GridSearchField, ReturnSearchesEscapeClearsAndFocusRequestsFillTheField) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    platform::UserDefaults defaults(platform::testing::makeScratchFolder("search-field") /
                                    "defaults.json");
    platform::NotificationCenter center;
    auto folders = testing::makeTestFolderManager(defaults, center);
    int restores = 0;
    auto restoreObserver = platform::NotificationCenter::defaultCenter().addObserver(
        restoreGridFocusNotification, [&](const platform::Notification&) { ++restores; });
    {
        GridSearchField search(folderSearchPresenter(*folders));
        search.show();
        SearchFieldView* field = search.field();
        EXPECT_EQ(field->placeholderText(), "Search");
        EXPECT_EQ(search.width(), GridSearchField::idleWidth);

        auto press = [&](int key) {
            QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(field, &event);
            time.runUntilIdle();
        };
        field->setText("  dog ");
        press(Qt::Key_Return);
        ASSERT_TRUE(folders->searchResults.get());
        EXPECT_EQ(folders->searchResults.get()->query.rawText, "dog");

        // Only the newest of two phrases in flight is shown.
        search.runSearch("cat");
        search.runSearch("beach");
        time.runUntilIdle();
        EXPECT_EQ(folders->searchResults.get()->query.rawText, "beach");

        press(Qt::Key_Escape);
        EXPECT_TRUE(field->text().isEmpty());
        EXPECT_FALSE(folders->searchResults.get());
        EXPECT_EQ(restores, 1);

        platform::NotificationCenter::defaultCenter().post(
            focusSearchFieldNotification,
            platform::ValueMap{{"text", platform::Value(std::string("red"))}});
        time.runUntilIdle();
        EXPECT_EQ(field->text(), "red");
        ASSERT_TRUE(folders->searchResults.get());
        EXPECT_EQ(folders->searchResults.get()->query.rawText, "red");
    }
    time.runUntilIdle();
    folders.reset();
}

}  // namespace
}  // namespace quillmarsh
