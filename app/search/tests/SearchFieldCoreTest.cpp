#include <gtest/gtest.h>

#include "app/search/SearchFieldCore.hpp"
#include "app/search/SearchNotifications.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

using Texts = std::vector<std::string>;

class SearchFieldCoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        field.onDebouncedChange = [this](const std::string& text) { handed.push_back(text); };
        field.onFocusChange = [this](bool focused) { focus.push_back(focused); };
    }
    platform::testing::TestTimeScope time;
    SearchFieldCore field;
    Texts handed;
    std::vector<bool> focus;
    int restores = 0;
    platform::Subscription restore = platform::NotificationCenter::defaultCenter().addObserver(
        restoreGridFocusNotification, [this](const platform::Notification&) { ++restores; });
};

TEST_F(SearchFieldCoreTest, TypingSearchesOnceAQuarterSecondAfterTheLastChange) {
    field.textChanged("b");
    time.advanceAndRun(0.2);
    field.textChanged("be");
    time.advanceAndRun(0.2);
    field.textChanged("bea");
    time.advanceAndRun(0.24);
    EXPECT_TRUE(handed.empty());
    time.advanceAndRun(0.01);
    EXPECT_EQ(handed, Texts{"bea"});
    time.advanceAndRun(1);
    EXPECT_EQ(handed, Texts{"bea"});
}

TEST_F(SearchFieldCoreTest, ReturnEscapeAndFocusRequestsSearchAtOnceAndCancelThePause) {
    field.textChanged("sea");
    field.submitted("sea");
    EXPECT_EQ(handed, Texts{"sea"});
    field.textChanged("sun");
    field.focusRequested(std::nullopt);  // focus only
    field.focusRequested(std::string("mare"));
    EXPECT_EQ(handed, (Texts{"sea", "mare"}));
    field.textChanged("x");
    field.cancelSearch();
    field.cancelSearch();  // on an empty field too
    EXPECT_EQ(handed, (Texts{"sea", "mare", "", ""}));
    EXPECT_EQ(focus, (std::vector<bool>{false, false}));
    time.advanceAndRun(1);
    EXPECT_EQ(restores, 2);
    EXPECT_EQ(handed.size(), 4u);
    field.textChanged("late");
    field.tearDown();
    time.advanceAndRun(1);
    EXPECT_EQ(handed.size(), 4u);
}

TEST_F(SearchFieldCoreTest, ARequestCarriesItsText) {
    std::optional<std::string> received;
    auto observer = platform::NotificationCenter::defaultCenter().addObserver(
        focusSearchFieldNotification, [&](const platform::Notification& note) {
            received = note.userInfo->at("text").string().value_or("");
        });
    SearchFieldCore::requestFocus("gatto");
    time.runUntilIdle();
    EXPECT_EQ(received, "gatto");
}

class GridSearchCoreTest : public ::testing::Test {
protected:
    GridSearchCore::Collaborators fakes() {
        GridSearchCore::Collaborators c;
        c.search = [](const std::string& phrase) -> std::optional<SearchResultSet> {
            if (phrase == "the") return std::nullopt;
            SearchResultSet set;
            set.query.rawText = phrase;
            return set;
        };
        c.presenter.presentSearch = [this](SearchResultSet set) {
            shown.push_back(set.query.rawText);
        };
        c.presenter.clearSearch = [this] { shown.push_back("(cleared)"); };
        c.log = [this](std::string line) { lines.push_back(std::move(line)); };
        return c;
    }
    platform::testing::TestTimeScope time;
    Texts shown;
    Texts lines;
    GridSearchCore grid{fakes()};
};

TEST_F(GridSearchCoreTest, OnlyTheNewestPhrasesAnswerIsShown) {
    grid.runSearch("  beach ");
    grid.runSearch("beach dog");
    time.runUntilIdle();
    EXPECT_EQ(shown, Texts{"beach dog"});
    EXPECT_EQ(lines, Texts{"🔎 search: «beach» scartata, nel frattempo è stato scritto altro"});
    // Blanks clear at once, and the answer still under way is dropped.
    grid.runSearch("cat");
    grid.runSearch(" \t");
    time.runUntilIdle();
    EXPECT_EQ(shown, (Texts{"beach dog", "(cleared)"}));
    EXPECT_EQ(lines.size(), 2u);
    grid.runSearch("the");  // an empty query
    time.runUntilIdle();
    EXPECT_EQ(shown.back(), "(cleared)");
    EXPECT_EQ(shown.size(), 3u);
}

TEST_F(GridSearchCoreTest, TooltipTellsWhatWasUnderstood) {
    EXPECT_EQ(GridSearchCore::helpText(std::nullopt).substr(0, 22), "Search (Ctrl+F). Try: ");
    SearchResultSet set;
    EXPECT_EQ(GridSearchCore::helpText(set).substr(0, 22), "Search (Ctrl+F). Try: ");
    set.query.explanation = {"rating 3+", "label Red"};
    EXPECT_EQ(GridSearchCore::helpText(set), "Search (Ctrl+F) — understood: rating 3+ · label Red");
    set.query.interpretedByModel = true;
    EXPECT_EQ(GridSearchCore::helpText(set),
              "Search (Ctrl+F) — the language model understood: rating 3+ · label Red");
}

}  // namespace
}  // namespace quillmarsh
