#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/UndoManager.hpp"

namespace platform {
namespace {

// A counter whose changes register their own inverse, as an editor's would.
struct Counter {
    UndoManager& manager;
    int value = 0;
    void add(int delta, const std::string& name) {
        value += delta;
        manager.registerUndo([this, delta, name] { add(-delta, name); });
        manager.setActionName(name);
    }
};

TEST(UndoManager, WhatAnUndoRegistersIsItsRedoAndANewStepDropsTheRedos) {
    UndoManager manager;
    Counter counter{manager};
    counter.add(1, "One");
    counter.add(10, "Ten");
    EXPECT_EQ(manager.undoActionName(), "Ten");
    manager.undo();
    EXPECT_EQ(counter.value, 1);
    EXPECT_EQ(manager.redoActionName(), "Ten");
    manager.redo();
    EXPECT_EQ(counter.value, 11);
    EXPECT_EQ(manager.undoActionName(), "Ten");
    manager.undo();
    counter.add(100, "Hundred");
    EXPECT_FALSE(manager.canRedo());
    manager.undo();
    manager.undo();
    EXPECT_EQ(counter.value, 0);
    manager.undo();  // nothing left: nothing happens
    EXPECT_EQ(counter.value, 0);
}

TEST(UndoManager, AGroupIsOneStepUndoneNewestFirstAndLevelsDropTheOldest) {
    UndoManager manager;
    std::vector<int> order;
    manager.beginUndoGrouping();
    manager.beginUndoGrouping();
    manager.registerUndo([&] { order.push_back(1); });
    manager.endUndoGrouping();
    manager.registerUndo([&] { order.push_back(2); });
    manager.setActionName("Both");
    manager.endUndoGrouping();
    EXPECT_EQ(manager.undoActionName(), "Both");
    manager.undo();
    EXPECT_EQ(order, (std::vector<int>{2, 1}));
    EXPECT_FALSE(manager.canUndo());

    manager.setLevelsOfUndo(2);
    for (int i = 0; i < 3; ++i) {
        manager.registerUndo([] {});
        manager.setActionName(std::to_string(i));
    }
    manager.undo();
    manager.undo();
    EXPECT_FALSE(manager.canUndo());
    manager.endUndoGrouping();  // unbalanced: ignored
}

}  // namespace
}  // namespace platform
