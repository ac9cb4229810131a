/*
 * Tests the way from a catalog entry to a started sibling application. A row found by key or
 * bundle identifier gives the scheme and the link; the lookup then weighs running copies, the copy
 * that ran last, installed entries and the scheme's handler, and the bundle check rejects those
 * that cannot take the link. Opening joins these steps and logs the outcome, in Italian, so many
 * tests compare log text. The lookup tests share the fixture's temporary desktop and the last-run
 * memory in the user defaults, which a lookup can itself change; the order of steps within a test
 * therefore matters.
 */
#include <gtest/gtest.h>

#include <expected>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/siblings/SuiteApp.hpp"
#include "app/siblings/SuiteAppBundleCheck.hpp"
#include "app/siblings/SuiteAppLastRun.hpp"
#include "app/siblings/SuiteDocumentOpening.hpp"
#include "app/siblings/tests/SuiteAppDesktopFixture.hpp"
#include "platform/Paths.hpp"
#include "platform/Workspace.hpp"

namespace {

TEST(SuiteAppTest, ForKeyMatchesOnlyTheExactKey) {
    // "Zelko" differs from the key in case only and "zelkoapp" is the scheme of that row; neither
    // may find it.
    const std::vector<std::pair<std::string_view, std::optional<std::string_view>>> cases{
        {"tamberly", "Tamberly"},
        {"marrowleaf", "Marrowleaf"},
        {"Zelko", std::nullopt},
        {"zelkoapp", std::nullopt},
        {"", std::nullopt}};
    for (const auto& [key, name] : cases) {
        const auto app = quillmarsh::SuiteApp::forKey(key);
        // Stops the test on a mismatch, so that `*name` below is read only when it has a value.
        ASSERT_EQ(app.has_value(), name.has_value()) << key;
        if (app) {
            EXPECT_EQ(app->name, *name);
        }
    }
    // Two identifiers in one row are what the later Penwhistle lookups rely on.
    EXPECT_EQ(quillmarsh::SuiteApp::forKey("penwhistle")->bundleIDs.size(), 2u);
}

}  // namespace

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;
using SuiteAppLookupTest = testing::SuiteAppDesktop;

TEST(SuiteAppTest, BundleIdentifiersFindTheirRowAndLinksAreUpperCase) {
    EXPECT_EQ(SuiteApp::forBundleID("marrowleaf.app.com.direct")->key, "marrowleaf");
    EXPECT_EQ(SuiteApp::forBundleID("zelko.app.com")->key, "zelko");
    // A key is not an identifier, and "penw.edit" below is merely the beginning of one; the match
    // has to be on the whole text.
    EXPECT_FALSE(SuiteApp::forBundleID("zelko"));
    EXPECT_FALSE(SuiteApp::forBundleID("penw.edit"));

    // The digits are given in lower case on purpose, as the link has to carry them in upper case.
    const auto id = platform::UUID::parse("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9");
    ASSERT_TRUE(id);
    const auto link = SuiteApp::forKey("tamberly")->documentLink(*id);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->absoluteString(),
              "tamberly://suite-doc?id=0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
    EXPECT_EQ(*link, *SuiteApp::forKey("tamberly")->documentLink(*id));
    // The fraction is cut, not rounded: 1741944413.75 would otherwise end in 54. The expected text
    // is the UTC reading of that time.
    EXPECT_EQ(SuiteApp::dateStamp(platform::Date::fromUnixTime(1741944413.75)),
              "2025-03-14T09:26:53");
}

TEST(SuiteAppTest, TrashFoldersAreTheFreedesktopOnes) {
    const std::string trash = (platform::Paths::dataHome() / "Trash").string();
    // A folder counts when it is named Trash as in the data folder, .Trash, or .Trash- followed by
    // a number. A longer name such as .Trashcan or a suffix of letters does not.
    const std::vector<std::pair<std::string, bool>> cases{
        {trash + "/files/zelko.app.com.desktop", true},
        {"/media/disk/.Trash-1000/files/zelko.app.com.desktop", true},
        {"/media/disk/.Trash/zelko.app.com.desktop", true},
        {"/home/u/.Trashcan/zelko.app.com.desktop", false},
        {"/media/disk/.Trash-x/zelko.app.com.desktop", false},
        {"/usr/share/applications/zelko.app.com.desktop", false}};
    for (const auto& [path, inTrash] : cases)
        EXPECT_EQ(SuiteApp::isInTrash(platform::URL::fileURL(path)), inTrash) << path;
}

TEST_F(SuiteAppLookupTest, BundleCheckReadsTheEntrysSchemesAndCachesItsVerdict) {
    const auto zelko = *SuiteApp::forKey("zelko");
    const auto capitals =
        writeEntry(userApplications() / "caps.desktop", "image/png;x-scheme-handler/ZELKOAPP;");
    // Schemes are compared without regard to case on both sides: the entry declares ZELKOAPP and
    // the question is ZelkoApp.
    EXPECT_FALSE(SuiteAppBundleCheck::verdict(capitals, "ZelkoApp").rejection);
    // The identifier is the entry's file name without its suffix.
    EXPECT_EQ(SuiteAppBundleCheck::verdict(capitals, "zelkoapp").bundleID, "caps");

    // Dated 50 seconds further back so that the rewrite below, with 10, clearly gets another
    // modification time.
    const auto old = writeEntry(userApplications() / "old.desktop",
                                "x-scheme-handler/foo;x-scheme-handler/Bar;", "/bin/true", 50);
    const auto first = SuiteAppBundleCheck::verdict(old, zelko.scheme);
    EXPECT_EQ(first.rejection,
              "non dichiara lo schema zelkoapp:// in MimeType (dichiara: foo, Bar) — build di "
              "prima della sync, non sa aprire il link");
    (void)SuiteAppBundleCheck::verdict(old, zelko.scheme);
    // A rejection is logged when the entry is really checked, so a count still at one shows that
    // the second call was answered from the cache.
    EXPECT_EQ(loggedCount("scarto " + old.path()), 1u);
    // Through a symbolic link: the same copy, the same cached verdict.
    fs::create_symlink(old.path(), userApplications() / "link.desktop");
    (void)SuiteAppBundleCheck::verdict(
        platform::URL::fileURL((userApplications() / "link.desktop").string()), zelko.scheme);
    EXPECT_EQ(loggedCount("scarto " + old.path()), 1u);
    // Rewritten in place: a new date, checked and logged again, one entry kept.
    writeEntry(userApplications() / "old.desktop", "", "/bin/true", 10);
    EXPECT_NE(
        SuiteAppBundleCheck::verdict(old, zelko.scheme).rejection->find("(dichiara: nessuno)"),
        std::string::npos);
    // The changed modification time makes the cached verdict stale; the new one takes its place
    // instead of being added, hence the single entry below.
    EXPECT_EQ(loggedCount("scarto " + old.path()), 2u);
    EXPECT_EQ(SuiteAppBundleCheck::cachedVerdictsForTesting(old, zelko.scheme), 1u);
    (void)SuiteAppBundleCheck::verdict(old, "orvelapp");
    // Verdicts are kept per scheme as well as per copy: asking about orvelapp does not push out
    // the one for zelkoapp.
    EXPECT_EQ(SuiteAppBundleCheck::cachedVerdictsForTesting(old, "orvelapp"), 1u);
    EXPECT_EQ(SuiteAppBundleCheck::cachedVerdictsForTesting(old, zelko.scheme), 1u);

    writeFile(userApplications() / "broken.desktop", "this is [no entry\n");
    const auto broken = SuiteAppBundleCheck::verdict(
        platform::URL::fileURL((userApplications() / "broken.desktop").string()), "zelkoapp");
    // An entry that cannot be read yields no identifier either, although its file name would offer
    // one.
    EXPECT_EQ(broken, (SuiteAppBundleCheck::Verdict{std::nullopt, "desktop entry illeggibile"}));
    const auto missing = writeEntry(userApplications() / "gone.desktop",
                                    "x-scheme-handler/zelkoapp;", "/nonexistent/zelko %u");
    // Declaring the scheme is not enough; the program named by Exec must exist. The message names
    // it without the %u argument.
    EXPECT_EQ(SuiteAppBundleCheck::verdict(missing, "zelkoapp").rejection,
              "programma /nonexistent/zelko mancante");
}

// Entries that do not parse, lack their program or the scheme make the
// application too old, each real path listed once; none at all, or only one
// in the trash, leaves it not installed.
TEST_F(SuiteAppLookupTest, InstalledCopiesAreCheckedAndTheNewestSuitableOneChosen) {
    const auto zelko = *SuiteApp::forKey("zelko");
    // With empty folders there is nothing to reject, which is what tells notInstalled from tooOld.
    EXPECT_EQ(zelko.lookup(workspace).availability(), SuiteAppAvailability::notInstalled);

    // This file has the right group header, but its type is not Application, and so it is reported
    // as unreadable.
    writeFile(userApplications() / "zelko.app.com.desktop", "[Desktop Entry]\nType=Link\n");
    writeEntry(systemApplications() / "zelko.app.com.desktop", "x-scheme-handler/zelkoapp;",
               "/nonexistent/zelko %u");
    auto lookup = zelko.lookup(workspace);
    ASSERT_EQ(lookup.availability(), SuiteAppAvailability::tooOld);
    // Refers into `lookup`, so it must not be used once `lookup` is assigned again further down.
    const auto& rejected = std::get<SuiteAppLookup::TooOld>(lookup.result).rejected;
    ASSERT_EQ(rejected.size(), 2u);
    // The order is part of the check: the user's folder is listed before the system one.
    EXPECT_EQ(rejected[0].why, "desktop entry illeggibile");
    EXPECT_EQ(rejected[1].why, "programma /nonexistent/zelko mancante");

    // A good system copy beside the user's broken one is found; the user's
    // newer good copy wins over an older system one.
    writeEntry(systemApplications() / "zelko.app.com.desktop", "x-scheme-handler/zelkoapp;",
               "/bin/true %u", 100);
    lookup = zelko.lookup(workspace);
    ASSERT_TRUE(lookup.found());
    EXPECT_EQ(lookup.found()->url.path(),
              (systemApplications() / "zelko.app.com.desktop").string());
    // The user's broken copy is still reported beside the one found, but the "1 copie" in the
    // reason counts suitable copies only.
    EXPECT_EQ(lookup.found()->rejected.size(), 1u);
    EXPECT_TRUE(lookup.found()->reason.starts_with(
        "build più recente fra 1 copie adatte di zelko.app.com ("))
        << lookup.found()->reason;

    // Penwhistle: nothing under its first identifier, a copy under its second.
    const auto penwhistle = *SuiteApp::forKey("penwhistle");
    // The first identifier has no file here, so a lookup that stopped after it would report the
    // application as missing.
    writeEntry(userApplications() / "penw.edit.com.direct.desktop", "x-scheme-handler/penwedit;");
    lookup = penwhistle.lookup(workspace);
    ASSERT_TRUE(lookup.found());
    EXPECT_EQ(lookup.found()->url.lastPathComponent(), "penw.edit.com.direct.desktop");
    EXPECT_NE(lookup.found()->reason.find("penw.edit.com.direct"), std::string::npos);
}

// With no copy under the row's identifiers, whatever program the system
// opens the scheme with receives the link, once it declares the scheme.
TEST_F(SuiteAppLookupTest, TheSchemesHandlerReceivesTheLinkWhenNoCopyIsInstalled) {
    const auto zelko = *SuiteApp::forKey("zelko");
    // The file name matches no identifier of the row, so this entry can be reached only through
    // the default handler set next.
    writeEntry(userApplications() / "viewer.other.desktop", "x-scheme-handler/zelkoapp;");
    setDefaultHandler("zelkoapp", "viewer.other");
    auto lookup = zelko.lookup(workspace);
    ASSERT_TRUE(lookup.found());
    EXPECT_EQ(lookup.found()->url.lastPathComponent(), "viewer.other.desktop");
    EXPECT_EQ(lookup.found()->reason, "gestore dello schema zelkoapp://");

    SuiteCatalogEntry entry;
    entry.id = platform::UUID::random();
    entry.appKey = "zelko";
    entry.name = "Roll.zk";
    EXPECT_TRUE(SuiteDocumentOpening::open(entry, workspace));
    EXPECT_EQ(workspace.opened.size(), 1u);

    // A handler that does not declare the scheme is rejected, not chosen.
    writeEntry(userApplications() / "viewer.other.desktop", "image/png;");
    lookup = zelko.lookup(workspace);
    // The handler was the sole candidate and was rejected, so the answer is tooOld although no
    // copy exists under the row's identifiers.
    EXPECT_EQ(lookup.availability(), SuiteAppAvailability::tooOld);
}

TEST_F(SuiteAppLookupTest, RunningCopiesComeFirst) {
    const auto zelko = *SuiteApp::forKey("zelko");
    // The newest file of all, with age 0. Were build dates to decide, it would win, so the results
    // below show that a running copy goes first.
    const auto installed =
        writeEntry(userApplications() / "zelko.app.com.desktop", "x-scheme-handler/zelkoapp;");
    // The copies under opt lie outside the applications folders and are known to the lookup only
    // through the running list.
    const auto older = writeEntry(systemData / "opt" / "a" / "zelko.app.com.desktop",
                                  "x-scheme-handler/zelkoapp;", "/bin/true %u", 500);
    const auto other = writeEntry(systemData / "opt" / "b" / "zelko.app.com.desktop",
                                  "x-scheme-handler/zelkoapp;", "/bin/true %u", 400);
    const auto stale = writeEntry(systemData / "opt" / "c" / "zelko.app.com.desktop",
                                  "x-scheme-handler/other;", "/bin/true %u", 300);
    const auto trashed =
        writeEntry(systemData / ".Trash-0" / "zelko.app.com.desktop", "x-scheme-handler/zelkoapp;");
    const auto at = [](double t) { return std::optional(platform::Date::fromReference(t)); };
    // Has the latest launch, 9 against 5 and 7, so the result would show it if trashed copies were
    // not left out.
    const RunningApplication inTrash{"zelko.app.com", trashed, false, true, at(9)};
    const RunningApplication first{"zelko.app.com", older, false, false, at(5)};
    const RunningApplication later{"zelko.app.com", other, false, false, at(7)};
    const RunningApplication unsuitable{"zelko.app.com", stale, false, false, at(8)};

    workspace.running = {inTrash, first, later};
    auto lookup = zelko.lookup(workspace);
    ASSERT_TRUE(lookup.found());
    EXPECT_EQ(lookup.found()->url, other);  // latest launch; the trashed one ignored
    EXPECT_EQ(lookup.found()->reason, "in esecuzione");
    EXPECT_EQ(lookup.found()->running, later);
    // The chosen running copy is remembered.
    EXPECT_TRUE(logged("zelko.app.com ora gira da " + other.path()));

    auto frontmost = first;
    frontmost.active = true;
    workspace.running = {later, frontmost};
    // Being active outweighs the launch time: this copy started at 5 and the other at 7, yet it is
    // chosen.
    EXPECT_EQ(zelko.lookup(workspace).found()->url, older);

    // Only an unsuitable copy runs: the installed one, marked so.
    platform::UserDefaults::standard().removeObject(std::string(SuiteAppLastRun::defaultsKey));
    // The memory was emptied just before because the lookups above stored running copies, which
    // could otherwise be preferred to the installed one. The same copy is listed twice to tell the
    // two counts below apart.
    workspace.running = {unsuitable, unsuitable};
    lookup = zelko.lookup(workspace);
    ASSERT_TRUE(lookup.found());
    EXPECT_EQ(lookup.found()->url, installed);
    EXPECT_FALSE(lookup.found()->running);
    EXPECT_TRUE(lookup.found()->reason.ends_with(
        "; in esecuzione solo copie che non sanno aprire il link"));
    // Unsuitable running copies are counted one by one, rejected ones once per path: two instances
    // of one file give 2 and 1.
    EXPECT_EQ(lookup.found()->unsuitableRunning.size(), 2u);
    EXPECT_EQ(lookup.found()->rejected.size(), 1u);
}

TEST_F(SuiteAppLookupTest, TheLastRunCopyWinsUnlessANewerBuildCameAfterIt) {
    const auto zelko = *SuiteApp::forKey("zelko");
    // The build date is taken from the file: this copy is an hour newer than the remembered one,
    // whose age is 3600.
    const auto newest = writeEntry(userApplications() / "zelko.app.com.desktop",
                                   "x-scheme-handler/zelkoapp;", "/bin/true %u", 0);
    const auto remembered = writeEntry(systemData / "opt" / "zelko.app.com.desktop",
                                       "x-scheme-handler/zelkoapp;", "/bin/true %u", 3600);
    // Writes the memory directly instead of through remember(), which would stamp the current time
    // and leave no choice of `seen`.
    const auto store = [](const platform::URL& copy, double seenUnix) {
        platform::UserDefaults::standard().set(
            std::string(SuiteAppLastRun::defaultsKey),
            platform::Value(platform::ValueMap{
                {"zelko.app.com",
                 platform::Value(platform::ValueMap{{"path", platform::Value(copy.path())},
                                                    {"seen", platform::Value(seenUnix)}})}}));
    };
    // The `seen` values are set 60 seconds to either side of this date, since the comparison
    // between the two decides which copy wins.
    const double buildOfNewest = SuiteApp::buildDate(newest).unixTime();

    // Seen after the newest build: the remembered copy, though no folder lists it.
    store(remembered, buildOfNewest + 60);
    auto lookup = zelko.lookup(workspace);
    // The remembered file is an hour older, but it was seen running 60 seconds after the newest
    // build appeared, so it stays the choice.
    EXPECT_EQ(lookup.found()->url, remembered);
    EXPECT_TRUE(
        lookup.found()->reason.starts_with("l'ultima copia di zelko.app.com che ha girato"));
    EXPECT_TRUE(lookup.found()->reason.ends_with("; non è fra le desktop entry elencate)"));

    // Seen before it: the newest, naming the remembered copy.
    store(remembered, buildOfNewest - 60);
    lookup = zelko.lookup(workspace);
    // Now the newest build came 60 seconds after the last run and takes over, even though the
    // older copy still exists and is suitable.
    EXPECT_EQ(lookup.found()->url, newest);
    EXPECT_NE(lookup.found()->reason.find("costruita dopo l'ultima che ha girato (" +
                                          remembered.path() + ", vista "),
              std::string::npos);

    // On a disk that is not mounted: kept in memory, passed over.
    store(platform::URL::fileURL("/media/gone/zelko.app.com.desktop"), buildOfNewest + 60);
    EXPECT_EQ(zelko.lookup(workspace).found()->url, newest);
    // The lookup skips the absent path, but asking for the remembered copy still yields it: a file
    // that cannot be reached is no ground for forgetting.
    EXPECT_TRUE(SuiteAppLastRun::copy("zelko.app.com", "zelkoapp"));

    // Replaced in place by a build without the scheme: forgotten.
    store(remembered, buildOfNewest + 60);
    writeEntry(systemData / "opt" / "zelko.app.com.desktop", "", "/bin/true", 10);
    // Here the file exists and fails the check, so reading the memory also erases the record, as
    // the log line and the stored dictionary confirm.
    EXPECT_FALSE(SuiteAppLastRun::copy("zelko.app.com", "zelkoapp"));
    EXPECT_TRUE(
        logged("dimentico " + remembered.path() + " come ultima copia di zelko.app.com — "));
    // Only this identifier's record goes; the dictionary itself must still be stored, as it is
    // dereferenced here.
    EXPECT_FALSE(platform::UserDefaults::standard()
                     .dictionaryForKey(std::string(SuiteAppLastRun::defaultsKey))
                     ->contains("zelko.app.com"));
}

TEST_F(SuiteAppLookupTest, OnlyQualifyingCopiesAreRemembered) {
    const auto good =
        writeEntry(userApplications() / "zelko.app.com.desktop", "x-scheme-handler/zelkoapp;");
    const auto second =
        writeEntry(systemApplications() / "zelko.app.com.desktop", "x-scheme-handler/zelkoapp;");
    const auto schemeless = writeEntry(systemData / "x" / "zelko.app.com.desktop", "");
    const auto trashed =
        writeEntry(systemData / ".Trash" / "zelko.app.com.desktop", "x-scheme-handler/zelkoapp;");
    const auto stored = [] {
        return platform::UserDefaults::standard().dictionaryForKey(
            std::string(SuiteAppLastRun::defaultsKey));
    };
    // Three refusals, one reason apiece: a copy in the trash, one without the scheme, and an
    // identifier that belongs to no row although the copy itself is good.
    SuiteAppLastRun::remember("zelko.app.com", trashed);
    SuiteAppLastRun::remember("zelko.app.com", schemeless);
    SuiteAppLastRun::remember("unknown.app", good);
    // No value at all may be stored, not even an empty dictionary.
    EXPECT_FALSE(stored());

    SuiteAppLastRun::remember("zelko.app.com", good);
    SuiteAppLastRun::remember("zelko.app.com", good);
    // Remembering the same copy again adds no second line; only a change of path is logged.
    EXPECT_EQ(loggedCount(" ora gira da "), 1u);
    SuiteAppLastRun::remember("zelko.app.com", second);
    EXPECT_EQ(loggedCount("zelko.app.com ora gira da " + second.path()), 1u);
    const auto copies = stored();
    ASSERT_TRUE(copies);
    const auto* entry = copies->at("zelko.app.com").get<platform::ValueMap>();
    ASSERT_TRUE(entry);
    // One record is kept per identifier, so the second copy has replaced the first.
    EXPECT_EQ(entry->at("path").string(), second.path());
    // `seen` is in Unix seconds and taken from the clock, hence the tolerance of a minute.
    EXPECT_NEAR(*entry->at("seen").real(), platform::Date::now().unixTime(), 60);
}

// The link reaches the chosen copy through its Exec line; a missing or too
// old application opens nothing and says why.
TEST_F(SuiteAppLookupTest, OpeningHandsTheLinkToTheChosenCopy) {
    std::vector<std::vector<std::string>> starts;
    // The launcher is global and refers to the local `starts`, so it must be reset before the test
    // ends. Only EXPECT checks stand between here and the reset; a failing ASSERT would return
    // early and leave the reference dangling.
    platform::Workspace::setLauncherForTesting(
        [&](const std::string& executable, const std::vector<std::string>& arguments)
            -> std::expected<void, platform::WorkspaceError> {
            starts.push_back({executable});
            starts.back().insert(starts.back().end(), arguments.begin(), arguments.end());
            return {};
        });
    // The real workspace is used here instead of the recording one, so that the Exec line is read
    // and turned into arguments.
    DesktopSuiteAppWorkspace desktop;
    SuiteCatalogEntry entry;
    entry.id = *platform::UUID::parse("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9");
    entry.name = "Sketch.penw";
    entry.appKey = "nobody";
    EXPECT_FALSE(SuiteDocumentOpening::open(entry, desktop));
    // An application key without a row is refused without a log line, unlike the two refusals that
    // follow.
    EXPECT_TRUE(lines.empty());
    entry.appKey = "penwhistle";
    EXPECT_FALSE(SuiteDocumentOpening::open(entry, desktop));
    EXPECT_EQ(
        lines.back(),
        "☁️ SuiteCatalog: non apro «Sketch.penw» — Penwhistle non è su questo computer");

    // Found but without the scheme, so the message changes from not being on this computer to the
    // list of rejected copies with their reasons.
    const auto old = writeEntry(userApplications() / "penw.edit.com.desktop", "");
    EXPECT_FALSE(SuiteDocumentOpening::open(entry, desktop));
    EXPECT_EQ(
        lines.back(),
        "☁️ SuiteCatalog: non apro «Sketch.penw» — nessuna copia di Penwhistle sa aprire "
        "penwedit://, non lancio niente. Scartate: " +
            old.path() +
            " — non dichiara lo schema penwedit:// in MimeType (dichiara: nessuno) — build "
            "di prima della sync, non sa aprire il link");

    const auto good = writeEntry(userApplications() / "penw.edit.com.direct.desktop",
                                 "x-scheme-handler/penwedit;");
    // The suitable copy has the row's second identifier; the rejected one under the first does not
    // end the search.
    EXPECT_TRUE(SuiteDocumentOpening::open(entry, desktop));
    platform::Workspace::setLauncherForTesting(nullptr);
    // Exactly one start: the three refused opens launched nothing. The link takes the place of %u
    // as an argument of its own.
    EXPECT_EQ(starts,
              (std::vector<std::vector<std::string>>{
                  {"/bin/true", "penwedit://suite-doc?id=0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"}}));
    EXPECT_TRUE(
        lines.back().starts_with("☁️ SuiteCatalog: apro «Sketch.penw» in Penwhistle (da "
                                 "lanciare: " +
                                 good.path() + " — build più recente fra 1 copie"));
    // A successful open also names the rejected copies, so the log explains why another one was
    // chosen.
    EXPECT_NE(lines.back().find(". Scartate: " + old.path() + " — non dichiara"),
              std::string::npos);
}

TEST_F(SuiteAppLookupTest, BesideUnsuitableRunningCopiesANewInstanceIsAskedFor) {
    const auto stale = writeEntry(systemData / "old" / "zelko.app.com.desktop", "");
    const auto good =
        writeEntry(userApplications() / "zelko.app.com.desktop", "x-scheme-handler/zelkoapp;");
    workspace.running = {RunningApplication{"zelko.app.com", stale, false, true, std::nullopt}};
    // Makes the workspace report that the running old copy took the link, although the good one
    // was asked for.
    workspace.receiver = RunningApplication{"zelko.app.com", stale, false, true, std::nullopt};
    SuiteCatalogEntry entry;
    entry.id = platform::UUID::random();
    entry.appKey = "zelko";
    entry.name = "Roll";
    ASSERT_TRUE(SuiteDocumentOpening::open(entry, workspace));
    ASSERT_EQ(workspace.opened.size(), 1u);
    EXPECT_EQ(workspace.opened[0].application, good.path());
    // The last flag is the one that asks for a new instance. It is set because the only running
    // copy cannot open the link, and it is false further down, where the chosen copy itself runs.
    EXPECT_EQ(workspace.opened[0].configuration, (SuiteAppOpenConfiguration{true, false, true}));
    EXPECT_TRUE(logged(" — istanza nuova accanto a " + stale.path()));
    // The receiver reported by the completion is compared with the chosen copy, and a difference
    // gives this warning.
    EXPECT_TRUE(logged("⚠️ il link è arrivato a " + stale.path() + ", non alla copia scelta " +
                       good.path()));

    workspace.running = {RunningApplication{"zelko.app.com", good, false, true, std::nullopt}};
    workspace.openError = "Exec failed";
    // Still true although the open fails: the result says that a copy was chosen and asked, while
    // the error comes through the completion and shows only in the log.
    ASSERT_TRUE(SuiteDocumentOpening::open(entry, workspace));
    EXPECT_EQ(workspace.opened[1].configuration, (SuiteAppOpenConfiguration{true, false, false}));
    EXPECT_TRUE(logged("apro «Roll» in Zelko (in esecuzione: " + good.path()));
    // The receiver set earlier still names the old copy, yet the error is the last line: no
    // warning about the wrong receiver follows it.
    EXPECT_EQ(lines.back(),
              "☁️ SuiteCatalog: Zelko non ha aperto il documento — Exec failed");
}

}  // namespace
}  // namespace quillmarsh
