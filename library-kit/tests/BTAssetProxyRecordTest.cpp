/*
 * Checks how the preview file of an asset, with its edge length and HDR flag, is read from and
 * written to a cloud record. Reading is lenient: the record type and name decide whether there is
 * a value, and odd fields fall back to defaults. Writing is careful with the file: a value that
 * has none leaves the record's file in place while other fields are still updated.
 */
#include <gtest/gtest.h>

#include "library-kit/BTAssetID.hpp"
#include "library-kit/BTAssetProxyRecord.hpp"
#include "library-kit/tests/RecordFixture.hpp"

namespace librarykit {
namespace {

using platform::cloud::Asset;
using platform::cloud::Record;
using testing::kZone;

const auto kProxyAssetID = *platform::UUID::parse("11111111-2222-4333-8444-555555555555");
const std::string kProxyName = "proxy-" + uppercaseUUIDString(kProxyAssetID);

TEST(BTAssetProxyRecord, ReadTable) {
    struct Case {
        std::string name;
        Record record;
        std::optional<BTAssetProxyRecord> expected;
    };
    // A stored 2 counts as true, 4096.6 is cut to 4096, and the assetID field loses to the ID in
    // the record name.
    Record hdr("BTAssetProxy", {kProxyName, kZone});
    hdr.set("proxyIsHDR", std::int64_t{2});
    hdr.set("proxyLongEdge", 4096.6);
    hdr.set("assetID", std::string("FFFFFFFF-0000-4000-8000-000000000001"));
    // Text where a file or number belongs reads as absent or 0, while the real number 3.0 is still
    // accepted as schema version 3.
    Record mistyped("BTAssetProxy", {kProxyName, kZone});
    mistyped.set("proxy", std::string("/tmp/x.heic"));
    mistyped.set("proxyLongEdge", std::string("4096"));
    mistyped.set("schemaVersion", 3.0);
    const Case cases[] = {
        {"asset type", Record("BTAsset", {kProxyName, kZone}), std::nullopt},
        {"asset name",
         Record("BTAssetProxy", {"asset-" + uppercaseUUIDString(kProxyAssetID), kZone}),
         std::nullopt},
        {"only the name", Record("BTAssetProxy", {kProxyName, kZone}),
         BTAssetProxyRecord{kProxyAssetID, std::nullopt, 0, false, 1}},
        {"HDR 2, real edge, disagreeing assetID", hdr,
         BTAssetProxyRecord{kProxyAssetID, std::nullopt, 4096, true, 1}},
        {"mistyped", mistyped, BTAssetProxyRecord{kProxyAssetID, std::nullopt, 0, false, 3}},
    };
    for (const auto& c : cases) EXPECT_EQ(BTAssetProxyRecord::read(c.record), c.expected) << c.name;
}

TEST(BTAssetProxyRecord, WriteKeepsTheRecordsFileWhenNoneIsGiven) {
    testing::AssetFiles files;
    BTAssetProxyRecord value{kProxyAssetID, files.make("proxy.heic"), 2048, true, 1};
    auto record = value.newRecord(kZone);
    EXPECT_EQ(record.recordID().recordName, kProxyName);
    EXPECT_EQ(*record.get<std::string>("assetID"), uppercaseUUIDString(kProxyAssetID));
    EXPECT_EQ(*record.get<std::int64_t>("proxyIsHDR"), 1);
    // This round trip needs the flag, which is stored as the integer 1, to come back as a bool.
    EXPECT_EQ(BTAssetProxyRecord::read(record), value);

    // Written over the same record on purpose, so the file from the first write is there to be
    // kept.
    BTAssetProxyRecord without{kProxyAssetID, std::nullopt, 1024, false, 1};
    without.write(record);
    EXPECT_EQ(record.get<Asset>("proxy")->localPath().filename(), "proxy.heic");
    // A handle with an empty path counts as no file; writing it would otherwise replace a good
    // file with nothing. The flag does change, from 1 to 0.
    BTAssetProxyRecord pathless{kProxyAssetID, Asset(std::filesystem::path()), 1024, false, 1};
    pathless.write(record);
    EXPECT_EQ(record.get<Asset>("proxy")->localPath().filename(), "proxy.heic");
    EXPECT_EQ(*record.get<std::int64_t>("proxyIsHDR"), 0);
    // The file is not looked at: a handle on one not there is written as given.
    BTAssetProxyRecord gone{kProxyAssetID, files.gone("p"), 1024, false, 1};
    gone.write(record);
    EXPECT_EQ(record.get<Asset>("proxy")->localPath().filename(), "gone-p");

    auto other = value;
    other.isHDR = false;
    EXPECT_NE(other, value);
}

}  // namespace
}  // namespace librarykit
