#include <gtest/gtest.h>

#include <fstream>

#include "app/folders/BrowserSuiteDocuments.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"
#include "suite-sync-documents/SuiteDocsSchema.hpp"

namespace quillmarsh {
namespace {

// The browser reads the suite's catalogue as it is on disk, before any fetch.
TEST(BrowserSuiteDocuments, ReadsTheSuiteCatalogueNewestFirstWithItsDevices) {
    platform::testing::TestTimeScope time;
    const auto folder = platform::testing::makeScratchFolder("reader") / "SuiteCatalog";
    std::filesystem::create_directories(folder);
    const std::string older = "0E6F2A8C-3B5D-4C1E-9F7A-2D4B6C8E0A1F";
    const std::string newer = "1E6F2A8C-3B5D-4C1E-9F7A-2D4B6C8E0A1F";
    const auto readerEntry = [](const std::string& id, double date, const std::string& extra) {
        return R"({"id":")" + id + R"(","appKey":"ka","name":"n)" + std::to_string(int(date)) +
               R"(","relativePath":"p","contentType":"t","byteSize":3,"contentHash":"h",)"
               R"("modifiedAt":)" +
               std::to_string(date) + R"(,"deviceName":"Desk","platform":"ios","appBuild":"1")" +
               extra + "}";
    };
    std::ofstream(folder / "catalog-ka.json")
        << "[" << readerEntry(older, 10, R"(,"deviceID":"D1","thumbnailURL":"file:///t/a.png")")
        << "," << readerEntry(newer, 20, R"(,"companionOf":")" + older + R"(")") << "]";
    auto suite = suitesyncdocuments::SuiteDocumentCatalog::make(
        {"ka"}, folder, "iCloud.tollbridgeyards.mossgardener",
        suitesynccore::SyncEntitlementCheck::automatic, {});
    ASSERT_TRUE(suite);
    auto reading = browserSuiteDocuments(*suite);
    ASSERT_TRUE(reading);
    const auto list = reading->entries("ka");
    const auto& entries = *list;
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "n20");
    EXPECT_EQ(entries[0].deviceID, std::nullopt);
    EXPECT_EQ(entries[0].companionOf, platform::UUID::parse(older));
    EXPECT_EQ(entries[1].deviceID, "D1");
    EXPECT_EQ(entries[1].deviceName, "Desk");
    EXPECT_EQ(entries[1].platform, "ios");
    EXPECT_EQ(entries[1].thumbnailURL, platform::URL::fileURL("/t/a.png"));
    EXPECT_EQ(entries[1].modifiedAt, platform::Date::fromReference(10));
    EXPECT_TRUE(reading->entries("kb")->empty());
    EXPECT_FALSE(browserSuiteDocuments(nullptr));

    // Every read copies the catalogue's list of that moment; none is kept.
    EXPECT_NE(reading->entries("ka"), list);
    EXPECT_EQ(*reading->entries("ka"), *list);
    (*suite)->applyFetchedDeletions(
        {platform::cloud::RecordID{
            suitesyncdocuments::SuiteDocsSchema::documentRecordName(*platform::UUID::parse(newer)),
            suitesyncdocuments::SuiteDocsSchema::zoneID("ka")}},
        platform::cloud::DatabaseScope::privateDatabase);
    const auto changed = reading->entries("ka");
    ASSERT_EQ(changed->size(), 1u);
    EXPECT_EQ(changed->front().name, "n10");
    EXPECT_EQ(list->size(), 2u);
    (*suite)->queue().sync([] {});  // the save of the change
}

}  // namespace
}  // namespace quillmarsh
