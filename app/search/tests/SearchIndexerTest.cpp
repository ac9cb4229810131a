#include <gtest/gtest.h>

#include "app/search/SearchDefaults.hpp"
#include "app/search/SearchIndexer.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/UserDefaults.hpp"

namespace quillmarsh {
namespace {

using platform::URL;

class SearchIndexerTest : public ::testing::Test {
protected:
    void TearDown() override {
        platform::UserDefaults::standard().removeObject(SearchDefaults::indexingEnabled.key());
        indexer.ingestQueue().sync([] {});
    }
    SearchIndexer indexer;
};

TEST_F(SearchIndexerTest, KeepsRootsScopeAndPriorityOnlyWhileIndexingIsOn) {
    EXPECT_TRUE(SearchIndexer::indexingEnabled());  // absent means on
    EXPECT_FALSE(indexer.libraryRoots());
    indexer.setLibraryRoots({"/a", "/b"}, true);
    EXPECT_EQ(indexer.libraryRoots(), (std::vector<std::string>{"/a", "/b"}));
    indexer.setScopeRoot("/a/x");
    EXPECT_EQ(indexer.scopeRoot(), "/a/x");
    indexer.setScopeRoot(std::nullopt);
    EXPECT_FALSE(indexer.scopeRoot());

    ImageFile photo;
    photo.url = URL::fileURL("/a/x/1.jpg");
    indexer.prioritize(
        URL::fileURL("/a/x/", true),
        {BrowserItem::folder(URL::fileURL("/a/x/sub", true)), BrowserItem::image(photo)});
    EXPECT_EQ(indexer.priorityPrefixes(), (std::vector<std::string>{"/a/x", "/a/x/1.jpg"}));

    platform::UserDefaults::standard().set(SearchDefaults::indexingEnabled.key(), false);
    EXPECT_FALSE(SearchIndexer::indexingEnabled());
    indexer.prioritize(URL::fileURL("/b", true), {});
    EXPECT_EQ(indexer.priorityPrefixes().front(), "/a/x");
}

TEST_F(SearchIndexerTest, SharedInstanceCanBeReplacedAndRestored) {
    auto fake = std::make_shared<SearchIndexer>();
    platform::SharedInstance<SearchIndexer>::replace(fake);
    EXPECT_EQ(&SearchIndexer::shared(), fake.get());
    platform::SharedInstance<SearchIndexer>::replace(nullptr);
    EXPECT_NE(&SearchIndexer::shared(), fake.get());
}

}  // namespace
}  // namespace quillmarsh
