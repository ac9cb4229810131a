// An Italian user reads a query's explanation and the keyword and people
// exports' texts in Italian.
#include <gtest/gtest.h>

#include "app/search/SearchIndexer.hpp"
#include "app/search/SearchKeywordExport.hpp"
#include "app/search/SearchPeopleExport.hpp"
#include "app/search/SearchQuery.hpp"
#include "app/search/SearchTexts.hpp"
#include "app/search/SearchVision.hpp"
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
    c.personNames = [] { return searchNameList({}); };
    c.equipmentNames = [] { return searchNameList({}); };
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
    SearchKeywordExport::WriteOutcome added;
    added.keywordsAdded = 1;
    added.photosChanged = 1;
    EXPECT_EQ(SearchKeywordExport::resultAlert(added, plan).message,
              "1 parola chiave aggiunta a 1 foto");
}

TEST_F(SearchTextsTest, AnEmptyResultWhileTheIndexIsBuiltSaysSoInItalian) {
    SearchIndexer::Progress p;
    p.isRunning = true;
    p.available = 800;
    p.done = 120;
    EXPECT_EQ(searchIndexBuildingNote(p),
              "L'indice di ricerca è ancora in costruzione: finora lette 120 foto su 800, altre "
              "potrebbero corrispondere più avanti.");
    p.done = 800;
    p.visionDone = 30;
    EXPECT_EQ(searchIndexBuildingNote(p),
              "L'indice di ricerca è ancora in costruzione: finora analizzate 30 foto su 800, "
              "altre potrebbero corrispondere più avanti.");
}

TEST_F(SearchTextsTest, WhereThePictureModelsCannotRunItIsSaidInItalian) {
    const auto missing = SearchVision::pictureModelsMissingText();
    EXPECT_TRUE(missing.starts_with("I modelli delle immagini non possono funzionare")) << missing;
    EXPECT_NE(missing.find("scripts/deps"), std::string::npos);
    const auto rotation = SearchVision::autoRotationModelsMissingText();
    EXPECT_TRUE(rotation.starts_with("La rotazione automatica è spenta")) << rotation;
    EXPECT_NE(rotation.find("scripts/deps"), std::string::npos);
    // Find Similar's alert, and a helper folder named where there is none.
    EXPECT_EQ(platform::L10n::text("Find Similar needs the picture models", ""),
              "Trova simili richiede i modelli delle immagini");
    constexpr const char* misnamed =
        "QUILLMARSH_MODEL_RUNNER names “%@”, which holds no model helper: set it to the absolute "
        "path of a tools/model-runner folder with its packages, or unset it, then restart "
        "Quillmarsh.";
    EXPECT_TRUE(platform::L10n::format(platform::L10n::text(misnamed, misnamed), "/opt/x")
                    .starts_with("QUILLMARSH_MODEL_RUNNER indica «/opt/x», dove non c'è"));
    // The count Settings ▸ Search shows in their place.
    constexpr const char* count = "%lld of %lld photos read for their text only.";
    EXPECT_EQ(platform::L10n::format(platform::L10n::text(count, count), 12, 20),
              "12 foto su 20 lette solo per il testo.");
}

TEST_F(SearchTextsTest, PeopleExportReadsInItalian) {
    SearchPeopleExport::Plan plan;
    plan.work.resize(2);
    plan.people = 3;
    plan.noNames = 1;
    EXPECT_EQ(SearchPeopleExport::planSummary(plan), "2 foto · 3 persone · 1 senza nome");

    SearchPeopleExport::Outcome written;
    written.regionsWritten = 3;
    written.photosChanged = 2;
    const auto result = SearchPeopleExport::resultAlert(written, plan);
    EXPECT_EQ(result.message, "3 persone scritte in 2 foto");
    EXPECT_EQ(result.informative,
              "Ora sono nei sidecar XMP, accanto alle foto, dove le leggono Lightroom, Bridge e "
              "Windows.\n1 foto hanno volti a cui nessuno ha ancora dato un nome e "
              "sono rimaste com'erano.");
    EXPECT_EQ(SearchPeopleExport::resultAlert({}, {}).message, "0 persone nuove");

    const auto confirmation = SearchPeopleExport::confirmation();
    EXPECT_EQ(confirmation.message, "Scrivere le persone riconosciute nei sidecar?");
    EXPECT_TRUE(confirmation.informative.starts_with("I rettangoli dei volti"));
    EXPECT_EQ(confirmation.confirmButton, "Scrivi le persone");
    EXPECT_EQ(confirmation.cancelButton, "Annulla");
    EXPECT_EQ(SearchPeopleExport::keywordsBoxTitle(),
              "Aggiungi i nomi anche come parole chiave (dc:subject)");

    // Each explanation of an empty plan, by which count covers every photo.
    struct Case {
        std::int64_t notAnalyzed, readOnly;
        const char* message;
        const char* informativeStart;
    };
    for (const auto& c : std::initializer_list<Case>{
             {2, 0, "Queste foto non sono ancora state analizzate", "Il riconoscimento dei volti"},
             {0, 2, "Queste foto sono in una cartella condivisa in sola lettura", "Chiedi"},
             {1, 1, "Qui nessuno ha ancora un nome", "Nel sidecar vengono scritte"},
         }) {
        SearchPeopleExport::Plan empty;
        empty.notAnalyzed = c.notAnalyzed;
        empty.readOnly = c.readOnly;
        const auto alert = SearchPeopleExport::emptyPlanAlert(empty, 2);
        EXPECT_EQ(alert.message, c.message);
        EXPECT_TRUE(alert.informative.starts_with(c.informativeStart)) << alert.informative;
    }
}

}  // namespace
}  // namespace quillmarsh
