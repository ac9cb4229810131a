// An Italian user reads a query's explanation and the keyword export's
// summary in Italian.
#include <gtest/gtest.h>

#include "app/search/SearchKeywordExport.hpp"
#include "app/search/SearchQuery.hpp"
#include "app/search/SearchTexts.hpp"
#include "platform/L10n.hpp"

namespace quillmarsh {
namespace {

class SearchTextsTest : public ::testing::Test {
protected:
    void SetUp() override {
        SearchTexts::registerTranslations();
        platform::L10n::setLanguage("it_IT");
    }
    void TearDown() override { platform::L10n::resetForTesting(); }
};

TEST_F(SearchTextsTest, ExplanationsAndSummariesReadInItalian) {
    SearchQueryContext c;
    c.now = *platform::Date::parseISO8601("2026-02-10T10:00:00+01:00");
    c.timeZone = "Europe/Rome";
    c.locale = "it_IT";
    c.personNames = [] { return std::vector<std::string>{}; };
    c.equipmentNames = [] { return std::vector<std::string>{}; };
    c.lemma = [](std::string_view) { return std::string(); };
    const auto query = SearchQuery::parse("3 stelle verticale ieri sera mare", c);
    EXPECT_EQ(query.explanation,
              (std::vector<std::string>{"valutazione 3+", "verticale", "ieri",
                                        "momento del giorno: sera", "testo: mare"}));
    SearchKeywordExport::Plan plan;
    plan.keywordCount = 4;
    plan.notAnalyzed = 1;
    EXPECT_EQ(SearchKeywordExport::summary(plan),
              "0 foto · 4 parole chiave nuove · 1 non ancora analizzate");
}

}  // namespace
}  // namespace quillmarsh
