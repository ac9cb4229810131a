/*
 * Checks the JSON text of the shared-folder catalogue and the marker note made for one folder. A
 * sample catalogue feeds most tests: it is compared with a golden file, decoded back, given
 * awkward text, and damaged one value at a time to show that decoding refuses the whole text. Each
 * test builds its own copy, so no order of tests matters. A change of format needs the sample, the
 * golden file and the expected strings to change together.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/sharedfolders/SharedFolderCatalog.hpp"
#include "platform/FileSystem.hpp"

namespace {

using quillmarsh::SharedFolderAssetEntry;
using quillmarsh::SharedFolderCatalogFile;
using quillmarsh::SharedFolderEntry;

// The golden files are read from the source tree, so the build has to define QM_SOURCE_DIR.
const std::filesystem::path catalogGoldenFolder =
    std::filesystem::path(QM_SOURCE_DIR) / "app/sharedfolders/tests/golden";

// An unreadable golden file fails the test by name and yields an empty string, so the caller's
// comparison goes on without dereferencing nothing.
std::string catalogGoldenText(const char* name) {
    auto bytes = platform::FileSystem::readUTF8(catalogGoldenFolder / name);
    EXPECT_TRUE(bytes) << name;
    return bytes ? *bytes : std::string();
}

// One shared folder with every optional member set and one device folder with none.
SharedFolderCatalogFile catalogSample() {
    SharedFolderCatalogFile file;
    SharedFolderEntry shared;
    // Written in lower case on purpose: the marker test expects the same id back in upper case.
    shared.folderID = *platform::UUID::parse("6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5b");
    shared.zoneName = "shared-6F1C2A3B-4D5E-4F60-8A9B-0C1D2E3F4A5B";
    shared.ownerName = "_ann";
    shared.directoryName = "Trip";
    shared.displayName = "Trip";
    shared.displayPath = "Photos/Trip";
    shared.rootName = "Photos";
    shared.ownerDisplayName = "Ann Example";
    shared.canEdit = true;
    shared.permissionKnown = true;
    shared.shareRecordName = "cloudkit.zoneshare";
    shared.declaredPhotoCount = 2;
    // Too large for 32 bits, so a narrowing of this member would show in the round trip.
    shared.declaredTotalBytes = 5000000000;
    shared.dismissed = false;
    shared.isFavorite = true;
    SharedFolderAssetEntry photo;
    photo.fileName = "IMG_0001.CR3";
    photo.localName = "IMG_0001.heic";
    photo.xmpDigest = "ab12";
    photo.changeTag = "tag-1";
    photo.hasProxy = true;
    photo.proxyDownloaded = true;
    photo.localSource = "proxy";
    photo.maskDigest = "10-ff";
    // The half second has an exact binary form, so the decoded date can be compared for equality.
    photo.fileModifiedAt = platform::Date::fromReference(788918400.5);
    photo.byteSize = 26000000;
    shared.assets["0A1B2C3D-0000-4000-8000-000000000001"] = photo;
    SharedFolderEntry device;
    device.folderID = *platform::UUID::parse("11111111-2222-4333-8444-555555555555");
    device.zoneName = "library";
    device.ownerName = "__defaultOwner__";
    device.directoryName = "Camera";
    device.displayName = "Camera";
    device.displayPath = "Camera";
    device.rootName = "Camera";
    device.canEdit = true;
    device.permissionKnown = true;
    device.deviceID = "DEV1";
    file.folders = {shared, device};
    // Deliberately out of order: the round trip expects "device:DEV1" before "zone-b".
    file.surfacedTrees = std::vector<std::string>{"zone-b", "device:DEV1"};
    file.ownerNames = std::map<std::string, std::string>{{"shared-X", "Ann Example"}};
    return file;
}

TEST(SharedFolderCatalogFormat, MatchesTheGoldenFileAndRoundTrips) {
    const SharedFolderCatalogFile file = catalogSample();
    EXPECT_EQ(file.encoded(), catalogGoldenText("index.json"));
    const auto decoded = SharedFolderCatalogFile::decode(file.encoded());
    ASSERT_TRUE(decoded) << decoded.error();
    // The list of surfaced trees comes back sorted, so the expected copy is sorted too; the other
    // members have to return just as they were set.
    SharedFolderCatalogFile expected = file;
    std::sort(expected.surfacedTrees->begin(), expected.surfacedTrees->end());
    EXPECT_EQ(*decoded, expected);
}

TEST(SharedFolderCatalogFormat, WritesWhatAJSONLibraryWritesForAnyText) {
    SharedFolderCatalogFile file = catalogSample();
    // The space after \x07 ends the hex escape; without it the c of "caf" would be taken as
    // another hex digit.
    file.folders[0].displayName = "Quote \" back \\ tab\t nl\n bell\x07 caf\xC3\xA9 /slash";
    // The byte 0xff cannot occur in UTF-8. It has to come back as U+FFFD, the three bytes EF BF
    // BD, instead of making the encoder fail.
    file.folders[0].rootName = "bad \xff byte";
    file.folders[1].assets["K"] = file.folders[0].assets.begin()->second;
    // A date before the reference point, to cover negative numbers with a fraction.
    file.folders[1].assets["K"].fileModifiedAt = platform::Date::fromReference(-12.25);
    file.localNamesAligned = false;
    file.surfacedDevices = std::vector<std::string>{};
    file.version = 7;
    const std::string text = file.encoded();
    const auto parsed = nlohmann::json::parse(text);
    // Parsing and dumping again gives the library's own escapes, sorted keys and two-space indent,
    // so equality checks all of these at once, along with the final newline.
    EXPECT_EQ(text, parsed.dump(2) + "\n");
    const auto decoded = SharedFolderCatalogFile::decode(text);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->folders[0].displayName, file.folders[0].displayName);
    EXPECT_EQ(decoded->folders[0].rootName, "bad \xEF\xBF\xBD byte");
    EXPECT_EQ(SharedFolderCatalogFile{}.encoded(), "{\n  \"folders\": [],\n  \"version\": 1\n}\n");
}

TEST(SharedFolderCatalogFormat, KeepsVersionDropsUnknownKeysAndWritesNoNulls) {
    // Holds the required members and two unknown keys, one in the folder and one at the top, with
    // no optional member set.
    const std::string text = R"({"version": 2, "folders": [{"folderID": "11111111-2222-4333-8444-555555555555",
        "zoneName": "z", "ownerName": "o", "directoryName": "d", "displayName": "D",
        "displayPath": "D", "rootName": "D", "canEdit": false, "permissionKnown": false,
        "assets": {}, "futureKey": [1, 2]}], "somethingNew": true})";
    const auto decoded = SharedFolderCatalogFile::decode(text);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->version, 2);
    EXPECT_FALSE(decoded->folders[0].deviceID);
    const std::string saved = decoded->encoded();
    EXPECT_EQ(saved.find("futureKey"), std::string::npos);
    EXPECT_EQ(saved.find("somethingNew"), std::string::npos);
    EXPECT_EQ(saved.find("null"), std::string::npos);
    // This id has no letters, so the search holds whichever case the encoder writes.
    EXPECT_NE(saved.find("\"11111111-2222-4333-8444-555555555555\""), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(saved)["version"], 2);
}

TEST(SharedFolderCatalogFormat, RefusesTheWholeFileForOneMissingOrMistypedValue) {
    nlohmann::json good = nlohmann::json::parse(catalogSample().encoded());
    struct Case {
        const char* what;
        std::function<void(nlohmann::json&)> damage;
    };
    // Each case spoils one value of a catalogue that otherwise decodes, so a refusal can be put
    // down to that value. An optional member has to be absent, not null, and 1LL << 40 is
    // 1099511627776, far above the 2147483647 a 32-bit int can hold.
    const std::vector<Case> cases = {
        {"permissionKnown missing", [](auto& j) { j["folders"][1].erase("permissionKnown"); }},
        {"version as text", [](auto& j) { j["version"] = "1"; }},
        {"folders missing", [](auto& j) { j.erase("folders"); }},
        {"folderID not a UUID", [](auto& j) { j["folders"][0]["folderID"] = "nope"; }},
        {"asset hasProxy as number",
         [](auto& j) { j["folders"][0]["assets"].begin().value()["hasProxy"] = 1; }},
        {"date as text",
         [](auto& j) { j["folders"][0]["assets"].begin().value()["fileModifiedAt"] = "2026"; }},
        {"optional null", [](auto& j) { j["folders"][0]["deviceName"] = nullptr; }},
        {"owner names with a number", [](auto& j) { j["ownerNames"]["z"] = 3; }},
        {"photo count beyond int", [](auto& j) { j["folders"][0]["declaredPhotoCount"] = 1LL << 40; }},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case keeps one damage from hiding the next.
        nlohmann::json damaged = good;
        c.damage(damaged);
        EXPECT_FALSE(SharedFolderCatalogFile::decode(damaged.dump())) << c.what;
    }
    // Text cut off in the middle, then valid JSON whose top level is not an object.
    EXPECT_FALSE(SharedFolderCatalogFile::decode("{\"version\": 1, \"folders\": ["));
    EXPECT_FALSE(SharedFolderCatalogFile::decode("[]"));
}

TEST(SharedFolderCatalogFormat, MarkerNamesTheOwnerOnlyWhenKnown) {
    SharedFolderEntry entry = catalogSample().folders[0];
    const auto marker = nlohmann::json::parse(quillmarsh::sharedFolderMarkerText(entry));
    EXPECT_EQ(marker["folderID"], "6F1C2A3B-4D5E-4F60-8A9B-0C1D2E3F4A5B");
    EXPECT_EQ(marker["ownerDisplayName"], "Ann Example");
    EXPECT_TRUE(marker["note"].get<std::string>().starts_with(
        "Cartella condivisa con te da Ann Example. Copia locale"));
    // An empty name counts as unknown: the key is left out and the note opens with a sentence that
    // names nobody.
    entry.ownerDisplayName = "";
    const auto unnamed = nlohmann::json::parse(quillmarsh::sharedFolderMarkerText(entry));
    EXPECT_FALSE(unnamed.contains("ownerDisplayName"));
    EXPECT_TRUE(unnamed["note"].get<std::string>().starts_with(
        "Copia locale di una cartella condivisa con te (Quillmarsh)."));
    EXPECT_NE(unnamed["note"].get<std::string>().find("(Request Original)"), std::string::npos);
    EXPECT_TRUE(unnamed["note"].get<std::string>().ends_with(
        "(Le condivisioni fatte prima di settembre 2026 possono avere anteprime ~4096px a base "
        "neutra.)"));
    EXPECT_EQ(unnamed["note"].get<std::string>().find('\n'), std::string::npos);
}

}  // namespace
