/*
 * Checks the folder record and the recognition of Zelko library folders. A folder's identifier is
 * computed from its volume and path, so separate devices can arrive at the same one without asking
 * each other. Reading fills gaps with values that mean "not known", and writing skips those same
 * values, so a partial record can update a fuller one without wiping it.
 */
#include <gtest/gtest.h>

#include <functional>

#include "library-kit/BTAssetID.hpp"
#include "library-kit/BTFolderRecord.hpp"
#include "library-kit/BTZelkoLibrary.hpp"
#include "library-kit/tests/RecordFixture.hpp"

namespace librarykit {
namespace {

using platform::cloud::Asset;
using platform::cloud::Record;
using testing::kZone;

const auto kFolderUUID = *platform::UUID::parse("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");
const std::string kFolderName = "folder-" + uppercaseUUIDString(kFolderUUID);

TEST(BTFolderRecord, EqualHomePathsOnTwoDevicesAreTwoFoldersOneDiskIsOne) {
    using Volume = BTFolderRecord::Volume;
    // The volume's kind and identity both enter the identifier: a device stands for its own disk,
    // a removable volume for itself wherever it is plugged in.
    const Volume laptop{Volume::Kind::device, "11111111-1111-4111-8111-111111111111"};
    const Volume desktop{Volume::Kind::device, "22222222-2222-4222-8222-222222222222"};
    const Volume card{Volume::Kind::removable, "1234-ABCD"};
    const auto home = "/home/anna/Pictures";
    EXPECT_NE(BTFolderRecord::folderID(laptop, home), BTFolderRecord::folderID(desktop, home));
    // Outer slashes do not count, so "/home/anna/Pictures" and "home/anna/Pictures/" give one
    // identifier.
    EXPECT_EQ(BTFolderRecord::folderID(laptop, home),
              BTFolderRecord::folderID(laptop, "home/anna/Pictures/"));
    // The same card seen on either computer (mounted anywhere) is one folder.
    EXPECT_EQ(BTFolderRecord::folderID(card, "DCIM/100"),
              BTFolderRecord::folderID(card, "/DCIM/100"));
    EXPECT_NE(BTFolderRecord::folderID(card, "DCIM/100"),
              BTFolderRecord::folderID(card, "DCIM/101"));
    // A device and a volume with the same identity text never collide.
    EXPECT_NE(BTFolderRecord::folderID({Volume::Kind::device, "1234-ABCD"}, "DCIM/100"),
              BTFolderRecord::folderID(card, "DCIM/100"));
    const auto id = BTFolderRecord::folderID(laptop, home);
    // The high half of byte 6 holds the UUID version, and 5 marks one derived from a name instead
    // of drawn at random. The top two bits of byte 8 are the variant, binary 10.
    EXPECT_EQ(id.bytes[6] >> 4, 5);
    EXPECT_EQ(id.bytes[8] >> 6, 2);
}

TEST(BTFolderRecord, ReadTable) {
    struct Case {
        std::string name;
        // Gets a record that has just its type and name, and may add fields or replace the record
        // altogether.
        std::function<void(Record&)> change;
        // Takes the optional itself, so one table can cover both refusals and values.
        std::function<bool(const std::optional<BTFolderRecord>&)> expect;
    };
    const Case cases[] = {
        {"asset type", [](Record& r) { r = Record("BTAsset", r.recordID()); },
         [](const auto& v) { return !v; }},
        {"asset name",
         [](Record& r) {
             r = Record("BTFolder", {"asset-" + uppercaseUUIDString(kFolderUUID), kZone});
         },
         [](const auto& v) { return !v; }},
        {"lower-case name",
         [](Record& r) {
             // A lower-case name is accepted on reading, but recordID builds the upper-case form.
             // The name computed from a folder can therefore differ from that of the record it was
             // read from.
             r = Record("BTFolder", {"folder-aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee", kZone});
         },
         [](const auto& v) { return v && v->recordID(kZone).recordName == kFolderName; }},
        {"only the name", [](Record&) {},
         [](const auto& v) {
             // Counts fall back to -1, which keeps "not known" apart from a true 0, and isFavorite
             // stays unset instead of becoming false.
             return v && v->id == kFolderUUID && v->displayName.empty() && v->photoCount == -1 &&
                    v->totalBytes == -1 && !v->isFavorite && !v->thumbnail && v->schemaVersion == 1;
         }},
        {"photoCount as text", [](Record& r) { r.set("photoCount", std::string("12")); },
         [](const auto& v) { return v && v->photoCount == -1; }},
        {"isFavorite 7 and 0",
         [](Record& r) {
             // Any number but 0 would be taken as a flag that is set, as 7 is here, and a
             // floating-point 1e3 is accepted for a whole number.
             r.set("isFavorite", std::int64_t{7});
             r.set("totalBytes", 1e3);
         },
         [](const auto& v) { return v && v->isFavorite == true && v->totalBytes == 1000; }},
        {"isFavorite 0", [](Record& r) { r.set("isFavorite", std::int64_t{0}); },
         [](const auto& v) { return v && v->isFavorite == false && !v->isMarkedFavorite(); }},
    };
    for (const auto& c : cases) {
        Record record("BTFolder", {kFolderName, kZone});
        c.change(record);
        EXPECT_TRUE(c.expect(BTFolderRecord::read(record))) << c.name;
    }
}

TEST(BTFolderRecord, WriteLeavesWhatIsNotGiven) {
    testing::AssetFiles files;
    BTFolderRecord full;
    full.id = kFolderUUID;
    full.displayName = "Trips";
    full.deviceID = "DEV-A";
    full.deviceName = "studio";
    full.thumbnail = files.make("mosaic.png");
    full.photoCount = 4;
    full.totalBytes = 400;
    full.libraryID = "L1";
    full.libraryName = "Home";
    full.isFavorite = true;
    auto record = full.makeRecord(kZone);
    EXPECT_EQ(BTFolderRecord::read(record), full);

    // The counts, library fields and isFavorite keep their defaults here, which write takes as
    // "not given". The values already in the record must survive.
    BTFolderRecord announced;
    announced.id = kFolderUUID;
    announced.displayName = "Trips 2";
    announced.thumbnail = Asset(std::filesystem::path());  // no file path
    announced.write(record);
    const auto back = *BTFolderRecord::read(record);
    EXPECT_EQ(back.displayName, "Trips 2");
    // deviceName is a plain string without a "not given" state, so the empty one overwrites
    // "studio".
    EXPECT_EQ(*record.get<std::string>("deviceName"), "");
    EXPECT_EQ(back.photoCount, 4);
    EXPECT_EQ(back.totalBytes, 400);
    EXPECT_EQ(back.libraryID, "L1");
    EXPECT_EQ(back.libraryName, "Home");
    EXPECT_EQ(back.isFavorite, true);
    EXPECT_EQ(back.thumbnail->localPath().filename(), "mosaic.png");
    // false and 0 are real values, unlike unset and -1, so this time they replace what the record
    // holds.
    announced.isFavorite = false;
    announced.photoCount = 0;
    announced.write(record);
    EXPECT_EQ(*record.get<std::int64_t>("isFavorite"), 0);
    EXPECT_EQ(*record.get<std::int64_t>("photoCount"), 0);

    // A folder without a deviceID is not counted as belonging to another device.
    EXPECT_FALSE(announced.belongsToOtherDevice("DEV-B"));  // no deviceID
    EXPECT_TRUE(full.belongsToOtherDevice("DEV-B"));
    EXPECT_FALSE(full.belongsToOtherDevice("DEV-A"));
    full.displayPath = "/a//b/";
    EXPECT_EQ(full.displayPathComponents(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(BTFolderRecord::displayPathFromComponents({"a", "b"}), "a/b");
}

TEST(BTFolderRecord, ZelkoFolderTable) {
    using S = std::optional<std::string>;
    struct Case {
        S libraryID, deviceName, macPath;
        bool zelko;
        S nameFromPath;
    };
    // One sign is enough: a library ID, a device name with the prefix, or a path component ending
    // in .zelkolib. The prefix needs the long dash, so a plain hyphen fails. The ending matches in
    // any letter case but needs a name in front of it, which "/p/.zelkolib/x" lacks.
    const Case cases[] = {
        {"L1", {}, {}, true, {}},
        {"", "Zelko \u2014 Home", {}, true, {}},
        {{}, "Zelko - Home", "/Users/a/Pictures", false, {}},
        {{}, {}, "/Volumes/x/Home.zelkolib/Masters", true, "Home"},
        {{}, {}, "/p/Home.ZELKOLIB", true, "Home"},
        {{}, {}, "/p/.zelkolib/x", false, {}},
        {{}, {}, "", false, {}},
        {{}, {}, "/p/Caf\u00e9.zelkolib", true, "Caf\u00e9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BTZelkoLibrary::isZelkoFolder(c.libraryID, c.deviceName, c.macPath), c.zelko)
            << c.macPath.value_or("-");
        EXPECT_EQ(BTZelkoLibrary::libraryName(c.macPath), c.nameFromPath)
            << c.macPath.value_or("-");
    }
    EXPECT_EQ(BTZelkoLibrary::libraryNameFromDeviceName("Zelko \u2014 Home"), "Home");
    // A name without the prefix comes back unchanged, not empty.
    EXPECT_EQ(BTZelkoLibrary::libraryNameFromDeviceName("studio"), "studio");
    // The sources are tried in order: the given name, the path, then the last argument. Empty ones
    // are passed over, and when none is left the result is nullopt, not an empty name.
    EXPECT_EQ(BTZelkoLibrary::libraryName(S{""}, S{"/a/B.zelkolib"}, S{"F"}), "B");
    EXPECT_EQ(BTZelkoLibrary::libraryName(S{}, S{"/a"}, S{"F"}), "F");
    EXPECT_EQ(BTZelkoLibrary::libraryName(S{}, S{}, S{""}), std::nullopt);
    BTFolderRecord folder;
    folder.deviceName = "Zelko \u2014 Home";
    EXPECT_TRUE(BTZelkoLibrary::isZelkoFolder(folder));
    // The size counts UTF-8 bytes, not characters: "Zelko" and a space are 6, the long dash 3 and
    // the closing space 1.
    EXPECT_EQ(BTZelkoLibrary::deviceNamePrefix.size(), 10u);
}

}  // namespace
}  // namespace librarykit
