/*
 * Tests how names and paths that come from other devices or peers are turned into directory names
 * on this machine. Three builders make folder entries and incoming records in memory, and each
 * test hands them, or plain strings, to static functions and compares the exact result. The cases
 * build on each other: cleaning a single component and comparing paths come first, then naming
 * devices and choosing a tree's anchor folder, and finally naming a new folder, which relies on
 * both the cleaning and the anchor. No state is shared between tests except one constant UUID, so
 * they can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/sharedfolders/SharedFolderLocalNames.hpp"
#include "app/sharedfolders/SharedFolderPaths.hpp"

namespace {

using quillmarsh::SharedFolderEntry;
using quillmarsh::SharedFolderLocalNames;
using quillmarsh::SharedFolderPaths;
using librarykit::BTFolderRecord;

// Serves both as a folder's ID and, after "shared-", as the end of a zone name. That match is what
// marks a folder as the top of its tree in the anchor tests.
const std::string localNamesRoot = "AAAAAAAA-1111-4222-8333-444444444444";

// The ID must be a well-formed UUID, because the parse result is dereferenced unchecked. An empty
// device ID is not the same as std::nullopt: the empty one still gets a directory name of its own.
SharedFolderEntry localNamesDevice(const std::string& id, std::optional<std::string> deviceID,
                                   std::optional<std::string> deviceName,
                                   std::string directory = "Dir") {
    SharedFolderEntry entry;
    entry.folderID = *platform::UUID::parse(id);
    entry.zoneName = "library";
    entry.deviceID = std::move(deviceID);
    entry.deviceName = std::move(deviceName);
    entry.directoryName = std::move(directory);
    return entry;
}

// Leaves the device ID unset, which is what sets these entries apart from device folders when
// names are assigned or clashes are looked for.
SharedFolderEntry localNamesShared(const std::string& id, const std::string& zone,
                                   const std::string& displayPath, const std::string& directory) {
    SharedFolderEntry entry;
    entry.folderID = *platform::UUID::parse(id);
    entry.zoneName = zone;
    entry.displayPath = displayPath;
    entry.directoryName = directory;
    return entry;
}

BTFolderRecord localNamesRecord(const std::string& id, const std::string& name,
                                const std::string& path) {
    BTFolderRecord record;
    record.id = *platform::UUID::parse(id);
    record.displayName = name;
    record.displayPath = path;
    return record;
}

TEST(SharedFolderSanitizedName, MakesOneSafeComponentOfAnyPeerName) {
    struct Case {
        std::string in, out;
    };
    // Each bad character becomes its own dash, so "a//b" keeps two. The fallback "Condivisa" is
    // decided on the trimmed text, which is why " .. " gets it too, while "..." is an ordinary
    // name. The NUL case needs the explicit length 3, since a plain literal would end at "a".
    const std::vector<Case> cases = {
        {"Trip/Day", "Trip-Day"},
        {"a//b", "a--b"},
        {"  Beach \n", "Beach"},
        {"???", "---"},
        {"a:b.jpg", "a-b.jpg"},
        {"", "Condivisa"},
        {"   ", "Condivisa"},
        {".", "Condivisa"},
        {"..", "Condivisa"},
        {" .. ", "Condivisa"},
        {"...", "..."},
        {std::string("a\0b", 3), "a-b"},
        {"caf\xff", "caf-"},
        {"Cafe\xCC\x81", "Cafe\xCC\x81"},  // a decomposed accent stays as it came
        {"Caf\xC3\xA9", "Caf\xC3\xA9"},
    };
    for (const auto& c : cases) EXPECT_EQ(SharedFolderPaths::sanitizedFolderName(c.in), c.out) << c.in;
    // Cut at 255 bytes without splitting a two-byte letter.
    std::string longName(254, 'x');
    // The first added letter would fill bytes 255 and 256. A plain cut at 255 would keep half of
    // it, so the whole letter has to go and 254 bytes remain.
    longName += "\xC3\xA9\xC3\xA9";
    const std::string cut = SharedFolderPaths::sanitizedFolderName(longName);
    EXPECT_EQ(cut, std::string(254, 'x'));
}

TEST(SharedFolderPathTest, ComparesWholeComponentsAndEquivalentNames) {
    EXPECT_TRUE(SharedFolderPaths::isPath("/m/Shared", "/m/Shared"));
    EXPECT_TRUE(SharedFolderPaths::isPath("/m/Shared/a", "/m/Shared"));
    EXPECT_TRUE(SharedFolderPaths::isPath("/m/Shared/a", "/m/Shared/"));
    // "/m/Shared2" starts with the same text as the base but is a different component, so a bare
    // prefix test would wrongly accept it.
    EXPECT_FALSE(SharedFolderPaths::isPath("/m/Shared2/a", "/m/Shared"));
    EXPECT_FALSE(SharedFolderPaths::isPath("/m/shared/a", "/m/Shared"));
    // The precomposed and decomposed accents differ in bytes but must compare equal, although
    // sanitizing leaves either form as it came.
    EXPECT_TRUE(SharedFolderPaths::isPath("/m/Caf\xC3\xA9/x", "/m/Cafe\xCC\x81"));
    // Dot segments are resolved before comparing: the first URL becomes /m/Shared/y, which is
    // inside, and the one below becomes /m/y, which is outside even though its text begins with
    // the base.
    EXPECT_TRUE(SharedFolderPaths::isPath(platform::URL::fileURL("/m/Shared/x/../y"),
                                          platform::URL::fileURL("/m/Shared/", true)));
    EXPECT_FALSE(SharedFolderPaths::isPath(platform::URL::fileURL("/m/Shared/../y"),
                                           platform::URL::fileURL("/m/Shared")));
}

TEST(SharedFolderDeviceDirectories, NamesDevicesAndSeparatesClashes) {
    const std::vector<SharedFolderEntry> folders = {
        localNamesDevice("10000000-0000-4000-8000-000000000001", "PHONE-A-1234", "Phone"),
        localNamesDevice("10000000-0000-4000-8000-000000000002", "PHONE-B-5678", "Phone"),
        localNamesDevice("10000000-0000-4000-8000-000000000003", "LAPTOP-9999", "Laptop/Work"),
        localNamesDevice("10000000-0000-4000-8000-000000000004", "NONAME-1111", "   "),
        localNamesDevice("20000000-0000-4000-8000-000000000005", "", std::nullopt),
        [] {
            // The builder has no library parameters, so the lambda sets them in place. The entry
            // after this one has the same device ID but neither name nor library, and must not
            // displace the name found here.
            auto zelko = localNamesDevice("10000000-0000-4000-8000-000000000006", "ZELKO-0001",
                                          "Studio Mac");
            zelko.libraryID = "lib-1";
            zelko.libraryName = "Archive";
            return zelko;
        }(),
        localNamesDevice("10000000-0000-4000-8000-000000000007", "ZELKO-0001", std::nullopt),
        localNamesShared("30000000-0000-4000-8000-000000000008", "shared-x", "S", "S"),
    };
    const auto names = SharedFolderLocalNames::deviceDirectoryNames(folders);
    // Two devices called "Phone" both get the first eight characters of their ID, so neither keeps
    // the bare name and the result does not depend on which came first.
    EXPECT_EQ(names.at("PHONE-A-1234"), "Phone PHONE-A-");
    EXPECT_EQ(names.at("PHONE-B-5678"), "Phone PHONE-B-");
    EXPECT_EQ(names.at("LAPTOP-9999"), "Laptop-Work");
    EXPECT_EQ(names.at("NONAME-1111"), "Device NONAME-1");
    EXPECT_EQ(names.at(""), "Device 20000000");  // from the folder's UUID
    EXPECT_EQ(names.at("ZELKO-0001"), "Zelko — Archive");
    // Eight entries give six names: the two ZELKO-0001 entries share one key, and the shared
    // folder without a device ID adds none.
    EXPECT_EQ(names.size(), 6u);
}

TEST(SharedFolderTreeAnchor, PrefersTheTopThenFewerComponentsThenSmallerPath) {
    const std::string zone = "shared-" + localNamesRoot;
    std::vector<SharedFolderEntry> folders = {
        localNamesShared("50000000-0000-4000-8000-000000000001", zone, "Photos/2024/B", "B"),
        localNamesShared("50000000-0000-4000-8000-000000000002", zone, "Photos/2024/A", "A"),
        localNamesShared("50000000-0000-4000-8000-000000000009", "other", "Photos", "Other"),
    };
    // Both candidates have three components, so the smaller path, ending in "A", wins from index
    // 1. "Photos" is shorter but belongs to another zone.
    EXPECT_EQ(SharedFolderLocalNames::treeAnchor(folders, zone), 1u);
    folders.push_back(localNamesShared(localNamesRoot, zone, "Photos/2024/Deep/Top", "Top"));
    // The new entry wins with four components against three, because its ID is the one in the zone
    // name.
    EXPECT_EQ(SharedFolderLocalNames::treeAnchor(folders, zone), 3u);
    EXPECT_FALSE(SharedFolderLocalNames::treeAnchor(folders, "nobody"));
}

TEST(SharedFolderNewFolderName, NestsBelowTheAnchorOrTakesAUniqueFlatName) {
    const std::string zone = "shared-" + localNamesRoot;
    // The anchor's directory, "Holiday", differs on purpose from the last part of its display
    // path, "2024", so the results show which of the two is used as the prefix.
    std::vector<SharedFolderEntry> folders = {
        localNamesShared(localNamesRoot, zone, "Photos/2024", "Holiday"),
        localNamesShared("60000000-0000-4000-8000-000000000001", "shared-other", "X", "Beach"),
        localNamesDevice("60000000-0000-4000-8000-000000000002", "DEV", "Mac", "Hills"),
    };
    const auto name = [&](const BTFolderRecord& record, const std::string& zoneName,
                          std::optional<std::string> devicePath = std::nullopt) {
        return SharedFolderLocalNames::directoryNameForNewFolder(folders, record, zoneName,
                                                                 devicePath);
    };
    // Below the anchor: its directory, then each component sanitised.
    EXPECT_EQ(name(localNamesRecord("70000000-0000-4000-8000-000000000001", "Beach",
                                    "Photos/2024/Day 1/Beach"), zone),
              "Holiday/Day 1/Beach");
    // Each ".." is replaced as a component and never resolved, so the result stays below "Holiday"
    // instead of climbing out of it.
    EXPECT_EQ(name(localNamesRecord("70000000-0000-4000-8000-000000000002", "..",
                                    "Photos/2024/../.."), zone),
              "Holiday/Condivisa/Condivisa");
    // The anchor's own path, or a path outside it: a flat name.
    EXPECT_EQ(name(localNamesRecord("70000000-0000-4000-8000-000000000003", "Same", "Photos/2024"),
                   zone),
              "Same");
    // A shared clash takes the suffix; a device folder of that name does not count.
    EXPECT_EQ(name(localNamesRecord("abcdef12-0000-4000-8000-000000000004", "Beach", "Beach"),
                   "shared-" + std::string("abcdef12-0000-4000-8000-000000000004")),
              "Beach-ABCDEF12");
    EXPECT_EQ(name(localNamesRecord("abcdef12-0000-4000-8000-000000000005", "Hills", "Hills"),
                   "shared-abcdef12-0000-4000-8000-000000000005"),
              "Hills");
    // A peer's ".." never becomes a component.
    EXPECT_EQ(name(localNamesRecord("abcdef12-0000-4000-8000-000000000006", "..", ".."),
                   "shared-abcdef12-0000-4000-8000-000000000006"),
              "Condivisa");
    // Zelko libraries repeat their display path.
    BTFolderRecord zelko = localNamesRecord("70000000-0000-4000-8000-000000000007", "Day",
                                            "Archive/2024/Day");
    zelko.deviceID = "ZDEV";
    zelko.libraryID = "lib";
    EXPECT_EQ(name(zelko, "zelkolib-lib"), "Archive/2024/Day");
    // A device subfolder whose tree has no anchor yet: flat.
    BTFolderRecord sub = localNamesRecord("70000000-0000-4000-8000-000000000008", "Sub", "Root/Sub");
    // Neither the entry with the ID named in the device path, which is a shared folder in another
    // zone, nor "Hills" from the same device serves as anchor here, so no prefix is added.
    sub.deviceID = "DEV";
    EXPECT_EQ(name(sub, "library", "fennelcot://" + localNamesRoot + "/Sub"), "Sub");
}

TEST(SharedFolderDeviceName, SpreadsAKnownNameAndInheritsOne) {
    std::vector<SharedFolderEntry> folders = {
        localNamesDevice("80000000-0000-4000-8000-000000000001", "DEV", std::nullopt),
        localNamesDevice("80000000-0000-4000-8000-000000000002", "DEV", "Old"),
        localNamesDevice("80000000-0000-4000-8000-000000000003", "OTHER", "Other"),
    };
    // The entry at index 0 has no name, so it takes "Old" from the other entry of the same device.
    SharedFolderLocalNames::shareDeviceName(folders, 0);
    EXPECT_EQ(folders[0].deviceName, "Old");
    folders[1].deviceName = "New";
    // This time the indexed entry has a name, so it is pushed to the same device's other entries,
    // replacing "Old" there. The entry for OTHER must stay untouched.
    SharedFolderLocalNames::shareDeviceName(folders, 1);
    EXPECT_EQ(folders[0].deviceName, "New");
    EXPECT_EQ(folders[2].deviceName, "Other");
    SharedFolderLocalNames::shareDeviceName(folders, 9);  // outside: nothing
}

}  // namespace
