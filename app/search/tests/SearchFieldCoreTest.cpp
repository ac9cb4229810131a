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
    platform::Subscription restore =
        platform::NotificationCenter::defaultCenter().observe<RestoreGridFocus>(
            [this](const RestoreGridFocus&) { ++restores; });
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
    auto observer = platform::NotificationCenter::defaultCenter().observe<FocusSearchField>(
        [&](const FocusSearchField& request) { received = request.text.value_or(""); });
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

// The grammar finds as many photos as the phrase's first word says ("5 ...")
// and leaves its other words free; the model answers with the query its
// table gives, found as many photos as its `minRating` says.
class GridSearchModelTest : public GridSearchCoreTest {
protected:
    GridSearchCore::Collaborators withModel() {
        auto c = fakes();
        c.search = [](const std::string& phrase) -> std::optional<SearchResultSet> {
            SearchResultSet set;
            set.query.rawText = phrase;
            if (phrase.find(' ') != std::string::npos) set.query.terms = {"free"};
            set.images.resize(static_cast<std::size_t>(phrase[0] - '0'));
            return set;
        };
        c.modelReady = [this] { return ready; };
        c.interpret = [this](const std::string& phrase,
                             std::function<void(std::optional<SearchQuery>)> done) {
            asked.push_back(phrase);
            if (holdAnswer) {
                held = [done, phrase, this] { done(answer(phrase)); };
                return;
            }
            done(answer(phrase));
        };
        c.prewarm = [this] { ++prewarms; };
        c.addLabelNames = [](SearchQuery& q) { q.terms.push_back("label"); };
        c.run = [](const SearchQuery& q) {
            SearchResultSet set;
            set.query = q;
            set.query.rawText = "model: " + q.rawText;
            set.images.resize(static_cast<std::size_t>(q.minRating.value_or(0)));
            return set;
        };
        c.refreshLabelNames = [this] { ++refreshes; };
        return c;
    }
    std::optional<SearchQuery> answer(const std::string& phrase) {
        if (phrase.ends_with("nothing")) return std::nullopt;
        SearchQuery q;
        q.rawText = phrase;
        q.minRating = phrase.ends_with("finds") ? 2 : 0;
        return q;
    }
    bool ready = true;
    bool holdAnswer = false;
    std::function<void()> held;
    Texts asked;
    int prewarms = 0;
    int refreshes = 0;
    GridSearchCore model{withModel()};
};

TEST_F(GridSearchModelTest, OnlyLongPhrasesWithFreeWordsAreOffered) {
    SearchQuery free;
    free.terms = {"x"};
    SearchQuery names;
    names.fileNameTerms = {"img_1"};
    // The engine left out the only free word, found in no photo.
    SearchQuery leftOut;
    leftOut.dateRange = SearchQuery::DateRange{};
    leftOut.ignoredWords = {"sunsets"};
    const SearchQuery nothingFree;
    struct Case {
        std::string text;
        const SearchQuery* grammar;
        bool ready;
        bool offered;
    };
    for (const auto& c : std::vector<Case>{
             {"two words", &free, true, false},
             {"  three  short\twords ", &free, true, true},
             {"cane\u00A0spiaggia\u3000sole", &free, true, true},  // no-break, ideographic
             {"three file words", &names, true, true},
             {"photos of sunsets 2024", &leftOut, true, true},
             {"all three conditions", &nothingFree, true, false},
             {"three words here", &free, false, false},
             {"a b " + std::string(396, 'c'), &free, true, true},
             {"a b " + std::string(397, 'c'), &free, true, false},
         }) {
        SCOPED_TRACE(c.text);
        ready = c.ready;
        EXPECT_EQ(model.offersToModel(c.text, *c.grammar), c.offered);
    }
}

TEST_F(GridSearchModelTest, TheModelReplacesTheGrammarOnlyWithImagesOrWhenTheGrammarFoundNone) {
    struct Case {
        const char* phrase;
        Texts shown;
        const char* log;
    };
    for (const auto& c : std::vector<Case>{
             {"5 beach photos finds",
              {"5 beach photos finds", "model: 5 beach photos finds"},
              "🔮 Search AI: «5 beach photos finds» → 2 righe, sostituisce la grammatica"},
             {"5 beach photos",
              {"5 beach photos"},
              "🔮 Search AI: «5 beach photos» → 0 righe, resta la grammatica (5)"},
             {"0 beach photos",
              {"0 beach photos", "model: 0 beach photos"},
              "🔮 Search AI: «0 beach photos» → 0 righe, sostituisce la grammatica"},
             {"0 beach nothing", {"0 beach nothing"}, nullptr},
             {"5 beach", {"5 beach"}, nullptr},  // two words: not asked
         }) {
        SCOPED_TRACE(c.phrase);
        shown.clear();
        lines.clear();
        model.runSearch(c.phrase);
        time.runUntilIdle();
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(lines, c.log ? Texts{c.log} : Texts{});
    }
    EXPECT_EQ(asked.size(), 4u);
}

// Whether the model is ready is asked once, when the grammar's answer is
// shown; the hand-off asks nothing again (interpreting checks for itself).
TEST_F(GridSearchModelTest, TheOfferIsDecidedOnceWhenTheGrammarsAnswerIsShown) {
    int checks = 0;
    auto c = withModel();
    c.modelReady = [&] { return checks++ == 0; };
    GridSearchCore once(c);
    once.runSearch("5 beach photos");
    time.runUntilIdle();
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(asked, Texts{"5 beach photos"});
}

TEST_F(GridSearchModelTest, ALateModelAnswerIsDroppedAndFocusPrewarms) {
    holdAnswer = true;
    model.runSearch("0 beach photos");
    time.runUntilIdle();
    ASSERT_TRUE(held);
    model.runSearch("");
    held();
    time.runUntilIdle();
    EXPECT_EQ(shown, (Texts{"0 beach photos", "(cleared)"}));
    EXPECT_EQ(lines,
              Texts{"🔮 Search AI: «0 beach photos» letta ma non consegnata, la barra è cambiata"});

    model.focusChanged(false);
    model.focusChanged(true);
    time.runUntilIdle();
    EXPECT_EQ(prewarms, 1);
    EXPECT_EQ(refreshes, 1);
    ready = false;
    model.focusChanged(true);
    time.runUntilIdle();
    EXPECT_EQ(prewarms, 1);
    EXPECT_EQ(refreshes, 2);
}

}  // namespace
}  // namespace quillmarsh
