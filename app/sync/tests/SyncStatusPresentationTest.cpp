/*
 * Checks the texts, symbols and tints shown for sync and account status. Sync statuses and account
 * states go straight into the presentation code and the result is compared with fixed strings. For
 * refused settings, a real file is written to a scratch folder, loaded, and its error carried into
 * the account line in English and Italian. The language is process-wide state, so the test that
 * changes it resets it at the end; the others expect English without choosing it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/sync/SyncStatusPresentation.hpp"
#include "app/sync/SyncTexts.hpp"
#include "platform/L10n.hpp"
#include "platform/cloud/CloudSettings.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace quillmarsh {
namespace {

TEST(SyncStatusPresentationTest, EachStatusReadsAsItsRow) {
    using Tint = SyncStatusPresentation::Tint;
    struct Case {
        LibrarySyncStatus status;
        const char* symbol;
        Tint tint;
        const char* title;
        // Only the start of the detail is compared, so a row can leave out a long ending.
        const char* detailStart;
        bool busy;
    };
    // The upload rows sit on the edges of the wording: 1 takes the singular "photo", 0 takes the
    // plural, and 200 is the first count here with the large batch note. An empty folder name is
    // still put into the text, leaving "Scanning " with its trailing space and a pair of empty
    // quotes.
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
    // The prefix check above would also pass if 199 carried the large batch note. Comparing the
    // whole string proves that it ends after the first sentence.
    EXPECT_EQ(SyncStatusPresentation(LibrarySyncStatus::uploading(199)).detail,
              "199 photos to upload.");
    EXPECT_EQ(SyncStatusPresentation(LibrarySyncStatus::disabled()).detail,
              "Cloud sync is off. Browsed folders stay on this computer; turn it on in Settings.");
}

TEST(SyncStatusPresentationTest, AccountText) {
    using platform::cloud::AccountStatus;
    // An empty optional means that no status has been obtained yet, which reads differently from a
    // status that could not be determined.
    EXPECT_EQ(accountStatusText(std::nullopt), "Checking…");
    EXPECT_EQ(accountStatusText(AccountStatus::couldNotDetermine), "Could not be determined");
    EXPECT_EQ(accountStatusText(AccountStatus::available), "Signed in");
    EXPECT_EQ(accountStatusText(AccountStatus::restricted),
              "Restricted (parental controls or a device profile)");
    // No sign-in exists: the text names the settings file and the tool that writes it.
    const std::string none = accountStatusText(AccountStatus::noAccount);
    EXPECT_TRUE(none.starts_with("Not signed in — ")) << none;
    EXPECT_TRUE(none.ends_with(cloudAccountSetupText())) << none;
    // Only the tail of the path is searched for, so the folders in front of it may differ between
    // machines.
    EXPECT_NE(cloudAccountSetupText().find("/Mossgardener/cloud.json, "), std::string::npos)
        << cloudAccountSetupText();
    EXPECT_NE(cloudAccountSetupText().find("\u201Ccloudctl user add --write-settings\u201D"),
              std::string::npos);
    EXPECT_EQ(none.find("sign in to"), std::string::npos) << none;
    EXPECT_TRUE(accountStatusText(AccountStatus::temporarilyUnavailable)
                    .starts_with("Temporarily unavailable — "));
    // A number outside the statuses tested above must still give a readable text.
    EXPECT_EQ(accountStatusText(static_cast<AccountStatus>(7)), "Unknown");
}

// The account line gives why the settings file was refused, in Italian in an
// Italian session, for each refusal the settings reader makes.
TEST(SyncStatusPresentationTest, TheAccountLineSaysWhyTheSettingsFileWasRefused) {
    using platform::cloud::AccountStatus;
    namespace fs = std::filesystem;
    const fs::path folder = platform::testing::makeScratchFolder("accountreason");
    const fs::path file = folder / "cloud.json";
    // Each row describes what stands at the settings path and the reason expected in both
    // languages. Most rows use 0600 so that the content decides the refusal. The 0644 row names no
    // backend either, yet the permissions are the reason expected, so that check has to come
    // before the content is judged.
    const struct {
        const char* settings;  // none: no file; "": a folder in its place
        mode_t mode;
        const char* english;
        const char* italian;
    } cases[] = {
        {nullptr, 0600, "not found \u2014 cloud sync off",
         "non trovato \u2014 sincronizzazione cloud spenta"},
        {R"({"version":1})", 0644, "permissions too open \u2014 cloud sync off",
         "permessi troppo aperti \u2014 sincronizzazione cloud spenta"},
        {"", 0700, "cannot be read \u2014 cloud sync off",
         "non si può leggere \u2014 sincronizzazione cloud spenta"},
        {R"({"version":2})", 0600, "not a settings file of this version \u2014 cloud sync off",
         "non è un file di impostazioni di questa versione \u2014 sincronizzazione cloud spenta"},
        {R"({"version":1,"backend":"sqlite","sqlite":{"container":"/c"}})", 0600,
         "the sqlite entry needs container and user", "la voce sqlite richiede container e user"},
        {R"({"version":1,"backend":"postgresql","postgresql":{"user":"u"}})", 0600,
         "the postgresql entry needs dbname and user", "la voce postgresql richiede dbname e user"},
        {R"({"version":1,"backend":"postgresql","postgresql":{"host":"db.example.org","dbname":"d","user":"u"}})",
         0600, "a server on another host needs sslmode verify-full",
         "un server su un altro host richiede sslmode verify-full"},
        {R"({"version":1,"backend":"ftp"})", 0600, "unknown backend \u2014 cloud sync off",
         "backend sconosciuto \u2014 sincronizzazione cloud spenta"},
        {R"({"version":1,"backend":"sqlite","sqlite":{"container":"/c","user":"u"},"shareBaseURL":"ftp://x"})",
         0600, "shareBaseURL must be a quillmarsh-cloud: or https: address",
         "shareBaseURL deve essere un indirizzo quillmarsh-cloud: o https:"},
    };
    // The Italian texts must be registered before the loop asks for them; the reset first drops
    // any language chosen earlier.
    platform::L10n::resetForTesting();
    SyncTexts::registerTranslations();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.english);
        // The previous row may have left a file or a folder here. A leftover folder would stop the
        // next row's file from being opened, and a leftover file would spoil the row that needs
        // none.
        fs::remove_all(file);
        if (c.settings && !*c.settings) fs::create_directory(file);
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the file is loaded.
        if (c.settings && *c.settings) std::ofstream(file) << c.settings;
        // The mode is set explicitly because the one a new file gets depends on the process umask.
        if (c.settings) ::chmod(file.c_str(), c.mode);
        const auto refused = platform::cloud::CloudSettings::load(file);
        // Stops here if the file was accepted, since there would be no error to read below.
        ASSERT_FALSE(refused);
        // One reading is shown in both languages, so the reason has to be translated when
        // displayed, not when loaded. From the second row on, the load runs with Italian still
        // selected from the row before, and the English text must come out all the same.
        const std::optional<AccountReading> reading =
            AccountReading{AccountStatus::couldNotDetermine, refused.error().description};
        platform::L10n::setLanguage("en");
        EXPECT_EQ(accountReadingText(reading),
                  std::string("Could not be determined \u2014 cloud.json: ") + c.english);
        // A language code with a region must find the Italian texts too.
        platform::L10n::setLanguage("it_IT");
        EXPECT_EQ(accountReadingText(reading),
                  std::string("Non determinabile \u2014 cloud.json: ") + c.italian);
    }
    // A reason that names a path stays as written; a reading that worked has none.
    EXPECT_EQ(accountReadingText(AccountReading{AccountStatus::couldNotDetermine,
                                                "/c/container.sqlite is not a cloud container"}),
              "Non determinabile \u2014 /c/container.sqlite is not a cloud container");
    // Italian is still selected from the last row, hence "Collegato". An empty reason adds no dash
    // or trailing text.
    EXPECT_EQ(accountReadingText(AccountReading{AccountStatus::available, {}}), "Collegato");
    // With no reading yet, both functions must agree, whatever the language.
    EXPECT_EQ(accountReadingText(std::nullopt), accountStatusText(std::nullopt));
    // Returns to the default language, as the other tests here compare against English.
    platform::L10n::resetForTesting();
    fs::remove_all(folder);
}

}  // namespace
}  // namespace quillmarsh
