#include <gtest/gtest.h>

#include <map>

#include "app/folders/SuiteDocumentGrid.hpp"
#include "app/siblings/SuiteAppsCatalog.hpp"
#include "app/siblings/tests/SuiteCatalogBackendFake.hpp"
#include "app/xmp/XMPWriteGuard.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

using platform::URL;

class FakeDocumentCatalog : public BrowserSuiteDocuments {
public:
    SuiteCatalogEntries entries(std::string_view appKey) const override {
        auto it = byApp.find(std::string(appKey));
        return std::make_shared<const std::vector<SuiteCatalogEntry>>(
            it == byApp.end() ? std::vector<SuiteCatalogEntry>{} : it->second);
    }
    std::map<std::string, std::vector<SuiteCatalogEntry>> byApp;
};

SuiteCatalogEntry entry(std::string app, std::string name, std::string device,
                        std::string deviceName, std::optional<URL> thumbnail = {},
                        std::string hash = "h1") {
    SuiteCatalogEntry e;
    e.id = platform::UUID::random();
    e.appKey = std::move(app);
    e.name = std::move(name);
    e.contentHash = std::move(hash);
    e.modifiedAt = platform::Date::fromReference(1000);
    e.thumbnailURL = std::move(thumbnail);
    e.deviceID = std::move(device);
    e.deviceName = std::move(deviceName);
    return e;
}

std::string upper(const platform::UUID& id) {
    std::string text = id.string();
    for (auto& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

class SuiteDocumentGridTest : public ::testing::Test {
protected:
    void SetUp() override { catalog.start(); }
    void TearDown() override { XMPWriteGuard::resetForTesting(); }

    const URL thumb = URL::fileURL("/data/SuiteCatalog/thumbs/poster.png");
    std::shared_ptr<FakeDocumentCatalog> documents = std::make_shared<FakeDocumentCatalog>();
    SuiteAppsCatalog catalog{testing::suiteCatalogHooksFor(
        std::make_shared<testing::SuiteCatalogBackendFake>(documents))};
    SuiteDocumentGrid grid{catalog};
};

TEST_F(SuiteDocumentGridTest, GroupsByDeviceAndNamesPlaceholders) {
    auto withThumb = entry("layout", "Flyer.idml", "mac", "MacBook", thumb);
    auto poster = entry("layout", "Poster.idml", "mac", "MacBook");
    auto notes = entry("layout", "Notes", "mac", "MacBook");
    auto unnamed = entry("layout", "Card.idml", "pad", "");
    unnamed.modifiedAt = platform::Date::fromReference(900);  // older device comes second
    auto companion = entry("layout", "Flyer.pdf", "mac", "MacBook");
    companion.companionOf = withThumb.id;
    documents->byApp["layout"] = {withThumb, poster, companion, unnamed, notes};

    const auto listing = grid.listing("layout");

    EXPECT_EQ(listing.appKey, "layout");
    ASSERT_EQ(listing.sections.size(), 2u);
    EXPECT_EQ(listing.sections[0], (GridSection{"MacBook", 3}));
    EXPECT_EQ(listing.sections[1], (GridSection{"Unknown device", 1}));
    ASSERT_EQ(listing.images.size(), 4u);
    ASSERT_EQ(listing.items.size(), 4u);
    EXPECT_EQ(listing.images[0].url, thumb);
    EXPECT_EQ(listing.images[0].id, thumb.path());
    EXPECT_EQ(listing.images[1].id,
              "/.quillmarsh-suite-documents/layout/" + upper(poster.id) + ".idml");
    EXPECT_EQ(listing.images[2].id,
              "/.quillmarsh-suite-documents/layout/" + upper(notes.id) + ".doc");
    EXPECT_EQ(listing.images[1].folderID, listing.images[3].folderID);
    EXPECT_FALSE(listing.images[1].byteSize.has_value());
    EXPECT_EQ(listing.previewDirectory, thumb.deletingLastPathComponent());
    EXPECT_TRUE(listing.changedPreviews.empty());

    ASSERT_TRUE(grid.catalogEntry(thumb).has_value());
    EXPECT_EQ(grid.catalogEntry(thumb)->id, withThumb.id);
    EXPECT_FALSE(grid.catalogEntry(URL::fileURL("/data/SuiteCatalog/thumbs/x.png")));
    // No sidecar is ever written beside the catalogue's thumbnails.
    EXPECT_TRUE(XMPWriteGuard::isReadOnly(URL::fileURL("/data/SuiteCatalog/thumbs/poster.xmp")));
}

TEST_F(SuiteDocumentGridTest, RebuildReportsChangedPreviewsOnly) {
    const URL otherThumb = URL::fileURL("/data/SuiteCatalog/thumbs/other.png");
    auto flyer = entry("layout", "Flyer.idml", "mac", "MacBook", thumb, "h1");
    auto noThumb = entry("layout", "Plain.idml", "mac", "MacBook", {}, "h1");
    documents->byApp["layout"] = {flyer, noThumb};
    const auto first = grid.listing("layout");

    const auto same = grid.listing("layout");
    EXPECT_TRUE(same.changedPreviews.empty());
    EXPECT_EQ(same.signature, first.signature);

    flyer.contentHash = "h2";
    noThumb.contentHash = "h2";
    auto added = entry("layout", "New.idml", "mac", "MacBook", otherThumb);
    documents->byApp["layout"] = {flyer, noThumb, added};
    const auto changed = grid.listing("layout");
    EXPECT_EQ(changed.changedPreviews, std::vector<URL>{thumb});
    EXPECT_NE(changed.signature, first.signature);
}

TEST_F(SuiteDocumentGridTest, IndexFollowsTheLatestBuildAndAStoppedCatalogueListsNothing) {
    documents->byApp["a"] = {entry("a", "One.idml", "mac", "MacBook", thumb)};
    documents->byApp["b"] = {entry("b", "Two.idml", "mac", "MacBook")};
    grid.listing("a");
    ASSERT_TRUE(grid.catalogEntry(thumb));
    grid.listing("b");
    EXPECT_FALSE(grid.catalogEntry(thumb));

    grid.listing("a");
    catalog.stop();
    const auto listing = grid.listing("a");
    EXPECT_TRUE(listing.images.empty());
    EXPECT_TRUE(listing.sections.empty());
    EXPECT_FALSE(listing.previewDirectory);
    EXPECT_FALSE(grid.catalogEntry(thumb));
    EXPECT_TRUE(grid.listing("unknown").items.empty());
}

TEST_F(SuiteDocumentGridTest, WatchesRevisionsOnceOnTheMainQueue) {
    platform::testing::TestTimeScope time;
    int first = 0;
    int second = 0;
    grid.startWatchingRevisions([&] { ++first; });
    grid.startWatchingRevisions([&] { ++second; });
    time.runUntilIdle();
    EXPECT_EQ(first, 0);  // the current revision is not delivered

    catalog.noteContentChanged();
    EXPECT_EQ(first, 0);  // delivered on the main queue
    time.runUntilIdle();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
}

}  // namespace
}  // namespace quillmarsh
