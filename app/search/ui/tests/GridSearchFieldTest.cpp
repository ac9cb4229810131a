// The toolbar's search field only forwards: typed text searches after the
// pause, Escape clears and hands the keyboard back, a focus request with a
// text searches it at once.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QToolButton>

#include "app/search/SearchNotifications.hpp"
#include "app/search/ui/GridSearchField.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/Published.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

TEST(GridSearchFieldTest, KeysAndRequestsReachTheSearch) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    std::vector<std::string> searched;
    std::vector<std::string> shown;
    int cleared = 0;
    GridSearchCore::Collaborators c;
    c.search = [&](const std::string& phrase) -> std::optional<SearchResultSet> {
        searched.push_back(phrase);
        SearchResultSet set;
        set.query.rawText = phrase;
        set.query.explanation = {"text: " + phrase};
        return set;
    };
    // The folder manager's shown results, which others change too.
    platform::Published<std::optional<SearchResultSet>> showing;
    c.presenter.presentSearch = [&](SearchResultSet set) {
        shown.push_back(set.query.rawText);
        showing.set(std::move(set));
    };
    c.presenter.clearSearch = [&] {
        ++cleared;
        showing.set(std::nullopt);
    };
    c.presenter.observeShown = [&](auto callback) {
        return showing.subscribe(std::move(callback), {.deliverOnMain = true});
    };
    GridSearchField field(c, nullptr);
    // The small system font beside the regular one: 11 to 13 points.
    EXPECT_DOUBLE_EQ(field.field()->font().pointSizeF(),
                     QApplication::font().pointSizeF() * 11 / 13);
    int restores = 0;
    auto observer = platform::NotificationCenter::defaultCenter().observe<RestoreGridFocus>(
        [&](const RestoreGridFocus&) { ++restores; });

    for (const char* key : {"s", "e", "a"}) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, key);
        QApplication::sendEvent(field.field(), &press);
    }
    time.runUntilIdle();
    EXPECT_TRUE(searched.empty());
    time.advanceAndRun(0.25);
    EXPECT_EQ(searched, std::vector<std::string>{"sea"});
    EXPECT_EQ(shown, std::vector<std::string>{"sea"});
    EXPECT_EQ(field.toolTip().toStdString(), "Search (Ctrl+F) — understood: text: sea");
    // Opening a folder leaves the search; a model's reading replaces it.
    showing.set(std::nullopt);
    time.runUntilIdle();
    EXPECT_EQ(field.toolTip().left(17).toStdString(), "Search (Ctrl+F). ");
    SearchResultSet model;
    model.query.explanation = {"dog", "beach"};
    model.query.interpretedByModel = true;
    showing.set(model);
    time.runUntilIdle();
    EXPECT_EQ(field.toolTip().toStdString(),
              "Search (Ctrl+F) — the language model understood: dog · beach");
    showing.set(SearchResultSet{});  // understood nothing to tell
    time.runUntilIdle();
    EXPECT_EQ(field.toolTip().left(17).toStdString(), "Search (Ctrl+F). ");

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(field.field(), &escape);
    time.runUntilIdle();
    EXPECT_TRUE(field.field()->text().isEmpty());
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(restores, 1);
    EXPECT_EQ(field.toolTip().left(17).toStdString(), "Search (Ctrl+F). ");
}

TEST(GridSearchFieldTest, TheClearButtonClearsTheSearchAtOnce) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    int cleared = 0;
    GridSearchCore::Collaborators c;
    c.search = [](const std::string&) -> std::optional<SearchResultSet> {
        return SearchResultSet{};
    };
    c.presenter.clearSearch = [&] { ++cleared; };
    GridSearchField field(c, nullptr);
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, "a");
    QApplication::sendEvent(field.field(), &press);
    time.advanceAndRun(0.25);
    ASSERT_EQ(cleared, 0);
    auto* shown = field.field()->findChild<QAction*>("clearSearch");
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());
    auto* clear = field.field()->findChild<QToolButton*>();
    ASSERT_NE(clear, nullptr);
    clear->click();
    time.runUntilIdle();
    EXPECT_TRUE(field.field()->text().isEmpty());
    EXPECT_FALSE(shown->isVisible());
    EXPECT_EQ(cleared, 1);
    time.advanceAndRun(1.0);
    EXPECT_EQ(cleared, 1);
}

TEST(GridSearchFieldTest, AFocusRequestSearchesItsTextOnceAndOnlyInAShownWindow) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    std::vector<std::string> searched;
    int cleared = 0;
    GridSearchCore::Collaborators c;
    c.search = [&](const std::string& phrase) -> std::optional<SearchResultSet> {
        searched.push_back(phrase);
        return SearchResultSet{};
    };
    c.presenter.clearSearch = [&] { ++cleared; };
    GridSearchField field(c, nullptr);
    auto& center = platform::NotificationCenter::defaultCenter();

    center.post(FocusSearchField{"dog"});
    time.runUntilIdle();
    EXPECT_TRUE(field.field()->text().isEmpty());
    EXPECT_TRUE(searched.empty());

    field.show();
    center.post(FocusSearchField{"dog"});
    time.runUntilIdle();
    EXPECT_EQ(field.field()->text().toStdString(), "dog");
    EXPECT_EQ(field.field()->selectedText().toStdString(), "dog");
    EXPECT_EQ(searched, std::vector<std::string>{"dog"});

    center.post(FocusSearchField{""});
    time.runUntilIdle();
    EXPECT_TRUE(field.field()->text().isEmpty());
    EXPECT_EQ(cleared, 1);

    center.post(FocusSearchField{});
    time.advanceAndRun(1.0);
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(searched, std::vector<std::string>{"dog"});
}

}  // namespace
}  // namespace quillmarsh
