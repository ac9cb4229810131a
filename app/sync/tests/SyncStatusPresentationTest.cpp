#include <gtest/gtest.h>

#include <algorithm>

#include "app/sync/SyncStatusPresentation.hpp"

namespace quillmarsh {
namespace {

TEST(SyncStatusPresentationTest, EachStatusReadsAsItsRow) {
    using Tint = SyncStatusPresentation::Tint;
    struct Case {
        LibrarySyncStatus status;
        const char* symbol;
        Tint tint;
        const char* title;
        const char* detailStart;
        bool busy;
    };
    const Case cases[] = {
        {LibrarySyncStatus::scanning("Trips"), "icloud", Tint::secondary, "Scanning Trips",
         "Comparing “Trips” with the local library database.", true},
        {LibrarySyncStatus::scanning(""), "icloud", Tint::secondary, "Scanning ", "Comparing “” ",
         true},
        {LibrarySyncStatus::uploading(199), "icloud.and.arrow.up", Tint::accent, "199 left",
         "199 photos to upload.", true},
        {LibrarySyncStatus::uploading(200), "icloud.and.arrow.up", Tint::accent, "200 left",
         "200 photos to upload. Large batches take a while", true},
        {LibrarySyncStatus::uploading(0), "icloud.and.arrow.up", Tint::accent, "0 left",
         "0 photos to upload.", true},
        {LibrarySyncStatus::uploading(1), "icloud.and.arrow.up", Tint::accent, "1 left",
         "1 photo to upload.", true},
        {LibrarySyncStatus::error("Disk full"), "exclamationmark.icloud", Tint::orange,
         "Sync error", "Disk full", false},
        {LibrarySyncStatus::disabled(), "icloud.slash", Tint::secondary, "Sync off",
         "Cloud sync is off.", false},
        {LibrarySyncStatus::idle(), "checkmark.icloud", Tint::green, "Synced",
         "Nothing left to upload.", false},
        {LibrarySyncStatus::paused(), "pause.circle", Tint::secondary, "Paused",
         "Uploads are paused.", false},
    };
    for (const auto& c : cases) {
        const SyncStatusPresentation shown(c.status);
        EXPECT_EQ(shown.symbol, c.symbol) << c.title;
        EXPECT_EQ(shown.tint, c.tint) << c.title;
        EXPECT_EQ(shown.title, c.title);
        EXPECT_TRUE(shown.detail.starts_with(c.detailStart)) << shown.detail;
        EXPECT_EQ(shown.isBusy, c.busy) << c.title;
    }
    EXPECT_EQ(SyncStatusPresentation(LibrarySyncStatus::uploading(199)).detail,
              "199 photos to upload.");
    EXPECT_EQ(SyncStatusPresentation(LibrarySyncStatus::disabled()).detail,
              "Cloud sync is off. Browsed folders stay on this computer; turn it on in Settings.");
}

TEST(SyncStatusPresentationTest, AccountText) {
    using platform::cloud::AccountStatus;
    EXPECT_EQ(accountStatusText(std::nullopt), "Checking…");
    EXPECT_EQ(accountStatusText(AccountStatus::couldNotDetermine), "Could not be determined");
    EXPECT_EQ(accountStatusText(AccountStatus::available), "Signed in");
    EXPECT_EQ(accountStatusText(AccountStatus::restricted),
              "Restricted (parental controls or a device profile)");
    // No sign-in exists: the text names the settings file and the tool that writes it.
    const std::string none = accountStatusText(AccountStatus::noAccount);
    EXPECT_TRUE(none.starts_with("Not signed in — ")) << none;
    EXPECT_TRUE(none.ends_with(cloudAccountSetupText())) << none;
    EXPECT_NE(cloudAccountSetupText().find("/Mossgardener/cloud.json, "), std::string::npos)
        << cloudAccountSetupText();
    EXPECT_NE(cloudAccountSetupText().find("\u201Ccloudctl user add --write-settings\u201D"),
              std::string::npos);
    EXPECT_EQ(none.find("sign in to"), std::string::npos) << none;
    EXPECT_TRUE(accountStatusText(AccountStatus::temporarilyUnavailable)
                    .starts_with("Temporarily unavailable — "));
    EXPECT_EQ(accountStatusText(static_cast<AccountStatus>(7)), "Unknown");
}

}  // namespace
}  // namespace quillmarsh
