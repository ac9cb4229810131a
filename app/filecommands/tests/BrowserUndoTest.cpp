#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/filecommands/BrowserUndo.hpp"
#include "app/xmp/SidecarUndoHook.hpp"

namespace {

using quillmarsh::BrowserUndo;
using quillmarsh::SidecarUndoHook;

TEST(BrowserUndoInstall, EmptiesTheStaleStoreAndConnectsTheSidecarWriters) {
    const auto store = BrowserUndo::undoSnapshotStoreURL();
    std::filesystem::create_directories(store / "nested");
    std::ofstream(store / "nested" / "old.blob") << "left from the last launch";

    BrowserUndo::shared().install();

    EXPECT_FALSE(std::filesystem::exists(store));
    EXPECT_TRUE(std::filesystem::exists(store.parent_path()));
    auto transaction = SidecarUndoHook::newTransaction("Rate");
    ASSERT_NE(transaction, nullptr);
    EXPECT_EQ(static_cast<BrowserUndo::Transaction&>(*transaction).actionName(), "Rate");
    EXPECT_TRUE(SidecarUndoHook::recordOutsideTransaction());

    BrowserUndo::shared().install();  // a missing store is no failure
    EXPECT_FALSE(std::filesystem::exists(store));

    SidecarUndoHook::setMakeTransaction({});
    SidecarUndoHook::setRecordOutsideTransaction({});
}

}  // namespace
