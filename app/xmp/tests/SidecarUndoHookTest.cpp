/*
 * Exercises the static hook that is told of a sidecar write, checking where the announced path
 * ends up. It goes to the thread's current transaction if there is one, otherwise to the outside
 * recorder, and nowhere when neither is set. perform makes a transaction through the installed
 * factory, runs the body with it and commits; withTransaction sets a given one while the body runs
 * and leaves it uncommitted. The fixture installs both callbacks before a test and removes them
 * afterwards.
 */
#include <gtest/gtest.h>

#include <expected>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/xmp/SidecarUndoHook.hpp"

namespace quillmarsh {
namespace {

using platform::URL;

struct RecordingTransaction : SidecarUndoTransaction {
    std::string name;
    std::vector<std::string> snapshots;
    int commits = 0;
    void snapshotSidecar(const URL& url) override { snapshots.push_back(url.path()); }
    void commit() override { ++commits; }
};

// Records nothing, as the automatic rotation's transaction does.
struct SilentTransaction : SidecarUndoTransaction {
    void snapshotSidecar(const URL&) override {}
    void commit() override {}
};

class SidecarUndoHookTest : public ::testing::Test {
protected:
    void SetUp() override {
        SidecarUndoHook::setMakeTransaction([this](const std::string& name) {
            auto t = std::make_shared<RecordingTransaction>();
            t->name = name;
            // Keeping a second owner lets the test read the transaction after perform has
            // returned.
            made.push_back(t);
            return t;
        });
        SidecarUndoHook::setRecordOutsideTransaction(
            [this](const URL& url) { outside.push_back(url.path()); });
    }
    // The callbacks capture this fixture, so leaving them installed would let a later write reach
    // a destroyed object.
    void TearDown() override {
        SidecarUndoHook::setMakeTransaction({});
        SidecarUndoHook::setRecordOutsideTransaction({});
        SidecarUndoHook::setCurrentTransaction(nullptr);
    }

    std::vector<std::shared_ptr<RecordingTransaction>> made;
    std::vector<std::string> outside;
};

TEST_F(SidecarUndoHookTest, FailingBodyStillCommitsOneTransactionWithBothSnapshots) {
    // The body's return value comes back through perform, so the error must arrive unchanged, and
    // the commit must happen despite it.
    std::expected<int, std::string> result = SidecarUndoHook::perform("Set Rating", [] {
        SidecarUndoHook::willWriteSidecar(URL::fileURL("/p/a.jpg"));
        SidecarUndoHook::willWriteSidecar(URL::fileURL("/p/b.jpg"));
        return std::expected<int, std::string>(std::unexpected("disk full"));
    });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "disk full");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->name, "Set Rating");
    EXPECT_EQ(made[0]->commits, 1);
    EXPECT_EQ(made[0]->snapshots, (std::vector<std::string>{"/p/a.jpg", "/p/b.jpg"}));
    EXPECT_TRUE(outside.empty());
    EXPECT_EQ(SidecarUndoHook::currentTransaction(), nullptr);
}

TEST_F(SidecarUndoHookTest, WithoutFactoryPerformRunsBodyAndWritesGoOutside) {
    // Removes the factory that SetUp installed; with no transaction to make, perform still has to
    // run the body and hand back its 7.
    SidecarUndoHook::setMakeTransaction({});
    int result = SidecarUndoHook::perform("Set Rating", [] {
        SidecarUndoHook::willWriteSidecar(URL::fileURL("/p/a.jpg"));
        return 7;
    });
    EXPECT_EQ(result, 7);
    EXPECT_EQ(outside, std::vector<std::string>{"/p/a.jpg"});

    SidecarUndoHook::setRecordOutsideTransaction({});
    SidecarUndoHook::willWriteSidecar(URL::fileURL("/p/c.jpg"));  // nothing installed: no-op
    EXPECT_EQ(outside.size(), 1u);
}

TEST_F(SidecarUndoHookTest, NestedTransactionsRestoreTheOuterOne) {
    auto outer = std::make_shared<RecordingTransaction>();
    auto inner = std::make_shared<RecordingTransaction>();
    SidecarUndoHook::withTransaction(outer, [&] {
        SidecarUndoHook::withTransaction(inner, [&] {
            EXPECT_EQ(SidecarUndoHook::currentTransaction(), inner);
            SidecarUndoHook::willWriteSidecar(URL::fileURL("/p/in.jpg"));
        });
        // Leaving the inner scope must bring back the outer transaction rather than clear it, or
        // out.jpg would land in outside.
        EXPECT_EQ(SidecarUndoHook::currentTransaction(), outer);
        SidecarUndoHook::willWriteSidecar(URL::fileURL("/p/out.jpg"));
    });
    EXPECT_EQ(SidecarUndoHook::currentTransaction(), nullptr);
    EXPECT_EQ(inner->snapshots, std::vector<std::string>{"/p/in.jpg"});
    EXPECT_EQ(outer->snapshots, std::vector<std::string>{"/p/out.jpg"});
    EXPECT_EQ(inner->commits + outer->commits, 0);  // only perform() commits
}

TEST_F(SidecarUndoHookTest, SilentTransactionSwallowsWrites) {
    SidecarUndoHook::withTransaction(std::make_shared<SilentTransaction>(), [] {
        SidecarUndoHook::willWriteSidecar(URL::fileURL("/p/rotated.jpg"));
    });
    // A current transaction takes the write even when it stores nothing, so the outside recorder
    // must not see it.
    EXPECT_TRUE(outside.empty());
}

TEST_F(SidecarUndoHookTest, TransactionIsPerThread) {
    auto mine = std::make_shared<RecordingTransaction>();
    SidecarUndoHook::withTransaction(mine, [&] {
        std::thread other([] { SidecarUndoHook::willWriteSidecar(URL::fileURL("/p/bg.jpg")); });
        // Joining inside the body keeps mine current on this thread while the other one writes,
        // and finishes the push to outside before it is read.
        other.join();
    });
    EXPECT_TRUE(mine->snapshots.empty());
    EXPECT_EQ(outside, std::vector<std::string>{"/p/bg.jpg"});
}

}  // namespace
}  // namespace quillmarsh
