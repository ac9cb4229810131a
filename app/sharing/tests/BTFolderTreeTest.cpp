#include <gtest/gtest.h>

#include "app/sharing/BTFolderTree.hpp"

namespace {

namespace tree = quillmarsh::BTFolderTree;
using tree::Components;

tree::FolderRow folderTreeRow(std::string displayPath, std::string root = "Photos") {
    tree::FolderRow row;
    row.folderID = platform::UUID::random();
    row.displayPath = std::move(displayPath);
    row.rootName = std::move(root);
    return row;
}

TEST(BTFolderTreeTest, ComponentsDropEmptyPieces) {
    EXPECT_EQ(tree::components("/Trips/2024//Rome/"), (Components{"Trips", "2024", "Rome"}));
    EXPECT_EQ(tree::components("/"), Components{});
    EXPECT_EQ(tree::components(""), Components{});
    EXPECT_EQ(tree::components("a/./.."), (Components{"a", ".", ".."}));
}

TEST(BTFolderTreeTest, DescendantsCompareWholeComponentsUnderCanonicalEquivalence) {
    const Components trips{"Trips"}, trips2024{"Trips", "2024"}, trips20{"Trips", "20"};
    EXPECT_TRUE(tree::isDescendant(trips2024, trips));
    EXPECT_FALSE(tree::isDescendant(trips, trips));
    EXPECT_FALSE(tree::isDescendant(trips2024, trips20));
    EXPECT_FALSE(tree::isDescendant({"Trips", "2024", "x"}, trips20));
    EXPECT_FALSE(tree::isDescendant({"trips", "x"}, trips));  // no case folding
    // An empty ancestor is nobody's ancestor.
    EXPECT_FALSE(tree::isDescendant(trips, {}));
    EXPECT_FALSE(tree::isSameOrDescendant(trips, {}));
    EXPECT_TRUE(tree::isSameOrDescendant({}, {}));
    EXPECT_EQ(tree::relativeComponents(trips, {}), std::nullopt);
    EXPECT_EQ(tree::relativeComponents(trips, trips), Components{});
    EXPECT_EQ(tree::relativeComponents({"Trips", "2024", "Rome"}, trips),
              (Components{"2024", "Rome"}));
    EXPECT_EQ(tree::relativeComponents(trips, trips2024), std::nullopt);

    const std::string composed = "Caf\u00e9", decomposed = "Cafe\u0301";
    EXPECT_TRUE(tree::isDescendant({decomposed, "x"}, {composed}));
}

TEST(BTFolderTreeTest, RowsAreInsideOnlyWithinOneRoot) {
    const auto a = folderTreeRow("A"), ab = folderTreeRow("A/B"), otherRoot = folderTreeRow("A/B", "Disk");
    EXPECT_TRUE(tree::isRow(ab, a, false));
    EXPECT_FALSE(tree::isRow(a, a, false));
    EXPECT_TRUE(tree::isRow(a, a, true));
    EXPECT_FALSE(tree::isRow(otherRoot, ab, true));
    EXPECT_FALSE(tree::isRow(otherRoot, ab, false));
    EXPECT_FALSE(tree::isRow(otherRoot, a, false));
}

TEST(BTFolderTreeTest, SortedByDepthThenScalarOrderKeepingTies) {
    const auto ab = folderTreeRow("A/B"), c = folderTreeRow("C"), a = folderTreeRow("A"),
               a2 = folderTreeRow("A", "Disk"), accented = folderTreeRow("E\u0301"),
               z = folderTreeRow("Z");
    const auto sorted = tree::sortedByDepth({ab, c, a, accented, a2, z});
    std::vector<std::string> paths;
    for (const auto& row : sorted) paths.push_back(row.displayPath);
    // "É" (U+00C9 once composed) orders after "Z".
    EXPECT_EQ(paths, (std::vector<std::string>{"A", "A", "C", "Z", "E\u0301", "A/B"}));
    EXPECT_EQ(sorted[0].rootName, "Photos");
    EXPECT_EQ(sorted[1].rootName, "Disk");
}

}  // namespace
