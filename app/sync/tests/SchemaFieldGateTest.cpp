#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "app/log/BufferedLogger.hpp"
#include "app/log/tests/LogCapture.hpp"
#include "app/sync/SchemaFieldGate.hpp"
#include "app/sync/SyncStore.hpp"
#include "library-kit/BTAssetID.hpp"
#include "platform/UserDefaults.hpp"

namespace quillmarsh {
namespace {

using GateField = SchemaFieldGate::Field;
using platform::cloud::CloudError;
using platform::cloud::CloudErrorCode;
using platform::cloud::Record;

GateField gateAsset(std::string name) {
    return {std::string("BTAsset"), std::move(name)};
}

std::filesystem::path gateDeferredFile() {
    return std::filesystem::path(SyncStore::syncFolderURL().path()) /
           SchemaFieldGate::deferredFileName;
}

class SchemaFieldGateTest : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear() {
        platform::UserDefaults::standard().removeObject(std::string(SchemaFieldGate::defaultsKey));
        std::filesystem::remove(gateDeferredFile());
        SchemaFieldGate::resetForTesting();
    }
    static std::string capturedLog(const std::function<void()>& body) {
        return testing::capturedLog(body);
    }
};

TEST_F(SchemaFieldGateTest, ThePatternFindsRefusedFieldsAndWidensThemToTheirGroups) {
    EXPECT_EQ(SchemaFieldGate::errorPattern.size(), 204u);
    const std::vector<GateField> searchGroup{
        gateAsset("ocrText"),   gateAsset("searchTags"),    gateAsset("searchTagScores"),
        gateAsset("faceCount"), gateAsset("visionVersion"), gateAsset("visionDevice")};
    struct Case {
        std::string text;
        std::vector<GateField> fields;
    };
    const Case cases[] = {
        {"Cannot create or modify field 'ocrText' in record 'BTAsset' in Production schema",
         searchGroup},
        {"Unknown field peopleNames", {{std::nullopt, "peopleNames"}, gateAsset("peopleNames")}},
        {"Cannot use an empty list to initialize a new field (field 'tags' in record "
         "'BTCollection')",
         {{std::string("BTCollection"), "tags"}}},
        {"cannot create or modify field \"x_1\" in record type BTFolder",
         {{std::string("BTFolder"), "x_1"}}},
        {"Unknown field 'ocrText' in record 'BTFolder'", {{std::string("BTFolder"), "ocrText"}}},
        {"Cannot create or modify field 'maskAsset' in record 'BTAsset' in Production schema; "
         "Cannot create or modify field 'thumb' in record 'BTFolder' in Production schema; "
         "Cannot create or modify field 'thumb' in record 'BTFolder' in Production schema",
         {gateAsset("maskAsset"), {std::string("BTFolder"), "thumb"}, gateAsset("maskModifiedAt")}},
        // Other refusals of the server name fields too, and must not match.
        {"Field 'rating' is not marked queryable", {}},
        {"Did not find record type: BTThing", {}},
        {"Invalid value for field 'rating' of record type 'BTAsset': expected int64, got string",
         {}},
        {"CANNOT CREATE OR MODIFY FIELD 'ocrText'", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SchemaFieldGate::missingFields(c.text), c.fields) << c.text;

    // Long runs in a server's text neither overflow the matcher nor yield a
    // name longer than the cloud allows.
    const std::string spaces(200'000, ' ');
    EXPECT_EQ(SchemaFieldGate::missingFields("Unknown field" + spaces + "'thumb'" + spaces + "in" +
                                             spaces + "record BTFolder"),
              (std::vector<GateField>{{std::string("BTFolder"), "thumb"}}));
    EXPECT_TRUE(SchemaFieldGate::missingFields("Unknown field '" + std::string(200'000, 'a') + "'")
                    .empty());
    const std::string longest(255, 'n');
    EXPECT_EQ(SchemaFieldGate::missingFields("Unknown field " + longest),
              (std::vector<GateField>{{std::nullopt, longest}}));
}

TEST_F(SchemaFieldGateTest, TheErrorTextJoinsTheErrorAndEachItemError) {
    auto item = CloudError::make(
        CloudErrorCode::invalidArguments,
        "Cannot create or modify field 'ocrText' in record 'BTAsset' in Production schema");
    item.userInfo = {{"field", "ocrText"}};
    auto error = CloudError::partial({{platform::cloud::RecordID{"asset-1", {}}, item}});
    error.userInfo = {{"a", "1"}, {"b", "2"}};
    const std::string text = SchemaFieldGate::errorText(error);
    EXPECT_EQ(text, error.description + " a=1; b=2 " + item.description + " field=ocrText");
    EXPECT_EQ(SchemaFieldGate::missingFields(text).size(), 6u);
}

TEST_F(SchemaFieldGateTest, LearnedFieldsAreStoredSortedLoggedOnceAndLoadedBack) {
    std::vector<GateField> added;
    const auto log = capturedLog([&] {
        added = SchemaFieldGate::learn(
            {gateAsset("ocrText"), gateAsset("faceCount"), {std::nullopt, "thumb"}});
        EXPECT_TRUE(SchemaFieldGate::learn({gateAsset("ocrText")}).empty());
        EXPECT_TRUE(SchemaFieldGate::learn({}).empty());
    });
    EXPECT_EQ(added, (std::vector<GateField>{
                         gateAsset("ocrText"), gateAsset("faceCount"), {std::nullopt, "thumb"}}));
    EXPECT_NE(log.find("☁️ Sync: lo schema di Production non ha ancora i campi «faceCount», "
                       "«ocrText» del record BTAsset — lo tolgo dal record e rimando (il resto "
                       "della sync non si ferma). cloudctl schema deploy, record BTAsset: "
                       "faceCount, ocrText\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("non ha ancora il campo «thumb» del record ? — "), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;

    auto& defaults = platform::UserDefaults::standard();
    const std::string key(SchemaFieldGate::defaultsKey);
    EXPECT_EQ(
        *defaults.arrayForKey(key),
        (platform::ValueArray{platform::Value("*|thumb"), platform::Value("BTAsset|faceCount"),
                              platform::Value("BTAsset|ocrText")}));

    defaults.set(key, platform::Value(platform::ValueArray{
                          platform::Value("BTAsset|ocrText"), platform::Value("noBar"),
                          platform::Value("BTAsset|"), platform::Value("*|thumb"),
                          platform::Value("|x"), platform::Value(3)}));
    SchemaFieldGate::resetForTesting();
    EXPECT_EQ(
        SchemaFieldGate::missingFieldSet(),
        (std::set<GateField>{gateAsset("ocrText"), {std::nullopt, "thumb"}, {std::nullopt, "x"}}));
}

TEST_F(SchemaFieldGateTest, MissingFieldsAreLeftOutOfStrippableRecordsOnly) {
    auto writer = [](Record& record) {
        record.set("ocrText", std::string("words"));
        record.set("fileName", std::string("a.jpg"));
        record.remove("thumb");
    };
    auto base = [](std::string type) {
        Record record(std::move(type), {"asset-1", {}});
        record.set("thumb", std::string("old"));
        platform::cloud::SystemFields system;
        system.recordChangeTag = "tag-7";
        record.setSystemFields(system);
        record.clearChangedKeys();
        return record;
    };

    auto full = base("BTAsset");
    EXPECT_TRUE(SchemaFieldGate::apply(full, writer).empty()) << "nothing missing";
    EXPECT_EQ(full.allKeys(), (std::vector<std::string>{"fileName", "ocrText"}));

    SchemaFieldGate::learn({{std::nullopt, "ocrText"}, {std::string("BTFolder"), "fileName"}});
    auto stripped = base("BTAsset");
    EXPECT_EQ(SchemaFieldGate::apply(stripped, writer), (std::vector<std::string>{"ocrText"}));
    EXPECT_EQ(stripped.allKeys(), (std::vector<std::string>{"fileName"}))
        << "a key the writer removed is removed from the record too";
    EXPECT_EQ(stripped.recordChangeTag(), std::optional<std::string>("tag-7"));
    EXPECT_TRUE(stripped.changedKeys().contains("thumb"));

    auto history = base("BTAssetHistory");
    EXPECT_TRUE(SchemaFieldGate::apply(history, writer).empty());
    EXPECT_EQ(history.allKeys(), (std::vector<std::string>{"fileName", "ocrText"}));
    EXPECT_FALSE(SchemaFieldGate::strippableRecordTypes().contains("BTAssetHistory"));
}

TEST_F(SchemaFieldGateTest, TakingTheDeferredPhotosForgetsEverythingAndNamesTheBitsToResend) {
    auto nothing = SchemaFieldGate::takeDeferred();
    EXPECT_TRUE(nothing.fields.empty());
    EXPECT_TRUE(nothing.assets.empty());
    EXPECT_EQ(nothing.pendingBits, 0);

    SchemaFieldGate::learn(
        SchemaFieldGate::missingFields("Unknown field 'ocrText' in record 'BTAsset'"));
    const auto photo = platform::UUID::random();
    const auto second = platform::UUID::random();
    {
        std::lock_guard guard(SchemaFieldGate::lock());
        SchemaFieldGate::deferAsset(photo);
        SchemaFieldGate::deferAsset(second);
        SchemaFieldGate::deferAsset(photo);
    }
    std::ofstream(gateDeferredFile(), std::ios::app) << "not a UUID\n\n";
    {
        std::lock_guard guard(SchemaFieldGate::lock());
        SchemaFieldGate::deferAsset(photo);
    }
    std::ifstream in(gateDeferredFile());
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, librarykit::uppercaseUUIDString(photo));

    auto taken = SchemaFieldGate::takeDeferred();
    EXPECT_EQ(taken.fields.size(), 6u);
    EXPECT_EQ(taken.assets, (std::vector<platform::UUID>{photo, second}));
    EXPECT_EQ(taken.pendingBits, 1 | 16);
    EXPECT_FALSE(std::filesystem::exists(gateDeferredFile()));
    EXPECT_FALSE(
        platform::UserDefaults::standard().object(std::string(SchemaFieldGate::defaultsKey)));
    EXPECT_TRUE(SchemaFieldGate::missingFieldSet().empty());

    // A mask field alone resends the record and the mask; a deferral after
    // the take starts a new file.
    SchemaFieldGate::learn({gateAsset("maskAsset")});
    {
        std::lock_guard guard(SchemaFieldGate::lock());
        SchemaFieldGate::deferAsset(second);
    }
    auto again = SchemaFieldGate::takeDeferred();
    EXPECT_EQ(again.assets, (std::vector<platform::UUID>{second}));
    EXPECT_EQ(again.pendingBits, 1 | 32);
}

}  // namespace
}  // namespace quillmarsh
