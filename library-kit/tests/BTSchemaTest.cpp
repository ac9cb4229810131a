#include <gtest/gtest.h>

#include "library-kit/BTSchema.hpp"
#include "library-kit/BTZelkoLibrary.hpp"
#include "library-kit/RecordValues.hpp"

namespace librarykit {
namespace {

using platform::cloud::List;
using platform::cloud::RecordID;

const std::string kZoneUUID = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";

TEST(BTSchema, ZoneKindsAndTheirProxiesZones) {
    struct Case {
        std::string zone;
        std::string proxies;
        bool shared;
    };
    const Case cases[] = {
        {"BrambletonLibrary", "BrambletonLibrary-proxies", false},
        {"BrambletonLibrary-proxies", "BrambletonLibrary-proxies", false},
        {"shared-" + kZoneUUID, "shared-" + kZoneUUID, true},
        {"shared-0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d",
         "shared-0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d", true},
        {"shared-holiday", "shared-holiday-proxies", false},
        {"shared-", "shared--proxies", false},
        {"zelkolib-Home", "zelkolib-Home", false},
        {"zelkolib-Home-proxies", "zelkolib-Home-proxies", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BTSchema::proxiesZoneName(c.zone), c.proxies) << c.zone;
        EXPECT_EQ(BTSchema::isSharedFolderZoneName(c.zone), c.shared) << c.zone;
        EXPECT_EQ(BTSchema::sharedFolderID(c.zone).has_value(), c.shared) << c.zone;
    }
    EXPECT_EQ(BTSchema::proxiesZoneName(BTSchema::libraryZoneName),
              BTSchema::libraryProxiesZoneName);
    const auto id = *platform::UUID::parse(kZoneUUID);
    EXPECT_EQ(BTSchema::sharedFolderZoneName(id), "shared-" + kZoneUUID);
    EXPECT_EQ(BTSchema::sharedFolderID("shared-" + kZoneUUID), id);
    EXPECT_TRUE(BTSchema::isZelkoLibraryZoneName("zelkolib-Home-proxies"));
    EXPECT_FALSE(BTSchema::isZelkoLibraryZoneName("Zelkolib-Home"));
}

TEST(BTSchema, ZelkoZoneNamesCleanEachCharacterOnce) {
    EXPECT_EQ(BTZelkoLibrary::zoneName("My Lib/2"), "zelkolib-My-Lib-2");
    EXPECT_EQ(BTZelkoLibrary::zoneName("Az09-_"), "zelkolib-Az09-_");
    EXPECT_EQ(BTZelkoLibrary::zoneName(""), "zelkolib-");
    // A precomposed and a decomposed accent are one character each; so is a
    // family emoji of several code points.
    EXPECT_EQ(BTZelkoLibrary::zoneName("Caf\u00e9"), "zelkolib-Caf-");
    EXPECT_EQ(BTZelkoLibrary::zoneName("Cafe\u0301"), "zelkolib-Caf-");
    EXPECT_EQ(BTZelkoLibrary::zoneName("a\U0001F468\u200D\U0001F469\u200D\U0001F467b"),
              "zelkolib-a-b");

    EXPECT_EQ(BTZelkoLibrary::libraryID("zelkolib-Home"), "Home");
    for (const char* none : {"zelkolib-", "zelkolib-Home-proxies", "BrambletonLibrary"})
        EXPECT_FALSE(BTZelkoLibrary::libraryID(none)) << none;
}

TEST(BTSchema, StringListsReadSingleStringsAndNothingElse) {
    Record record("BTCollection", RecordID{"x", {}});
    record.set("list", List{std::vector<std::string>{"a", "b"}});
    record.set("single", std::string("a"));
    record.set("number", std::int64_t{3});
    record.set("doubles", List{std::vector<double>{1.0}});
    EXPECT_EQ(stringList(record, "list"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(stringList(record, "single"), (std::vector<std::string>{"a"}));
    EXPECT_TRUE(stringList(record, "number").empty());
    EXPECT_TRUE(stringList(record, "doubles").empty());
    EXPECT_TRUE(stringList(record, "missing").empty());
}

}  // namespace
}  // namespace librarykit
