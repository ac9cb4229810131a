/*
 * Checks three one-time jobs on stored data: copying preferences from earlier bundle identifiers,
 * copying a data folder into the sandbox, and removing leftover keys and folders. Each job is
 * handed its defaults store and its sources or folders, which lets the tests work on scratch data.
 * Each also records in those defaults that it is done, and much of what is tested is which
 * outcomes set that flag and which leave it unset. Results are read back from the defaults, the
 * file tree and the captured standard output, so a change to a message's wording can fail a test.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "app/log/BufferedLogger.hpp"
#include "app/log/BundleInfo.hpp"
#include "app/shell/BundleIdentityMigration.hpp"
#include "app/shell/SandboxDataMigration.hpp"
#include "app/shell/ShellDefaults.hpp"
#include "app/shell/TindlewoodCleanup.hpp"
#include "platform/Paths.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;

// Holds the former preferences in memory, one map per bundle identifier. A test adds a domain by
// writing to the map.
struct FakeFormer : FormerPreferences {
    std::map<std::string, platform::ValueMap> domains;
    std::optional<std::vector<std::string>> keys(const std::string& id) override {
        auto it = domains.find(id);
        // An identifier without a domain gives nullopt, which differs from a domain that exists
        // but has no keys.
        if (it == domains.end()) return std::nullopt;
        std::vector<std::string> k;
        for (const auto& [key, _] : it->second) k.push_back(key);
        return k;
    }
    std::optional<platform::Value> value(const std::string& key, const std::string& id) override {
        auto& d = domains[id];
        auto it = d.find(key);
        if (it == d.end()) return std::nullopt;
        return it->second;
    }
};

// Some tests call this more than once and rely on each store starting empty, since a flag left by
// one run would stop the next.
platform::UserDefaults freshDefaults() {
    return platform::UserDefaults(platform::testing::makeScratchFolder("defaults") /
                                  "defaults.json");
}

TEST(BundleIdentityMigration, CopiesMissingKeysOnceFirstIdentifierFirst) {
    auto defaults = freshDefaults();
    // Set before the run: the 999 in the first domain must not replace it.
    defaults.set("thumbnailSize", 200);
    FakeFormer former;
    // "shared" is in both domains with different values, so the result shows which identifier is
    // read first.
    former.domains["tollbridgeyards.mossgardener"] = {{"shared", "from-first"},
                                                      {"thumbnailSize", 999},
                                                      {"onlyFirst", true},
                                                      {"BTBundleIdentityMigrationV1Done", true}};
    former.domains["tollbridgeyards.mossgardener.direct"] = {{"shared", "from-second"},
                                                             {"onlySecond", 2.5}};

    ::testing::internal::CaptureStdout();
    BundleIdentityMigration::run(kBundleIdentifier, defaults, former);
    const auto out = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(defaults.object("shared"), platform::Value("from-first"));
    EXPECT_EQ(defaults.object("thumbnailSize"), platform::Value(200));
    EXPECT_EQ(defaults.object("onlyFirst"), platform::Value(true));
    EXPECT_EQ(defaults.object("onlySecond"), platform::Value(2.5));
    EXPECT_TRUE(defaults.boolForKey(ShellDefaults::bundleIdentityMigrated.key()));
    // The first identifier counts 2, "shared" and "onlyFirst": thumbnailSize already had a value
    // and the old done marker is not counted. The second counts 1, "onlySecond", because "shared"
    // was filled by then. Together that makes 3.
    EXPECT_NE(
        out.find("⚙️ Bundle id: migrate 3 preferenze da tollbridgeyards.mossgardener (2), "
                 "tollbridgeyards.mossgardener.direct (1) → com.int.qe7nw2.fennelcot\n"),
        std::string::npos)
        << out;

    // Done once: a later run copies nothing.
    former.domains["tollbridgeyards.mossgardener"]["late"] = "x";
    // "late" is missing from the defaults and would be copied if the flag did not end the run
    // early.
    BundleIdentityMigration::run(kBundleIdentifier, defaults, former);
    EXPECT_FALSE(defaults.object("late"));
}

TEST(BundleIdentityMigration, NewInstallSetsTheFlagAndOtherBuildsDoNothing) {
    auto defaults = freshDefaults();
    NoFormerPreferences none;
    BundleIdentityMigration::run("org.example.other", defaults, none);
    // object() is used because it can tell a flag that was never written from one stored as false,
    // which a plain bool cannot.
    EXPECT_FALSE(defaults.object(ShellDefaults::bundleIdentityMigrated.key()));

    ::testing::internal::CaptureStdout();
    // The run above left the store untouched, so it can be used again here. Finding nothing to
    // copy still counts as done.
    BundleIdentityMigration::run(kBundleIdentifier, defaults, none);
    EXPECT_NE(::testing::internal::GetCapturedStdout().find(
                  "nessuna preferenza da migrare (installazione nuova o gia' migrata)"),
              std::string::npos);
    EXPECT_TRUE(defaults.boolForKey(ShellDefaults::bundleIdentityMigrated.key()));
}

// Creates the parent folders first, because ofstream does not. The temporary stream closes at the
// end of the statement, so the text is in the file before the next step runs.
void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

// A file that cannot be opened reads as an empty string, so comparing with non-empty text also
// fails when the file is missing.
std::string read(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(SandboxDataMigration, OutsideTheSandboxNothingHappensAndTheFlagStaysUnset) {
    auto defaults = freshDefaults();
    auto root = platform::testing::makeScratchFolder("sandbox");
    write(root / "src/a.json", "a");
    // The source has a file to copy, so a missing target means that the run held back, not that it
    // had nothing to do.
    SandboxDataMigration::run(false, defaults, {root / "src", root / "dst"});
    EXPECT_FALSE(fs::exists(root / "dst"));
    EXPECT_FALSE(defaults.object(ShellDefaults::sandboxDataMigrated.key()));
}

// Inside a sandbox $HOME may be the sandbox's own: the real data folder is
// found below the home of the user database's entry.
TEST(SandboxDataMigration, TheSourceIsBelowTheUserDatabasesHome) {
    // The user database does not depend on HOME, so this entry still gives the expected home while
    // HOME is changed below.
    const passwd* user = ::getpwuid(::getuid());
    ASSERT_NE(user, nullptr);
    const char* home = std::getenv("HOME");
    // Copied into a string because the pointer from getenv may no longer hold the old value after
    // setenv.
    const std::string savedHome = home ? home : "";
    const auto sandboxHome = platform::testing::makeScratchFolder("sandbox-home");
    ::setenv("HOME", sandboxHome.c_str(), 1);
    // HOME is changed for this one call and put back before the expectations. If it was unset
    // before, it is unset again rather than left empty.
    const SandboxDataMigration::Folders folders = SandboxDataMigration::defaultFolders();
    if (home)
        ::setenv("HOME", savedHome.c_str(), 1);
    else
        ::unsetenv("HOME");
    EXPECT_EQ(folders.source, fs::path(user->pw_dir) / ".local/share/Mossgardener");
    EXPECT_EQ(folders.target, platform::Paths::applicationSupport());
}

TEST(SandboxDataMigration, OutcomesThatSetTheFlag) {
    auto root = platform::testing::makeScratchFolder("sandbox");
    {
        // Each block takes new defaults, because the flag set by one outcome would stop the
        // following run. The folders under root are shared: the last block uses the source written
        // by the second.
        auto defaults = freshDefaults();
        ::testing::internal::CaptureStdout();
        SandboxDataMigration::run(true, defaults, {root / "missing", root / "dst"});
        EXPECT_NE(::testing::internal::GetCapturedStdout().find(
                      "📦 Sandbox: niente da migrare (nessuna " + (root / "missing").string() + ")"),
                  std::string::npos);
        EXPECT_TRUE(defaults.boolForKey(ShellDefaults::sandboxDataMigrated.key()));
    }
    {
        auto defaults = freshDefaults();
        write(root / "src/Presets/p.json", "p");
        // A library database in the target marks it as in use. The run then skips the whole copy
        // instead of merging, which is why Presets must not appear there.
        write(root / "used/sync/library.sqlite", "db");
        ::testing::internal::CaptureStdout();
        SandboxDataMigration::run(true, defaults, {root / "src", root / "used"});
        EXPECT_NE(::testing::internal::GetCapturedStdout().find("migrazione saltata"),
                  std::string::npos);
        EXPECT_FALSE(fs::exists(root / "used/Presets"));
        EXPECT_TRUE(defaults.boolForKey(ShellDefaults::sandboxDataMigrated.key()));
    }
    {
        auto defaults = freshDefaults();
        // Without a target folder the flag stays unset, unlike in the two outcomes above, although
        // the source exists.
        SandboxDataMigration::run(true, defaults, {root / "src", std::nullopt});
        EXPECT_FALSE(defaults.object(ShellDefaults::sandboxDataMigrated.key()));
    }
}

TEST(SandboxDataMigration, CopyTreeMergesKeepsTargetAndSkipsStaging) {
    auto root = platform::testing::makeScratchFolder("tree");
    write(root / "src/same.txt", "source");
    write(root / "src/new.txt", "new");
    // Entries named staging are left out at the top level and inside a subfolder alike.
    write(root / "src/staging/x", "no");
    write(root / "src/Presets/a.json", "a");
    write(root / "src/Presets/staging/y", "no");
    write(root / "src/Presets/keep.json", "source");
    // Fresh has no counterpart in the target, so it is copied whole and counts once, however deep
    // it is. Presets exists on both sides, so it is merged entry by entry and adds just a.json to
    // the count.
    write(root / "src/Fresh/deep/f", "f");
    // Files present on both sides hold different text, so reading them back shows that the
    // target's version is kept.
    write(root / "dst/same.txt", "target");
    write(root / "dst/Presets/keep.json", "target");

    long copied = 0;
    std::vector<std::string> failures;
    SandboxDataMigration::copyTree(root / "src", root / "dst", "", copied, failures);

    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(copied, 3);  // new.txt, Presets/a.json, Fresh (one copy)
    EXPECT_EQ(read(root / "dst/same.txt"), "target");
    EXPECT_EQ(read(root / "dst/Presets/keep.json"), "target");
    EXPECT_EQ(read(root / "dst/Presets/a.json"), "a");
    EXPECT_EQ(read(root / "dst/Fresh/deep/f"), "f");
    EXPECT_FALSE(fs::exists(root / "dst/staging"));
    EXPECT_FALSE(fs::exists(root / "dst/Presets/staging"));
    EXPECT_EQ(read(root / "src/same.txt"), "source");  // the source is only read
}

TEST(SandboxDataMigration, FailuresAreCountedAndTheFirstTenListed) {
    auto root = platform::testing::makeScratchFolder("fail");
    // The source exists and the target is empty, so the run goes on to copy instead of reporting a
    // missing source or a used target.
    fs::create_directories(root / "src");
    fs::create_directories(root / "dst");
    // Named pipes cannot be copied as files.
    for (int i = 0; i < 12; ++i) {
        // The zero padding makes the names sort in numeric order, pipe00 to pipe11, which the
        // expected message relies on.
        auto name = root / "src" / ("pipe" + std::string(i < 10 ? "0" : "") + std::to_string(i));
        ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);
    }
    auto defaults = freshDefaults();
    ::testing::internal::CaptureStdout();
    SandboxDataMigration::run(true, defaults, {root / "src", root / "dst"});
    const auto out = ::testing::internal::GetCapturedStdout();
    // The number covers all 12 failures, while the names stop after the tenth, pipe09.
    EXPECT_NE(out.find("📦 Sandbox: migrati 0 elementi; NON copiati 12: pipe00, pipe01, pipe02, "
                       "pipe03, pipe04, pipe05, pipe06, pipe07, pipe08, pipe09\n"),
              std::string::npos)
        << out;
    // Entries that could not be copied do not keep the migration open: the flag is set even though
    // 0 were copied.
    EXPECT_TRUE(defaults.boolForKey(ShellDefaults::sandboxDataMigrated.key()));
}

TEST(TindlewoodCleanup, RemovesItsKeysAndFoldersOnce) {
    auto defaults = freshDefaults();
    // The first three keys each start with a different prefix that the cleanup removes;
    // thumbnailSize has none of them and must survive.
    defaults.set("tindlewood.a", 1);
    defaults.set("com.wenlo.tindlewood.b", "x");
    defaults.set("c.t.a.c", true);
    defaults.set("thumbnailSize", 280);
    auto folder = platform::testing::makeScratchFolder("data") / "Tindlewood";
    write(folder / kBundleIdentifier / "state.json", "{}");
    write(folder / ".DS_Store", "");

    removeTindlewoodLeftovers(defaults, folder, false);
    EXPECT_TRUE(defaults.boolForKey(ShellDefaults::tindlewoodRemoved.key()));
    EXPECT_FALSE(defaults.object("tindlewood.a"));
    EXPECT_FALSE(defaults.object("com.wenlo.tindlewood.b"));
    EXPECT_FALSE(defaults.object("c.t.a.c"));
    EXPECT_EQ(defaults.object("thumbnailSize"), platform::Value(280));
    EXPECT_FALSE(fs::exists(folder));  // only a hidden entry was left

    // Set after the first run. That it survives the second shows that the flag stops the cleanup.
    defaults.set("tindlewood.late", 1);
    removeTindlewoodLeftovers(defaults, folder, false);
    EXPECT_TRUE(defaults.object("tindlewood.late"));
}

TEST(TindlewoodCleanup, AFolderWithVisibleFilesStays) {
    auto defaults = freshDefaults();
    auto folder = platform::testing::makeScratchFolder("data") / "Tindlewood";
    write(folder / kBundleIdentifier / "state.json", "{}");
    // One visible file is enough to keep the outer folder, while the subfolder named after the
    // bundle identifier is removed all the same.
    write(folder / "notes.txt", "mine");
    removeTindlewoodLeftovers(defaults, folder, false);
    EXPECT_FALSE(fs::exists(folder / kBundleIdentifier));
    EXPECT_TRUE(fs::exists(folder / "notes.txt"));
}

TEST(TindlewoodCleanup, ReportsWhatItRemovedOrThatThereWasNothing) {
    auto defaults = freshDefaults();
    ::testing::internal::CaptureStdout();
    // The last path component is never created, so there are neither keys nor folders to remove.
    removeTindlewoodLeftovers(defaults, platform::testing::makeScratchFolder("data") / "Tindlewood",
                              false);
    // The report goes through the buffered logger and has to be flushed before the capture ends,
    // or the text could be missing from it.
    BufferedLogger::shared().flushSynchronously();
    EXPECT_NE(::testing::internal::GetCapturedStdout().find(
                  "[Tindlewood] rimossa — pulizia una tantum: niente da togliere\n"),
              std::string::npos);

    // A second store is needed because the run above has set the flag in the first.
    auto other = freshDefaults();
    other.set("tindlewood.x", 1);
    other.set("c.t.a.y", 1);
    auto folder = platform::testing::makeScratchFolder("data") / "Tindlewood";
    write(folder / kBundleIdentifier / "f", "");
    ::testing::internal::CaptureStdout();
    removeTindlewoodLeftovers(other, folder, false);
    BufferedLogger::shared().flushSynchronously();
    // The two keys are reported as a count and the removed subfolder by its path, so both parts of
    // the cleanup appear in one line.
    EXPECT_NE(::testing::internal::GetCapturedStdout().find(
                  "pulizia una tantum: 2 defaults, Application Support/Tindlewood/" +
                  std::string(kBundleIdentifier) + "\n"),
              std::string::npos);
}

}  // namespace
}  // namespace quillmarsh
