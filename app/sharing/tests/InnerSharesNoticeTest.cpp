/*
 * Checks the notice that names folders shared separately below a folder being shared. NoticeStore
 * plays the database: its rows reach FolderShareBadges through source(), refresh() reloads them,
 * and InnerSharesNoticeModel turns the badges into lines. A change to the store shows only after
 * refresh() and a run of the main loop, so the tests repeat that order: change, refresh, run,
 * look.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "app/sharing/FolderShareBadges.hpp"
#include "app/sharing/InnerSharesNotice.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace {

using quillmarsh::FolderShareBadges;
using quillmarsh::InnerShareLine;
using quillmarsh::InnerSharesNoticeModel;
using Row = FolderShareBadges::FolderRow;

// Folder rows the test changes between refreshes; each path is shared as
// the root of its own zone.
struct NoticeStore {
    std::mutex lock;
    std::vector<Row> rows;

    void share(const std::string& path) {
        Row row;
        row.folderID = platform::UUID::random();
        row.macPath = path;
        row.zoneName = "shared-" + row.folderID.string();
        std::lock_guard guard(lock);
        rows.push_back(std::move(row));
    }
    void stop(const std::string& path) {
        std::lock_guard guard(lock);
        // Matches the whole path, so stopping a folder leaves shares below it in place, and a path
        // never shared is no error.
        std::erase_if(rows, [&path](const Row& row) { return row.macPath == path; });
    }
    // The returned function holds a pointer to this store, so the store must outlive the badges;
    // the tests declare it first. It hands out a copy made under the lock, which later share or
    // stop calls cannot alter.
    FolderShareBadges::RowSource source() {
        return [this]() -> std::expected<std::vector<Row>, std::string> {
            std::lock_guard guard(lock);
            return rows;
        };
    }
};

std::vector<std::string> noticeNames(const InnerSharesNoticeModel& notice) {
    std::vector<std::string> names;
    for (const InnerShareLine& line : notice.lines.get()) names.push_back(line.name);
    return names;
}

TEST(InnerSharesNoticeTest, LinesFollowEveryRefreshOfTheBadges) {
    platform::testing::TestTimeScope time;
    NoticeStore store;
    store.share("/p/Trip");
    store.share("/p/Trip/Day 2");
    FolderShareBadges badges(store.source());
    badges.refresh();
    time.runUntilIdle();

    InnerSharesNoticeModel notice(platform::URL::fileURL("/p/Trip", true), badges);
    ASSERT_EQ(notice.lines.get(),
              (std::vector<InnerShareLine>{
                  {"Day 2", "“Day 2” is shared separately and is not part of this share"}}))
        << "made with the badges as they stand";
    // The counter starts after the first lines are set and skips the current value, so it counts
    // changes only.
    int changes = 0;
    auto counted = notice.lines.subscribe([&changes](const auto&) { ++changes; },
                                          {.skipCurrent = true});

    // A share added deeper below, then one stopped: each refresh redraws.
    store.share("/p/Trip/Day 10/Evening");
    badges.refresh();
    time.runUntilIdle();
    // Comparing the paths as plain text would put "/p/Trip/Day 10/Evening" before "/p/Trip/Day 2",
    // since '1' sorts before '2'; the lines are expected the other way round.
    EXPECT_EQ(noticeNames(notice), (std::vector<std::string>{"Day 2", "Evening"}));
    store.stop("/p/Trip/Day 2");
    badges.refresh();
    time.runUntilIdle();
    EXPECT_EQ(noticeNames(notice), std::vector<std::string>{"Evening"});
    EXPECT_EQ(changes, 2);

    // A refresh that changes nothing below the folder sets nothing.
    store.share("/p/Elsewhere");
    badges.refresh();
    time.runUntilIdle();
    EXPECT_EQ(changes, 2);

    store.stop("/p/Trip/Day 10/Evening");
    badges.refresh();
    time.runUntilIdle();
    EXPECT_TRUE(notice.lines.get().empty());
}

TEST(InnerSharesNoticeTest, OnlySharesStrictlyBelowTheFolderAreNamed) {
    platform::testing::TestTimeScope time;
    NoticeStore store;
    // "/p/Trip 2/Other" begins with the text "/p/Trip" but is not inside it, so a bare prefix test
    // would wrongly name "Other".
    for (const char* path : {"/p/Trip", "/p/Trip/Inner", "/p/Trip 2/Other", "/p/Solo"})
        store.share(path);
    FolderShareBadges badges(store.source());
    badges.refresh();
    time.runUntilIdle();
    struct Case {
        const char* folder;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases{
        {"/p/Trip", {"Inner"}},
        {"/p/Trip/", {"Inner"}},        // a trailing slash names the same folder
        {"/p/./Trip//", {"Inner"}},
        {"/p/Solo", {}},                // a share root with nothing shared below
        {"/p/Trip/Inner", {}},          // never the folder itself
        {"/p/Unshared", {}},
    };
    for (const Case& c : cases) {
        InnerSharesNoticeModel notice(platform::URL::fileURL(c.folder, true), badges);
        EXPECT_EQ(noticeNames(notice), c.names) << c.folder;
        // The static function and a fresh model must agree on the same badges, also for the URL as
        // the model keeps it.
        EXPECT_EQ(InnerSharesNoticeModel::linesOf(badges, notice.url), notice.lines.get())
            << c.folder;
    }
}

}  // namespace
