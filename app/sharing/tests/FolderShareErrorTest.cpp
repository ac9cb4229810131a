#include <gtest/gtest.h>

#include "app/sharing/FolderShareError.hpp"
#include "platform/L10n.hpp"

namespace {

using quillmarsh::FolderShareError;

TEST(FolderShareErrorTest, NamesAreArgumentsAndNeverTemplates) {
    platform::L10n::resetForTesting();
    platform::L10n::setLanguage("en");
    EXPECT_EQ(FolderShareError::notEnrolled("100% %@ trip").description(),
              "“100% %@ trip” hasn't been synced to the cloud yet. Open it once with sync on, then "
              "try again.");
    EXPECT_EQ(FolderShareError::notOurs("Rome", true).description(),
              "“Rome” lives on another of your computers. Share it from that computer, where the "
              "photos are.");
    EXPECT_EQ(FolderShareError::notOurs("Rome", false).description(),
              "“Rome” was shared with you by someone else. Only the owner can share it.");
    EXPECT_EQ(FolderShareError::migrationFailed("timed out").description(),
              "The folder couldn't be moved to its shared zone (timed out). Nothing was lost — it "
              "is still in your personal library.");
    EXPECT_EQ(FolderShareError::of(FolderShareError::Kind::alreadyShared).description(),
              "This folder is already shared.");
    EXPECT_EQ(FolderShareError::of(FolderShareError::Kind::syncUnavailable).description(),
              "Cloud library sync is off, so there is nothing to share yet.");
    platform::L10n::resetForTesting();
}

TEST(FolderShareErrorTest, ATranslationIsUsedAndAMissingOneFallsBackToEnglish) {
    platform::L10n::resetForTesting();
    platform::L10n::registerTable("it", {{"share.error.insideShare", "Già dentro “%@”."}});
    platform::L10n::setLanguage("it");
    EXPECT_EQ(FolderShareError::insideExistingShare("Trip").description(), "Già dentro “Trip”.");
    EXPECT_EQ(FolderShareError::of(FolderShareError::Kind::notShared).description(),
              "This folder isn't shared.");
    platform::L10n::resetForTesting();
}

}  // namespace
