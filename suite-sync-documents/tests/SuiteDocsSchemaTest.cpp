/*
 * Pins down how an application key maps to its zone names and how a document's UUID maps to its
 * record names, in both directions. Builders make a name from a key or UUID, and readers take a
 * name back, giving nullopt for one that does not fit. The tests work on plain values and share no
 * state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include "suite-sync-documents/SuiteDocsSchema.hpp"

namespace suitesyncdocuments {
namespace {

namespace Schema = SuiteDocsSchema;

TEST(SuiteDocsSchema, ZonesOfAnApplication) {
    EXPECT_EQ(Schema::zoneName("zelko"), "SuiteDocs-zelko");
    EXPECT_EQ(Schema::bytesZoneName("zelko"), "SuiteDocs-zelko-bytes");
    const auto zone = Schema::zoneID("zelko");
    EXPECT_EQ(zone.zoneName, "SuiteDocs-zelko");
    EXPECT_EQ(zone.ownerName, platform::cloud::currentUserDefaultName);
    EXPECT_EQ(Schema::bytesZoneID("zelko").zoneName, "SuiteDocs-zelko-bytes");
    EXPECT_EQ(Schema::bytesZoneID("zelko").ownerName, platform::cloud::currentUserDefaultName);
}

TEST(SuiteDocsSchema, ZoneNameTests) {
    struct Case {
        const char* zone;
        bool document;
        bool bytes;
        std::optional<std::string> key;
    };
    // A content zone also counts as a document zone, so "SuiteDocs-zelko-bytes" is true in both
    // columns but yields no key. "SuiteDocs-" has the prefix with nothing after it: still a
    // document zone, again without a key. The prefix must match in case and stand at the very
    // start.
    const Case cases[] = {
        {"SuiteDocs-zelko", true, false, "zelko"},
        {"SuiteDocs-zelko-bytes", true, true, std::nullopt},
        {"SuiteDocs-", true, false, std::nullopt},
        {"SuiteDocs--bytes", true, true, std::nullopt},
        {"suitedocs-zelko", false, false, std::nullopt},
        {"Library", false, false, std::nullopt},
        {"", false, false, std::nullopt},
        {"X-SuiteDocs-zelko", false, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        EXPECT_EQ(Schema::isDocumentZoneName(c.zone), c.document);
        EXPECT_EQ(Schema::isBytesZoneName(c.zone), c.bytes);
        EXPECT_EQ(Schema::appKeyFromZoneName(c.zone), c.key);
    }
}

// A key ending in "-bytes" would name a metadata zone that reads as another
// key's content zone; such keys are refused.
TEST(SuiteDocsSchema, KeysEndingInBytesAreNotUsable) {
    // zoneName("notes-bytes") gives "SuiteDocs-notes-bytes", the same text as
    // bytesZoneName("notes").
    EXPECT_TRUE(Schema::isBytesZoneName(Schema::zoneName("notes-bytes")));
    EXPECT_FALSE(Schema::isUsableAppKey("notes-bytes"));
    EXPECT_FALSE(Schema::isUsableAppKey(""));
    EXPECT_TRUE(Schema::isUsableAppKey("zelko"));
    // Compiles only while isUsableAppKey can be evaluated as a constant expression.
    static_assert(Schema::isUsableAppKey("zelko"));
}

TEST(SuiteDocsSchema, RecordNamesCarryTheUpperCaseIdentifier) {
    // Lower-case input on purpose: the upper-case names expected below then prove that the
    // builders convert the case.
    const auto id = *platform::UUID::parse("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
    EXPECT_EQ(Schema::documentRecordName(id), "doc-0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
    EXPECT_EQ(Schema::bytesRecordName(id), "bytes-0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
    EXPECT_EQ(Schema::documentIDFromRecordName(Schema::documentRecordName(id)), id);
    EXPECT_EQ(Schema::documentIDFromBytesRecordName(Schema::bytesRecordName(id)), id);

    struct Case {
        const char* name;
        bool document;
        bool bytes;
    };
    const Case cases[] = {
        {"doc-0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d", true, false},  // lower case reads
        {"bytes-0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d", false, true},
        {"doc-0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4", false, false},    // one digit short
        {"doc-0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4dx", false, false},  // trailing text
        {"doc-", false, false},
        {"DOC-0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d", false, false},
        {"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d", false, false},
        {"doc-0a1b2c3d4e5f4a6b8c7d9e0f1a2b3c4d", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both readers see each row, so a "bytes-" name must be refused by the document reader and
        // a "doc-" name by the other.
        EXPECT_EQ(Schema::documentIDFromRecordName(c.name).has_value(), c.document);
        EXPECT_EQ(Schema::documentIDFromBytesRecordName(c.name).has_value(), c.bytes);
    }
}

TEST(SuiteDocsSchema, RecordTypesAndPlatforms) {
    EXPECT_EQ(Schema::RecordType::all(), (std::set<std::string>{"SDDocument", "SDDocumentBytes"}));
    EXPECT_EQ(rawValue(SuitePlatform::iOS), "ios");
    EXPECT_EQ(rawValue(SuitePlatform::macOS), "macos");
    EXPECT_EQ(rawValue(SuitePlatform::visionOS), "visionos");
    EXPECT_EQ(rawValue(SuitePlatform::Linux), "linux");
    for (SuitePlatform p : allSuitePlatforms) EXPECT_EQ(suitePlatform(rawValue(p)), p);
    // Parsing is exact: "iOS" fails although "ios" is valid, and the trailing space in "macos " is
    // not trimmed.
    for (const char* other : {"", "iOS", "MACOS", "Linux", "windows", "macos "})
        EXPECT_EQ(suitePlatform(other), std::nullopt) << other;
}

}  // namespace
}  // namespace suitesyncdocuments
