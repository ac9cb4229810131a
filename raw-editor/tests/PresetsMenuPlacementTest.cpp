/*
 * Runs a table of menu title lists through the function that picks where the presets menu is
 * inserted.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "raw-editor/PresetsMenuPlacement.hpp"

namespace cameraraw {
namespace {

TEST(PresetsMenuPlacementTest, AfterGoElseBeforeWindowElseBeforeTheLast) {
    struct Case {
        std::vector<std::string> titles;
        std::size_t expected;
    };
    // The first "Go" counts, so two of them give 1, and it wins even after "Window". Titles match
    // by exact case: "go" and "window" are ignored, leaving index 2, before the last.
    const Case cases[] = {
        {{"File", "Edit", "View", "Go", "Window", "Help"}, 4},
        {{"Go", "Go"}, 1},
        {{"File", "Edit", "Window", "Help"}, 2},
        {{"File", "Window", "Go"}, 3},
        {{"File", "Edit", "Help"}, 2},
        {{"Help"}, 0},
        {{}, 0},
        {{"go", "window", "Help"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.titles));
        EXPECT_EQ(presetsMenuInsertionIndex(c.titles), c.expected);
    }
}

}  // namespace
}  // namespace cameraraw
