/*
 * Drives enrolment passes over favourite folders on a scratch tree, with a stub core in place of
 * the real one and a test clock in place of real waiting. A request names some paths or all
 * favourites; the pass sorts them, plans their folders, takes the governor's background slot and
 * hands each planned folder to the core, whose outcome decides what is logged and marked. The
 * tests read the result from the folders handed over, the captured log, the recorded sleeps and
 * the enrolled paths in user defaults. Those defaults and the write guard outlive a test, so the
 * fixture resets them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>

#include "app/cache/BTBackgroundGovernor.hpp"
#include "app/folders/FolderDefaults.hpp"
#include "app/folders/FolderPermission.hpp"
#include "app/sync/FavoriteSyncEnrollment.hpp"
#include "app/sync/LibrarySyncCore.hpp"
#include "app/sync/SyncDefaults.hpp"
#include "app/sync/SyncStore.hpp"
#include "app/sync/tests/SyncTestSupport.hpp"
#include "app/xmp/XMPWriteGuard.hpp"
#include "platform/FileSystem.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;
using Kind = FavoriteFolderOutcome::Kind;

// The content is no real image, yet files made here are planned as photos, so the tests depend on
// file names alone.
void favPassTouch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
}

// A scratch tree, a sync store, a governor of its own and an enrolment whose
// core records each planned folder ("<path relative to the scratch> <photos>").
struct FavPassWorld {
    // Declared first and therefore destroyed last, after the store, governor and enrolment that
    // are used under its clock.
    platform::testing::TestTimeScope time;
    // Symbolic links in the temporary path are resolved up front, so strings built from it can be
    // compared directly with the paths that come back.
    fs::path scratch = fs::canonical(platform::testing::makeScratchFolder("favpass"));
    SyncStore store{scratch / "sync", librarykit::BTSyncStoreLite::Environment::production};
    BTBackgroundGovernor governor{{}, [](std::string) {}};
    std::atomic<bool> syncOn = true;
    std::vector<std::string> favorites;
    std::set<std::string> detached;
    std::function<bool()> browsingBusy = [] { return false; };
    std::vector<double> sleeps;
    // Taken by the favourites port and by the core when it records a folder, so it guards
    // favorites and handed.
    std::mutex lock;
    std::vector<std::string> handed;
    // Every folder counts as enrolled with 1 unless a test replaces this, whatever the number of
    // images handed over.
    std::function<FavoriteFolderOutcome(const fs::path&)> outcome = [](const fs::path&) {
        return FavoriteFolderOutcome{Kind::enrolled, 1};
    };
    // Declared last so that it is destroyed first: its ports and core hold pointers to the members
    // above.
    std::shared_ptr<FavoriteSyncEnrollment> enrollment;

    FavPassWorld() {
        FavoriteSyncEnrollment::Ports ports;
        ports.store = &store;
        ports.governor = &governor;
        // The ports read the members at each call, so a test can change the switch, the detached
        // disks or the browsing state in the middle of a pass.
        ports.isSyncEnabled = [this] { return syncOn.load(); };
        ports.favoritePaths = [this] {
            std::lock_guard guard(lock);
            return favorites;
        };
        ports.isOnDetachedDisk = [this](const std::string& p) { return detached.contains(p); };
        ports.isBrowsingBusy = [this] { return browsingBusy(); };
        // Sleeping advances the test clock instead of blocking, so durations in the log are exact:
        // four folders have three gaps of 1.5 s, which gives "4.5 s". The recorded values show
        // which waits took place.
        ports.sleep = [this](double seconds) {
            sleeps.push_back(seconds);
            time.clock().advance(seconds);
        };
        enrollment = FavoriteSyncEnrollment::make(
            [this](const fs::path& folder, const std::vector<ImageFile>& images) {
                {
                    // The lock is released before outcome runs. An outcome may request another
                    // pass, and holding this non-recursive mutex there would risk a deadlock if
                    // that request read the favourites.
                    std::lock_guard guard(lock);
                    handed.push_back(fs::relative(folder, scratch).string() + " " +
                                     std::to_string(images.size()));
                }
                // The pass must hold the background slot on the very thread that calls the core.
                EXPECT_EQ(governor.job().owner, std::this_thread::get_id()) << "slot held";
                // An engaged result says the core is still there; an empty optional would end the
                // pass.
                return std::optional(outcome(folder));
            },
            std::move(ports));
        // The marks live in the process-wide defaults. One left by an earlier test would show up
        // in the enrolled paths this test compares.
        platform::UserDefaults::standard().removeObject(
            std::string(FavoriteSyncEnrollment::enrolledKey));
    }
    // Pending work is finished first, while the members it uses still exist and before the
    // defaults are cleared, so that a late pass cannot write a mark for the next test to find. The
    // exclusion list and read-only roots are cleared here because the tests that set them do not
    // do so themselves.
    ~FavPassWorld() {
        time.runUntilIdle();
        auto& defaults = platform::UserDefaults::standard();
        defaults.removeObject(std::string(FavoriteSyncEnrollment::enrolledKey));
        defaults.removeObject(SyncDefaults::excludedFolders.key());
        XMPWriteGuard::resetForTesting();
    }
    // Creates the folder as well as listing it; a test that needs a missing or detached favourite
    // fills favorites by hand.
    std::string favorite(const std::string& name) {
        const auto path = (scratch / name).string();
        fs::create_directories(path);
        std::lock_guard guard(lock);
        favorites.push_back(path);
        return path;
    }
    // Without paths the request covers all favourites. The loop runs inside the capture, so the
    // returned log holds the whole pass and the pass is over on return.
    std::string pass(std::optional<std::vector<std::string>> paths, const std::string& reason) {
        return synctest::capturedLog([&] {
            enrollment->requestEnrollment(std::move(paths), reason);
            time.runUntilIdle();
        });
    }
    // Empties the list while reading it, so the next check sees just the folders of later passes.
    std::vector<std::string> takeHanded() {
        std::lock_guard guard(lock);
        return std::exchange(handed, {});
    }
};

// The search resumes one character after each hit, so overlapping hits would count as well.
int favPassCount(const std::string& text, std::string_view needle) {
    int count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

// A folder is planned if it or a folder below it holds photos, and a parent comes before its
// children. That is why "a", with no photo of its own, is handed over with 0 for the sake of
// "a/x", while "a/empty" and "c" are left out.
TEST(FavoriteEnrollmentPassTest, PlansParentFirstSiblingsByPathAndOnlyFoldersWithPhotos) {
    FavPassWorld w;
    const auto root = fs::path(w.favorite("Trips"));
    favPassTouch(root / "top.jpg");
    // A mask, a text file and a hidden file are not photos, so the root's count stays at 1.
    favPassTouch(root / "top.mask.png");
    favPassTouch(root / "notes.txt");
    favPassTouch(root / ".hidden.jpg");
    favPassTouch(root / "b" / "b1.jpg");
    favPassTouch(root / "b" / "b2.JPG");
    favPassTouch(root / "a" / "x" / "ax.jpg");
    fs::create_directories(root / "a" / "empty" / "deeper");
    favPassTouch(root / "c" / "only.txt");
    // Hidden folders and packages are not entered, though each holds a file that would count
    // elsewhere.
    for (const auto* skipped : {".cache", "Old.PhotosLibrary", "Tool.app", "Disk.SparseBundle"})
        favPassTouch(root / skipped / "inside.jpg");
    favPassTouch(w.scratch / "elsewhere" / "linked.jpg");
    // Links are not followed: a followed folder link would add "Trips/link 1", and a counted file
    // link would make the root "Trips 2".
    fs::create_directory_symlink(w.scratch / "elsewhere", root / "link");
    fs::create_symlink(w.scratch / "elsewhere" / "linked.jpg", root / "alias.jpg");
    favPassTouch(root / "private" / "p.jpg");
    // The exclusion setting is stored as the bytes of a JSON array of paths.
    const std::string excluded = "[\"" + (root / "private").string() + "\"]";
    platform::UserDefaults::standard().set(
        SyncDefaults::excludedFolders.key(),
        platform::Value(platform::Data(excluded.begin(), excluded.end())));

    const auto log = w.pass(std::nullopt, "avvio");
    // "a" comes before "b" although "b" was created first. "b" counts 2, so the upper-case "JPG"
    // is accepted.
    EXPECT_EQ(w.takeHanded(),
              (std::vector<std::string>{"Trips 1", "Trips/a 0", "Trips/a/x 1", "Trips/b 2"}));
    EXPECT_NE(
        log.find("☁️ Sync: preferiti — 1 da iscrivere (0 già iscritti, 0 esclusi, 0 dischi "
                 "staccati) [avvio]"),
        std::string::npos)
        << log;
    // The photo total is 4 either way it is added up: four outcomes of 1, or 1 + 0 + 1 + 2 images
    // handed over.
    EXPECT_NE(
        log.find("☁️ Sync: preferito «Trips» — 4 cartelle iscritte (4 foto alla pompa), 0 "
                 "già note"),
        std::string::npos)
        << log;
    EXPECT_NE(
        log.find("☁️ Sync: struttura — «Trips»: 4 cartelle, 4 foto annunciate (anteprime "
                 "dopo)"),
        std::string::npos);
    // The governor keeps 1.5 s between two folders of an active user.
    EXPECT_NE(
        log.find("☁️ Sync: preferiti finiti — 1/1 completi, 4 cartelle nuove, 4 foto alla "
                 "pompa in 4.5 s"),
        std::string::npos)
        << log;
    EXPECT_EQ(FavoriteSyncEnrollment::enrolledPaths(), (std::vector<std::string>{root.string()}));

    // A favourite without photos anywhere is still handed over, alone.
    const auto bare = fs::path(w.favorite("Bare"));
    fs::create_directories(bare / "sub");
    // The trailing slash must not keep the request from matching the favourite, which is stored
    // without one.
    w.pass(std::vector<std::string>{bare.string() + "/"}, "preferito aggiunto");
    EXPECT_EQ(w.takeHanded(), (std::vector<std::string>{"Bare 0"}));
}

// Calls the planner directly, without a pass, to look at the image facts it gathers before the
// core sees them.
TEST(FavoriteEnrollmentPassTest, PlannedPhotosCarryTheirPathSizeAndDateInListingOrder) {
    FavPassWorld w;
    const auto root = fs::path(w.favorite("Facts"));
    // Three of these are photos. The texts differ in length, down to an empty file, so a size
    // taken from the wrong entry would show.
    for (const auto& [name, text] : std::vector<std::pair<std::string, std::string>>{
             {"b.jpg", "bbb"}, {"a.JPG", "aaaaa"}, {"c.txt", "c"}, {".h.jpg", "h"},
             {"m.mask.png", "m"}, {"a long name that no short string holds.heic", ""}}) {
        std::ofstream(root / name) << text;
    }
    // Moves one date back 400 days, so that a date copied from another file or taken from the
    // present cannot pass for it.
    fs::last_write_time(root / "a.JPG",
                        fs::last_write_time(root / "a.JPG") - std::chrono::hours(24 * 400));
    // A folder with an image extension must be taken neither as a photo nor, being empty, as a
    // planned folder of its own.
    fs::create_directories(root / "sub.jpg");

    std::vector<FavoriteSyncEnrollment::Planned> planned;
    ASSERT_EQ(w.enrollment->plan(platform::URL::fileURL(root.string(), true), true, planned),
              FavoriteSyncEnrollment::PlanOutcome::withPhotos);
    ASSERT_EQ(planned.size(), 1u);
    std::vector<std::string> names;
    std::set<platform::UUID> folderIDs;
    for (const auto& image : planned[0].images) {
        const auto path = fs::path(image.id);
        names.push_back(path.filename().string());
        EXPECT_EQ(path.parent_path(), root);
        EXPECT_EQ(image.url.path(), image.id);
        // The planned size and date must equal what a separate stat of the same file reports, to
        // the exact value.
        const auto info = platform::FileSystem::stat(path, false);
        ASSERT_TRUE(info);
        EXPECT_EQ(image.byteSize, static_cast<std::int64_t>(info->size)) << image.id;
        EXPECT_EQ(image.modificationDate, info->modificationDate) << image.id;
        EXPECT_FALSE(image.hasXMPSidecar || image.hasMask || image.isRemotePlaceholder);
        folderIDs.insert(image.folderID);
    }
    // In the order the folder lists them.
    std::vector<std::string> listed;
    // The order of a directory listing is unspecified, so the expected order is read from the
    // folder itself. The set comparison below then fixes which names must be there.
    for (const auto& entry : fs::directory_iterator(root)) {
        const auto name = entry.path().filename().string();
        if (name == "a.JPG" || name == "b.jpg" || name.ends_with(".heic")) listed.push_back(name);
    }
    EXPECT_EQ(names, listed);
    EXPECT_EQ(
        std::set<std::string>(names.begin(), names.end()),
        (std::set<std::string>{"a long name that no short string holds.heic", "a.JPG", "b.jpg"}));
    // The three images lie in one folder, yet each has a folderID of its own, so the value cannot
    // be used to group them.
    EXPECT_EQ(folderIDs.size(), 3u);
}

// Three requests arrive while the first pass is inside the core. They become a single further
// pass; since one of them asks for all favourites, it covers First and Second. Their reasons are
// joined with the repeated "avvio" named once.
TEST(FavoriteEnrollmentPassTest, RequestsDuringAPassMergeIntoOneFurtherPassOverAll) {
    FavPassWorld w;
    const auto first = w.favorite("First");
    const auto second = w.favorite("Second");
    const auto dropped = (w.scratch / "Dropped").string();
    fs::create_directories(dropped);
    int calls = 0;
    w.outcome = [&](const fs::path&) {
        // Requests are made on the first call alone; making them on each call would start a new
        // pass after every pass.
        if (++calls == 1) {
            // Arrives while the first pass runs.
            w.enrollment->requestEnrollment(std::vector<std::string>{second, dropped},
                                            "preferito aggiunto");
            w.enrollment->requestEnrollment(std::nullopt, "avvio");
            w.enrollment->requestEnrollment(std::vector<std::string>{first}, "avvio");
        }
        return FavoriteFolderOutcome{Kind::alreadyKnown};
    };
    const auto log = w.pass(std::vector<std::string>{first}, "disco collegato");
    // First is handed over again in the second pass: the stub core adds no folder to the store,
    // and without one a favourite does not count as already enrolled.
    EXPECT_EQ(w.takeHanded(), (std::vector<std::string>{"First 0", "First 0", "Second 0"}));
    // Matches the opening line of a pass. The closing line reads "preferiti finiti" and so is not
    // counted.
    EXPECT_EQ(favPassCount(log, "☁️ Sync: preferiti — "), 2) << log;
    EXPECT_NE(log.find("[disco collegato]"), std::string::npos);
    EXPECT_NE(log.find("2 da iscrivere (0 già iscritti, 0 esclusi, 0 dischi staccati) "
                       "[preferito aggiunto, avvio]"),
              std::string::npos)
        << log;
    // One line for First in the first pass, and one each for First and Second in the second.
    EXPECT_EQ(favPassCount(log, "0 cartelle iscritte (0 foto alla pompa), 1 già note"), 3);
    EXPECT_EQ(log.find("struttura"), std::string::npos) << "nothing enrolled, no structure line";

    // A requested path that is no longer a favourite drops out, and a pass
    // with nothing to enrol logs its first line only.
    const auto droppedLog = w.pass(std::vector<std::string>{dropped}, "preferito aggiunto");
    EXPECT_TRUE(w.takeHanded().empty());
    EXPECT_NE(droppedLog.find("☁️ Sync: preferiti — 0 da iscrivere"), std::string::npos)
        << droppedLog;
    EXPECT_EQ(favPassCount(droppedLog, "☁️ Sync: "), 1) << droppedLog;
}

// Nine favourites are sorted: two to enrol, one already enrolled, three excluded and one on a
// detached disk. The remaining two, a path that does not exist and a plain file, appear in no
// count.
TEST(FavoriteEnrollmentPassTest, ClassifiesEachFavouriteAndMarksOnlyCompleteOnes) {
    FavPassWorld w;
    // The folder is not created yet, as on a disk that is away, but it must be counted as detached
    // and not dropped as missing.
    const auto detachedPath = (w.scratch / "media" / "Card").string();
    w.detached.insert(detachedPath);
    {
        std::lock_guard guard(w.lock);
        w.favorites = {detachedPath, (w.scratch / "Gone").string()};
    }
    favPassTouch(w.scratch / "AFile");
    w.favorites.push_back((w.scratch / "AFile").string());
    // The exclusion names the parent, so it has to reach the favourite beneath it.
    const auto excludedParent = w.scratch / "Private";
    const auto inExcluded = w.favorite("Private/Album");
    const std::string excluded = "[\"" + excludedParent.string() + "\"]";
    platform::UserDefaults::standard().set(
        SyncDefaults::excludedFolders.key(),
        platform::Value(platform::Data(excluded.begin(), excluded.end())));
    const auto share = w.favorite("Share");
    XMPWriteGuard::registerReadOnlyRoot(share);
    const auto ownData = fs::path(ownDataFolderPaths().front()) / "Inside";
    fs::create_directories(ownData);
    w.favorites.push_back(ownData.string());
    const auto known = w.favorite("Known");
    const auto storeEmptied = w.favorite("Emptied");
    const auto failing = w.favorite("Failing");
    // Known has both a folder in the store and a mark, while Emptied has the mark alone. A mark
    // without a folder behind it does not stop a favourite from being enrolled again.
    synctest::addFolder(w.store, platform::UUID::random(), known, "BrambletonLibrary");
    FavoriteSyncEnrollment::markEnrolled(known);
    FavoriteSyncEnrollment::markEnrolled(storeEmptied);
    // Failing reports a failure, so it is logged for a retry and the pass ends with 1 of 2
    // complete.
    w.outcome = [&](const fs::path& folder) {
        return folder == fs::path(failing) ? FavoriteFolderOutcome{Kind::failed}
                                           : FavoriteFolderOutcome{Kind::enrolled, 0};
    };

    const auto log = w.pass(std::nullopt, "avvio");
    EXPECT_EQ(w.takeHanded(), (std::vector<std::string>{"Emptied 0", "Failing 0"}));
    EXPECT_NE(
        log.find("☁️ Sync: preferiti — 2 da iscrivere (1 già iscritti, 3 esclusi, 1 dischi "
                 "staccati) [avvio]"),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("«Failing» — 0 cartelle iscritte (0 foto alla pompa), 0 già note, 1 da "
                       "riprovare al prossimo giro"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("preferiti finiti — 1/2 completi, 1 cartelle nuove, 0 foto"),
              std::string::npos)
        << log;
    // Both paths were marked before the pass, and Emptied was enrolled again during it, yet each
    // is listed once.
    EXPECT_EQ(FavoriteSyncEnrollment::enrolledPaths(),
              (std::vector<std::string>{known, storeEmptied}))
        << "the failed favourite stays unmarked; a mark is not written twice";

    // The disk comes back: its "disco collegato" pass enrols it.
    w.detached.clear();
    fs::create_directories(detachedPath);
    w.pass(std::vector<std::string>{detachedPath}, "disco collegato");
    EXPECT_EQ(w.takeHanded(), (std::vector<std::string>{"media/Card 0"}));
}

// The switch is looked at between folders and during waits, not just at the start of a pass. A
// favourite interrupted halfway keeps no mark, so a later pass can take it up again.
TEST(FavoriteEnrollmentPassTest, SyncSwitchedOffStopsAtTheNextCheckAndLeavesTheFavouriteUnmarked) {
    FavPassWorld w;
    const auto first = fs::path(w.favorite("First"));
    const auto second = fs::path(w.favorite("Second"));
    favPassTouch(first / "one.jpg");
    favPassTouch(second / "two.jpg");
    favPassTouch(second / "sub" / "three.jpg");

    w.syncOn = false;
    EXPECT_EQ(w.pass(std::nullopt, "avvio"), "") << "with sync off a pass logs nothing";
    EXPECT_TRUE(w.takeHanded().empty());

    // Switched off while the second favourite's first folder is enrolled: its
    // subfolder is never handed over.
    w.syncOn = true;
    w.outcome = [&](const fs::path& folder) {
        // The switch goes off inside the core call, whose own folder still completes; the pass
        // stops before "Second/sub", which would have been handed over with 1 photo.
        if (folder == second) w.syncOn = false;
        return FavoriteFolderOutcome{Kind::enrolled, 1};
    };
    auto log = w.pass(std::nullopt, "avvio");
    EXPECT_EQ(w.takeHanded(), (std::vector<std::string>{"First 1", "Second 1"}));
    EXPECT_NE(log.find("«First» — 1 cartelle iscritte"), std::string::npos) << log;
    EXPECT_NE(log.find("☁️ Sync: preferiti — giro interrotto (sync spenta) a «Second»"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("preferiti finiti"), std::string::npos);
    // First was finished before the switch went off and keeps its mark; Second is missing although
    // its top folder was enrolled.
    EXPECT_EQ(FavoriteSyncEnrollment::enrolledPaths(), (std::vector<std::string>{first.string()}));

    // Switched off while browsing keeps the planner waiting.
    w.syncOn = true;
    // The pass above recorded its own pauses, which would spoil the exact comparison below.
    w.sleeps.clear();
    int busyChecks = 0;
    w.browsingBusy = [&] {
        // The first two checks find browsing busy and each leads to a 1 s sleep. The third
        // switches sync off and still answers busy, so the pass ends there without a third sleep.
        if (++busyChecks == 3) w.syncOn = false;
        return true;
    };
    log = w.pass(std::vector<std::string>{second.string()}, "preferito aggiunto");
    EXPECT_TRUE(w.takeHanded().empty());
    EXPECT_NE(log.find("giro interrotto (sync spenta) a «Second»"), std::string::npos) << log;
    EXPECT_EQ(w.sleeps, (std::vector<double>{1.0, 1.0}));
}

// Sets up its own enrolment because the fixture's core always gives an outcome, whereas this one
// has to report that it is gone.
TEST(FavoriteEnrollmentPassTest, OnceTheCoreIsGoneAPassEndsSilentlyAndRequestsAreDropped) {
    platform::testing::TestTimeScope time;
    const auto scratch = fs::canonical(platform::testing::makeScratchFolder("favgone"));
    fs::create_directories(scratch / "A");
    fs::create_directories(scratch / "B");
    FavoriteSyncEnrollment::Ports ports;
    BTBackgroundGovernor governor{{}, [](std::string) {}};
    ports.governor = &governor;
    ports.isSyncEnabled = [] { return true; };
    ports.favoritePaths = [&] {
        return std::vector<std::string>{(scratch / "A").string(), (scratch / "B").string()};
    };
    ports.isOnDetachedDisk = [](const std::string&) { return false; };
    ports.isBrowsingBusy = [] { return false; };
    ports.sleep = [&](double seconds) { time.clock().advance(seconds); };
    int calls = 0;
    auto enrollment = FavoriteSyncEnrollment::make(
        [&](const fs::path&, const std::vector<ImageFile>&) {
            ++calls;
            // The empty optional stands for a core that no longer exists; it is not a failed
            // folder, which would be logged for a retry.
            return std::optional<FavoriteFolderOutcome>();
        },
        std::move(ports));
    const auto log = synctest::capturedLog([&] {
        enrollment->requestEnrollment(std::nullopt, "avvio");
        time.runUntilIdle();
        // Made within the same capture, so that any line from this later request would raise the
        // count below.
        enrollment->requestEnrollment(std::nullopt, "disco collegato");
        time.runUntilIdle();
    });
    // The one call is for the first favourite. Neither the second favourite nor the later request
    // reaches the core.
    EXPECT_EQ(calls, 1);
    // The single line is the opening one of the first pass: it has no closing line, and the
    // dropped request logs nothing.
    EXPECT_EQ(favPassCount(log, "☁️ Sync: "), 1) << log;
    EXPECT_TRUE(FavoriteSyncEnrollment::enrolledPaths().empty());
}

// Uses a second enrolment with a governor whose probe the test controls, so that waits for
// browsing and waits for the slot appear in one list of sleeps.
TEST(FavoriteEnrollmentPassTest, WaitsOnTheClockForIdleBrowsingAndTheBackgroundSlot) {
    FavPassWorld w;
    bool opening = false;
    BTBackgroundGovernor::Probes probes;
    // Reads the flag by reference, so clearing it during a sleep is seen at the governor's next
    // probe.
    probes.isOpeningFolder = [&] { return opening; };
    const auto root = fs::path(w.favorite("Trips"));
    favPassTouch(root / "a" / "1.jpg");
    favPassTouch(root / "b" / "2.jpg");
    int busy = 2;
    // Busy for the first two checks and idle from then on, since the counter stays at or below
    // zero.
    w.browsingBusy = [&] { return busy-- > 0; };
    // The governor asks for 1 s while the open folder has work, then grants.
    BTBackgroundGovernor paced{probes, [](std::string) {}};
    int delays = 0;
    opening = true;
    w.outcome = [&](const fs::path&) { return FavoriteFolderOutcome{Kind::enrolled, 1}; };
    FavoriteSyncEnrollment::Ports ports;
    ports.store = &w.store;
    ports.governor = &paced;
    ports.isSyncEnabled = [] { return true; };
    ports.favoritePaths = [&] { return std::vector<std::string>{root.string()}; };
    ports.isOnDetachedDisk = [](const std::string&) { return false; };
    ports.isBrowsingBusy = [&] { return w.browsingBusy(); };
    std::vector<double> sleeps;
    ports.sleep = [&](double seconds) {
        sleeps.push_back(seconds);
        // Sleeps one and two belong to browsing. The flag is still set for three and four, which
        // are the governor's, and clearing it on the fourth lets the next request for the slot
        // through.
        if (++delays == 4) opening = false;
        w.time.clock().advance(seconds);
    };
    std::vector<std::string> handed;
    auto enrollment = FavoriteSyncEnrollment::make(
        [&](const fs::path& folder, const std::vector<ImageFile>&) {
            // Checked against the governor made here, not the fixture's, which this enrolment does
            // not use.
            EXPECT_EQ(paced.job().owner, std::this_thread::get_id());
            handed.push_back(folder.filename().string());
            return std::optional(FavoriteFolderOutcome{Kind::enrolled, 1});
        },
        std::move(ports));
    synctest::capturedLog([&] {
        enrollment->requestEnrollment(std::nullopt, "avvio");
        w.time.runUntilIdle();
    });
    // Trips holds no photo itself but comes first as the parent of "a" and "b"; three folders
    // leave two gaps of 1.5 s.
    EXPECT_EQ(handed, (std::vector<std::string>{"Trips", "a", "b"}));
    // Two 1 s waits for idle browsing, two of the governor's 1 s while the
    // open folder has work, then its 1.5 s between two folders.
    EXPECT_EQ(sleeps, (std::vector<double>{1.0, 1.0, 1.0, 1.0, 1.5, 1.5}));
    EXPECT_FALSE(paced.job().owner) << "released after the last folder";
}

}  // namespace
}  // namespace quillmarsh
