#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "app/sidebarsections/SharedContentTexts.hpp"
#include "app/sidebarsections/ReadOnlyShareAlert.hpp"
#include "app/sidebarsections/SidebarSectionsTexts.hpp"
#include "platform/L10n.hpp"

namespace quillmarsh {
namespace {

TEST(SharedContentTexts, TextsWithTheirInsertedValues) {
    platform::L10n::resetForTesting();
    platform::L10n::setLanguage("en");
    EXPECT_EQ(suiteAppBannerText("zelko", SuiteAppAvailability::available), "");
    EXPECT_EQ(suiteAppBannerText("nothing", SuiteAppAvailability::notInstalled), "");
    EXPECT_EQ(suiteAppBannerText("orvel", SuiteAppAvailability::notInstalled),
              "Orvel is not installed on this computer — its documents can be browsed here, not "
              "opened.");
    EXPECT_EQ(suiteAppBannerText("tamberly", SuiteAppAvailability::tooOld),
              "The copy of Tamberly on this computer is too old to open synced documents — its "
              "documents can be browsed here, not opened. Update Tamberly to open them.");

    EXPECT_EQ(suiteAppEmptyHint("zelko"), "Put photos online from Zelko to see them here");
    EXPECT_EQ(suiteAppEmptyHint("orvel"), "Put documents online from Orvel to see them here");
    EXPECT_EQ(suiteAppEmptyHint("nothing"), "");

    EXPECT_EQ(suiteNodeToolbarCountText(5), "5 documents");
    EXPECT_EQ(suiteNodeToolbarCountText(1), "1 document");  // the singular of one
    EXPECT_EQ(zelkoCollectionToolbarCountText(1, 1), "1 photo");
    EXPECT_EQ(sidebarRowCountText(0), "0");
    EXPECT_EQ(zelkoCollectionToolbarCountText(3, 10), "3 of 10 photos here");
    EXPECT_EQ(zelkoCollectionToolbarCountText(10, 10), "10 photos");
    EXPECT_EQ(zelkoCollectionEmptyStateTexts(0).title, "This collection is empty");
    EXPECT_EQ(zelkoCollectionEmptyStateTexts(0).detail, "");
    EXPECT_EQ(zelkoCollectionEmptyStateTexts(12).title, "12 photos — none downloaded yet");
    EXPECT_EQ(zelkoCollectionEmptyStateTexts(1).title, "1 photo — none downloaded yet");
    EXPECT_EQ(zelkoCollectionEmptyStateTexts(12).detail,
              "Previews appear here as they arrive from the cloud");

    // A header's or group row's count is looked up as "%lld", so a language
    // may write its numbers its own way.
    platform::L10n::addTexts("fa", {{"%lld", "[%lld]"}});
    platform::L10n::setLanguage("fa");
    EXPECT_EQ(sidebarRowCountText(12), "[12]");
    platform::L10n::resetForTesting();
}

TEST(SharedContentTexts, AppRowSubtitleFirstMatchWins) {
    platform::L10n::resetForTesting();
    platform::L10n::setLanguage("en");
    struct Case {
        std::int64_t count, bytes;
        std::optional<std::int64_t> libraries;
        const char* expected;
    };
    const Case cases[] = {
        {5, 2'500'000, 3, "3 libraries · 5 documents"},  // libraries: never a size
        {0, 0, 3, "3 libraries"},
        {0, 0, 0, "No libraries yet"},
        {0, 0, std::nullopt, "No documents yet"},
        {5, 0, std::nullopt, "5 documents"},
        {5, 2'500'000, std::nullopt, "5 documents · 2.5 MB"},
        {4, 1'000, 0, "4 documents · 1 KB"},  // Zelko without libraries reads as any app
        {1, 0, 1, "1 library · 1 document"},  // counts of one in the singular
        {1, 0, std::nullopt, "1 document"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(suiteAppRowSubtitle(c.count, c.bytes, c.libraries), c.expected)
            << c.count << " " << c.bytes;
    EXPECT_EQ(suiteAppRowTooltip("Orvel"),
              "Documents Orvel syncs through the cloud. Double-click one to open it in Orvel.");
    platform::L10n::resetForTesting();
}

// The empty state's symbol is its application's; the document bar names the
// selected document with its device, date and size, and its path as tooltip.
TEST(SharedContentTexts, EmptyStateSymbolAndDocumentBar) {
    EXPECT_EQ(suiteAppEmptySymbol("zelko"), "camera.aperture");
    EXPECT_EQ(suiteAppEmptySymbol("orvel"), "camera.filters");
    EXPECT_EQ(suiteAppEmptySymbol("nothing-by-this-key"), "doc");
    EXPECT_EQ(zelkoCollectionEmptySymbol, "rectangle.stack");

    const char* zone = std::getenv("TZ");
    const std::optional<std::string> savedZone =
        zone ? std::optional<std::string>(zone) : std::nullopt;
    setenv("TZ", "UTC", 1);
    platform::L10n::resetForTesting();
    platform::L10n::setLanguage("en_US");
    const platform::Date noon =
        platform::Date::fromUnixTime(1'767'614'700);  // 5 Jan 2026, 12:05 UTC
    const std::string when = "Jan 5, 2026, 12:05\u202fPM";
    SuiteCatalogEntry entry;
    entry.name = "Poster final.penw";
    entry.relativePath = "Posters/2026/Poster final.penw";
    entry.byteSize = 2'500'000;
    entry.modifiedAt = noon;
    entry.deviceName = "Studio";
    EXPECT_EQ(suiteDocumentBarTexts(entry),
              (SuiteDocumentBarTexts{"Poster final.penw", "Studio · " + when + " · 2.5 MB",
                                     "Posters/2026/Poster final.penw"}));
    entry.deviceName.clear();
    EXPECT_EQ(suiteDocumentBarTexts(entry).details, when + " · 2.5 MB");
    // The date follows the language's own abbreviated style.
    platform::L10n::setLanguage("it_IT");
    EXPECT_TRUE(suiteDocumentBarTexts(entry).details.starts_with("5 gen 2026, 12:05"))
        << suiteDocumentBarTexts(entry).details;
    platform::L10n::resetForTesting();
    if (savedZone)
        setenv("TZ", savedZone->c_str(), 1);
    else
        unsetenv("TZ");
}

// An Italian session reads the shared sections' empty states, rows and
// alerts from their own table.
TEST(SharedContentTexts, AnItalianSessionReadsTheSectionsInItalian) {
    platform::L10n::resetForTesting();
    SidebarSectionsTexts::registerTranslations();
    platform::L10n::setLanguage("it_IT");
    EXPECT_EQ(zelkoCollectionEmptyStateTexts(0).title, "Questa raccolta è vuota");
    EXPECT_EQ(zelkoCollectionEmptyStateTexts(3).title, "3 foto — nessuna ancora scaricata");
    EXPECT_EQ(zelkoCollectionEmptyStateTexts(1).title, "1 foto — non ancora scaricata");
    EXPECT_EQ(suiteAppEmptyHint("zelko"), "Metti online delle foto da Zelko per vederle qui");
    EXPECT_EQ(suiteAppRowSubtitle(1, 0, 1), "1 libreria · 1 documento");
    EXPECT_EQ(suiteAppRowSubtitle(2, 0, 2), "2 librerie · 2 documenti");
    EXPECT_EQ(zelkoCollectionToolbarCountText(1, 1), "1 foto");
    SharedFolderEntry shared;
    shared.ownerDisplayName = "Ada";
    const auto alert = previewAlert(shared, {});
    EXPECT_EQ(alert.title, "Condivisa con te da Ada — stai lavorando su un'anteprima");
    EXPECT_TRUE(alert.body.starts_with("Le foto di una cartella condivisa con te")) << alert.body;
    platform::L10n::resetForTesting();
}

}  // namespace
}  // namespace quillmarsh
