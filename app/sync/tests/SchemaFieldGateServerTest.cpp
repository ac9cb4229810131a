#include <gtest/gtest.h>

#include <filesystem>

#include "app/sync/SchemaFieldGate.hpp"
#include "app/sync/SyncStore.hpp"
#include "library-kit/BTAssetRecord.hpp"
#include "library-kit/BTSchema.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/cloud/server/Admin.hpp"
#include "platform/cloud/testing/BackendFixture.hpp"

namespace quillmarsh {
namespace {

namespace gatecloud = platform::cloud;
using GateServerFixture = platform::cloud::testing::BackendFixture;

TEST(SchemaFieldGateServer, AProductionSchemaWithoutOCRTextTeachesTheGateAndTheRestGoesUp) {
    platform::UserDefaults::standard().removeObject(std::string(SchemaFieldGate::defaultsKey));
    SchemaFieldGate::resetForTesting();
    auto made = GateServerFixture::make(gatecloud::testing::Backend::sqlite);
    ASSERT_TRUE(made) << made.error().description;
    auto& fixture = **made;
    librarykit::BTAssetRecord photo;
    photo.id = platform::UUID::random();
    photo.folderID = platform::UUID::random();
    photo.fileName = "IMG_1.JPG";
    photo.relativePath = "IMG_1.JPG";
    photo.macRootPath = "/home/u/Pictures";
    photo.search =
        librarykit::BTAssetSearchFields::make({"cat"}, {0.9}, "hello", 1, 3, "box", std::nullopt);
    auto writer = [&](gatecloud::Record& record) { photo.write(record); };

    // Development learns every field of the photo, Production gets them all
    // but the recognised text.
    const gatecloud::RecordZoneID zone{std::string(librarykit::BTSchema::libraryZoneName),
                                       std::string(gatecloud::currentUserDefaultName)};
    gatecloud::ModifyRecordZonesRequest zones;
    zones.recordZonesToSave = {gatecloud::RecordZone{zone, std::nullopt}};
    auto development = fixture.container("alice", gatecloud::Environment::development);
    ASSERT_TRUE(development);
    ASSERT_TRUE(development->privateCloudDatabase().modifyRecordZones(zones));
    ASSERT_TRUE(development->privateCloudDatabase().saveRecord(photo.newRecord(zone)));
    ASSERT_TRUE(gatecloud::server::admin::deploySchema(fixture.store()));
    fixture.withoutProductionFields({"BTAsset.ocrText"});
    auto production = fixture.container("alice", gatecloud::Environment::production);
    ASSERT_TRUE(production);
    ASSERT_TRUE(production->privateCloudDatabase().modifyRecordZones(zones));

    gatecloud::Record first(std::string(librarykit::BTSchema::RecordType::asset),
                            photo.recordID(zone));
    EXPECT_TRUE(SchemaFieldGate::apply(first, writer).empty());
    auto refused = production->privateCloudDatabase().saveRecord(first);
    ASSERT_FALSE(refused);
    const auto learned = SchemaFieldGate::learn(
        SchemaFieldGate::missingFields(SchemaFieldGate::errorText(refused.error())));
    EXPECT_EQ(learned.size(), 6u) << SchemaFieldGate::errorText(refused.error());

    gatecloud::Record second(std::string(librarykit::BTSchema::RecordType::asset),
                             photo.recordID(zone));
    const auto leftOut = SchemaFieldGate::apply(second, writer);
    EXPECT_EQ(leftOut, (std::vector<std::string>{"faceCount", "ocrText", "searchTagScores",
                                                 "searchTags", "visionDevice", "visionVersion"}));
    auto saved = production->privateCloudDatabase().saveRecord(second);
    ASSERT_TRUE(saved) << saved.error().description;
    EXPECT_FALSE(saved->get("ocrText"));
    EXPECT_TRUE(saved->get("fileName"));
    SchemaFieldGate::takeDeferred();
}

}  // namespace
}  // namespace quillmarsh
