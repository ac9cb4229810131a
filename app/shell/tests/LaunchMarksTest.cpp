#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell/LaunchMarks.hpp"

namespace quillmarsh {
namespace {

// Frames in order and the mark each earns: the listed line only once the grid
// holds the whole listing of the opened folder, the pictures line only after
// it, each once.
TEST(LaunchFrameMarks, EachMarkOnceAndInOrder) {
    using F = LaunchFrameMarks::Frame;
    struct Step {
        F frame;
        std::string mark;  // the line's start, or "" for none
    };
    const std::vector<Step> steps = {
        {F{.folderListed = false, .listedItems = 0, .gridItems = 0}, ""},
        // Pictures before the listing count for nothing.
        {F{.folderListed = true, .listedItems = 0, .gridItems = 0, .picturesShown = true}, ""},
        // Half the listing in the grid.
        {F{.folderListed = true, .listedItems = 1000, .gridItems = 500}, ""},
        {F{.folderListed = true, .listedItems = 1000, .gridItems = 1000}, "launch-mark listed-frame items=1000"},
        {F{.folderListed = true, .listedItems = 1000, .gridItems = 1000}, ""},
        {F{.folderListed = true, .listedItems = 1000, .gridItems = 1000, .picturesShown = true,
           .cellsInView = 24},
         "launch-mark pictures-frame cells=24"},
        {F{.folderListed = true, .listedItems = 1000, .gridItems = 1000, .picturesShown = true}, ""},
    };
    LaunchFrameMarks marks;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const auto line = marks.painted(steps[i].frame);
        if (steps[i].mark.empty()) {
            EXPECT_FALSE(line) << "frame " << i << ": " << line.value_or("");
        } else {
            ASSERT_TRUE(line) << "frame " << i;
            EXPECT_TRUE(line->starts_with(steps[i].mark + " at=")) << *line;
        }
    }
    EXPECT_TRUE(marks.finished());
}

}  // namespace
}  // namespace quillmarsh
