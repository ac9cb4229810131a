#include <gtest/gtest.h>

#include "app/folders/ZelkoCollection.hpp"
#include "app/sidebarsections/ZelkoSidebar.hpp"
#include "app/sidebarsections/tests/FakeSharedFolderParticipants.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

ZelkoCollectionNode zelkoTestNode(std::string id, ZelkoCollectionNodeKind kind,
                                  std::vector<ZelkoCollectionNode> children = {}) {
    ZelkoCollectionNode node;
    node.id = std::move(id);
    node.name = node.id;
    node.kind = kind;
    node.children = std::move(children);
    return node;
}

TEST(ZelkoSidebarTest, FoldedRowsAreStoredSortedAndReadBackOnce) {
    const auto file = platform::testing::makeScratchFolder("zelko-sidebar") / "d.json";
    {
        platform::UserDefaults defaults(file);
        ZelkoSidebarExpansion expansion(defaults);
        EXPECT_TRUE(expansion.collapsed.get().empty());
        expansion.toggle("set:b");
        expansion.toggle("lib-1");
        expansion.toggle("set:a");
        expansion.toggle("set:a");
        const auto stored = defaults.arrayForKey(std::string(ZelkoSidebarExpansion::defaultsKey));
        ASSERT_TRUE(stored);
        ASSERT_EQ(stored->size(), 2u);
        EXPECT_EQ(*(*stored)[0].get<std::string>(), "lib-1");
        EXPECT_EQ(*(*stored)[1].get<std::string>(), "set:b");
    }
    platform::UserDefaults reopened(file);
    EXPECT_EQ(ZelkoSidebarExpansion(reopened).collapsed.get(),
              (std::set<std::string>{"lib-1", "set:b"}));
    reopened.set(std::string(ZelkoSidebarExpansion::defaultsKey),
                 platform::Value(platform::ValueArray{platform::Value("x"), platform::Value(3)}));
    EXPECT_TRUE(ZelkoSidebarExpansion(reopened).collapsed.get().empty())
        << "not a list of texts: nothing folded";
}

TEST(ZelkoSidebarTest, RowsFollowFoldingDepthAndKind) {
    using Kind = ZelkoCollectionNodeKind;
    const std::vector<ZelkoCollectionNode> roots{
        zelkoTestNode("set:trips", Kind::set,
                      {zelkoTestNode("set:2024", Kind::set,
                                     {zelkoTestNode("collection:rome", Kind::collection)}),
                       zelkoTestNode("set:empty", Kind::set)}),
        zelkoTestNode("collection:best", Kind::collection),
    };
    const ZelkoLibrary library = sidebartesting::zelkoTestLibrary("lib-1", "Main");
    const auto rows = zelkoSidebarRows(library, roots, {"collection:best"});
    std::vector<std::string> shown;
    for (const auto& row : rows)
        shown.push_back(row.node->id + "@" + std::to_string(int(row.leadingPadding)) +
                        (row.isExpandable ? "+" : "") + (row.isExpanded ? "v" : ""));
    EXPECT_EQ(shown, (std::vector<std::string>{"set:trips@32+v", "set:2024@44+v",
                                               "collection:rome@56", "set:empty@44v",
                                               "collection:best@32"}))
        << "a collection never expands even when listed as folded";
    EXPECT_EQ(zelkoSidebarRows(library, roots, {"set:2024"}).size(), 4u);
    EXPECT_TRUE(zelkoSidebarRows(library, roots, {"lib-1"}).empty());
    EXPECT_EQ(zelkoCollectionRowTooltip(roots[0]),
              "Zelko collection set: shows the photos of every collection inside it.");
    EXPECT_EQ(zelkoCollectionRowTooltip(roots[1]), "Zelko collection.");
    EXPECT_TRUE(isSelectedZelkoCollection(ZelkoCollectionRef{"lib-1", "collection:best"}, "lib-1",
                                          roots[1]));
    EXPECT_FALSE(isSelectedZelkoCollection(ZelkoCollectionRef{"lib-2", "collection:best"}, "lib-1",
                                           roots[1]));
    EXPECT_FALSE(isSelectedZelkoCollection(std::nullopt, "lib-1", roots[1]));
}

TEST(ZelkoSidebarTest, LibraryRowTexts) {
    struct Case {
        int ready, total;
        std::optional<int> declared;
        std::optional<std::int64_t> bytes;
        const char* subtitle;
    };
    const Case cases[] = {
        {0, 0, 250, std::nullopt, "250"}, {12, 40, std::nullopt, 0, "12/40"},
        {40, 40, 7, 1'240'000'000, "40 · 1.24 GB"}, {0, 0, std::nullopt, std::nullopt, "0"},
    };
    for (const auto& c : cases) {
        ZelkoLibrary library = sidebartesting::zelkoTestLibrary("l", "Main");
        library.readyCount = c.ready;
        library.totalCount = c.total;
        library.declaredPhotoCount = c.declared;
        library.declaredBytes = c.bytes;
        EXPECT_EQ(zelkoLibrarySubtitle(library), c.subtitle);
    }
    ZelkoLibrary library = sidebartesting::zelkoTestLibrary("l", "Main");
    EXPECT_TRUE(zelkoLibraryTooltip(library).starts_with("Zelko library. These are previews"));
    library.machineName = "Studio";
    EXPECT_TRUE(zelkoLibraryTooltip(library).starts_with("Zelko library on Studio. These"));

    library.directoryURL = platform::URL::fileURL("/m/Main.zelkolib");
    EXPECT_TRUE(isCurrentZelkoLibrary(library, platform::URL::fileURL("/m/Main.zelkolib/2024")));
    EXPECT_TRUE(isCurrentZelkoLibrary(library, platform::URL::fileURL("/m/Main.zelkolib")));
    EXPECT_FALSE(isCurrentZelkoLibrary(library, platform::URL::fileURL("/m/Main.zelkolib2")));
    EXPECT_FALSE(isCurrentZelkoLibrary(library, std::nullopt));
}

TEST(ZelkoSidebarTest, EveryChangeNoticeCountsOnce) {
    platform::testing::TestTimeScope time;
    platform::NotificationCenter center;
    ZelkoCollectionsModel model(center);
    center.post(ZelkoCollectionsChanged{});
    center.post(ZelkoCollectionsChanged{});
    EXPECT_EQ(model.revision.get(), 0) << "delivered on the main queue";
    time.runUntilIdle();
    EXPECT_EQ(model.revision.get(), 2);
}

}  // namespace
}  // namespace quillmarsh
