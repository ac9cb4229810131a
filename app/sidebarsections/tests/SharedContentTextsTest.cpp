#include <gtest/gtest.h>

#include "app/sidebarsections/SharedContentTexts.hpp"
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
    EXPECT_EQ(zelkoCollectionToolbarCountText(3, 10), "3 of 10 photos here");
    EXPECT_EQ(zelkoCollectionToolbarCountText(10, 10), "10 photos");
    EXPECT_EQ(zelkoCollectionEmptyStateTexts(0).title, "This collection is empty");
    EXPECT_EQ(zelkoCollectionEmptyStateTexts(0).detail, "");
    EXPECT_EQ(zelkoCollectionEmptyStateTexts(12).title, "12 photos — none downloaded yet");
    EXPECT_EQ(zelkoCollectionEmptyStateTexts(12).detail, "Previews appear here as they arrive");
    platform::L10n::resetForTesting();
}

}  // namespace
}  // namespace quillmarsh
