#include <gtest/gtest.h>

#include "app/sidebarsections/MirroredFolderRows.hpp"
#include "app/sidebarsections/tests/FakeSharedFolderParticipants.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {
namespace {

using sidebartesting::mirroredEntry;

TEST(MirroredFolderRowsTest, TitlesSubtitlesAndTooltips) {
    auto entry = mirroredEntry("", 1);
    entry.displayPath = "Trips/Rome";
    entry.assetCount = 26;
    entry.downloadedPreviewCount = 11;
    EXPECT_EQ(mirroredFolderTitle(entry), "Trips/Rome");
    EXPECT_EQ(mirroredFolderCountAndSize(entry), "11/26");
    entry.declaredTotalBytes = 25'300'000;
    EXPECT_EQ(mirroredFolderCountAndSize(entry), "11/26 · 25.3 MB");

    entry.ownerDisplayName = "Anna";
    EXPECT_EQ(sharedFolderSubtitle(entry, true), "from Anna · 11/26 · 25.3 MB");
    EXPECT_EQ(sharedFolderSubtitle(entry, false), "11/26 · 25.3 MB");
    entry.ownerDisplayName = "";
    EXPECT_EQ(sharedFolderSubtitle(entry, true), "11/26 · 25.3 MB");

    entry.ownerDisplayName = "Anna";
    entry.canEdit = false;
    const std::string readOnly = mirroredFolderTooltip(entry, MirroredFolderKind::shared);
    EXPECT_TRUE(readOnly.starts_with("Shared with you by Anna.\nThese are previews"));
    EXPECT_TRUE(readOnly.ends_with("\nThe owner shared this folder as read-only: edits are disabled."));
    EXPECT_EQ(mirroredFolderFallbackSymbol(entry, MirroredFolderKind::shared).name, "lock.doc");
    EXPECT_EQ(mirroredFolderBadge(entry, MirroredFolderKind::shared), "Read-only");

    entry.canEdit = true;
    entry.ownerDisplayName.reset();
    const std::string editable = mirroredFolderTooltip(entry, MirroredFolderKind::shared);
    EXPECT_TRUE(editable.starts_with("These are previews"));
    EXPECT_EQ(editable.find("read-only"), std::string::npos);
    EXPECT_EQ(mirroredFolderBadge(entry, MirroredFolderKind::shared), std::nullopt);
    EXPECT_EQ(mirroredFolderFallbackSymbol(entry, MirroredFolderKind::shared).name,
              "folder.badge.person.crop");
    EXPECT_EQ(mirroredFolderFallbackSymbol(entry, MirroredFolderKind::device).name,
              "folder.badge.gearshape");
    EXPECT_TRUE(mirroredFolderTooltip(entry, MirroredFolderKind::device)
                    .starts_with("Uploaded from one of your devices."));
}

TEST(MirroredFolderRowsTest, SelectedOnlyWhileTheBrowserShowsExactlyTheLocalCopy) {
    auto entry = mirroredEntry("Beach", 1);
    entry.localURL = platform::URL::fileURL("/data/Shared/Beach");
    EXPECT_FALSE(isCurrentMirroredFolder(entry, std::nullopt)) << "a search or collection";
    EXPECT_TRUE(isCurrentMirroredFolder(entry, platform::URL::fileURL("/data/Shared/./Beach/")));
    EXPECT_FALSE(isCurrentMirroredFolder(entry, platform::URL::fileURL("/data/Shared/Beach/Day 1")));
}

TEST(MirroredFolderRowsTest, DeviceGroupsByKeyNamedAndSortedByName) {
    const std::string root = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
    auto a = mirroredEntry("A", 1);
    a.deviceID = "dev-1";
    a.deviceName = "Tablet 10";
    auto b = mirroredEntry("B", 2);
    b.deviceID = "dev-1";
    b.deviceName = "Other name";
    auto c = mirroredEntry("C", 3);
    c.devicePath = "fennelcot://" + platform::Text::lowercased(root) + "/Pictures";
    c.deviceName = "Tablet 9";
    auto d = mirroredEntry("D", 4);
    d.devicePath = "fennelcot://" + root;
    auto e = mirroredEntry("E", 5);  // neither: by zone, named by its root
    e.deviceID.reset();
    const auto groups = deviceFolderGroups({a, b, c, d, e});
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].name, "Root 5");
    EXPECT_EQ(groups[0].key, "zone-5");
    EXPECT_EQ(groups[1].name, "Tablet 9") << "numbers by value";
    EXPECT_EQ(groups[1].key, "fennelcot:" + root);
    EXPECT_EQ(groups[1].folders, (std::vector<SharedFolderEntry>{c, d}));
    EXPECT_EQ(groups[2].name, "Tablet 10") << "the first folder's device name";
    EXPECT_EQ(groups[2].folders.size(), 2u);

    auto twin1 = mirroredEntry("X", 6);
    twin1.deviceID = "x";
    twin1.deviceName = "Desk";
    auto twin2 = mirroredEntry("Y", 7);
    twin2.deviceID = "y";
    twin2.deviceName = "Desk";
    const auto twins = deviceFolderGroups({twin2, twin1});
    ASSERT_EQ(twins.size(), 2u);
    EXPECT_EQ(twins[0].key, "y") << "equal names keep their first-seen order";
}

TEST(MirroredFolderRowsTest, OwnerGroupsNamedFirstByNameUnnamedLast) {
    auto owned = [](const char* name, int n, std::optional<std::string> owner) {
        auto entry = mirroredEntry(name, n);
        entry.ownerDisplayName = std::move(owner);
        return entry;
    };
    const auto zoe1 = owned("A", 1, "Zoë");
    const auto none1 = owned("B", 2, std::nullopt);
    const auto anna = owned("C", 3, "anna");
    const auto empty = owned("D", 4, "");  // an empty name counts as none
    const auto zoe2 = owned("E", 5, "Zoë");
    const auto groups = sharedOwnerGroups({zoe1, none1, anna, empty, zoe2});
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0], (SharedOwnerGroup{"anna", {anna}}));
    EXPECT_EQ(groups[1], (SharedOwnerGroup{"Zoë", {zoe1, zoe2}}));
    EXPECT_EQ(groups[2], (SharedOwnerGroup{std::nullopt, {none1, empty}}));
    EXPECT_TRUE(sharedOwnerGroups({}).empty());
}

TEST(MirroredFolderRowsTest, SharedByMeRowsByNameWithTheirCounts) {
    const auto urls = sharedByMeURLs({"/p/zeta", "/q/r/Alpha", "/beta", "/s/Trip 10", "/s/Trip 9"});
    std::vector<std::string> names;
    for (const auto& url : urls) names.push_back(url.lastPathComponent());
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "Trip 9", "Trip 10", "zeta"}));
    EXPECT_TRUE(sharedByMeURLs({}).empty());

    EXPECT_EQ(sharedByMeSubtitle(std::nullopt, 100), std::nullopt) << "not counted yet";
    EXPECT_EQ(sharedByMeSubtitle(0, 5000), "0") << "no size without photos";
    EXPECT_EQ(sharedByMeSubtitle(12, 3'400'000), "12 · 3.4 MB");
    EXPECT_EQ(sharedByMeSubtitle(12, 0), "12");
}

TEST(MirroredFolderRowsTest, ZelkoLibraryFoldersLeaveTheSectionOnlyWhileTheAppsSectionShowsThem) {
    auto plain = mirroredEntry("Phone", 1);
    plain.deviceID = "phone";
    auto zelko = mirroredEntry("Library", 2);
    zelko.deviceID = "mac-lib";
    const std::vector<ZelkoLibrary> libraries{sidebartesting::zelkoTestLibrary("mac-lib", "Main")};
    EXPECT_EQ(visibleDeviceFolders({plain, zelko}, libraries, true),
              (std::vector<SharedFolderEntry>{plain}));
    EXPECT_EQ(visibleDeviceFolders({plain, zelko}, libraries, false).size(), 2u);
    EXPECT_EQ(visibleDeviceFolders({plain, zelko}, {}, true).size(), 2u);
    EXPECT_TRUE(visibleDeviceFolders({zelko}, libraries, true).empty());
}

TEST(MirroredFolderRowsTest, DeviceKeyAndSidebarKeyDiffer) {
    const std::string root = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
    auto both = mirroredEntry("A", 1);
    both.deviceID = "dev-1";
    both.devicePath = "fennelcot://" + root + "/x";
    EXPECT_EQ(both.deviceKey(), "dev-1");
    EXPECT_EQ(both.treeKey(), "fennelcot:" + root);
    auto idOnly = mirroredEntry("B", 2);
    idOnly.deviceID = "dev-2";
    EXPECT_EQ(idOnly.treeKey(), "device:dev-2");
    auto unparsed = mirroredEntry("C", 3);
    unparsed.devicePath = "not a device path";
    EXPECT_EQ(unparsed.deviceKey(), "zone-3");
    EXPECT_EQ(unparsed.treeKey(), "zone-3");

    auto library = mirroredEntry("D", 4);
    library.devicePath = "fennelcot://" + root + "/Pictures/Main.ZELKOLIB/2024";
    auto named = mirroredEntry("E", 5);
    named.deviceID = "zk";
    named.deviceName = "Zelko — Studio";
    auto bare = mirroredEntry("F", 6);
    bare.devicePath = "fennelcot://" + root + "/.zelkolib";
    bare.deviceID = "bare";
    EXPECT_EQ(zelkoLibraryDeviceKeys({library, named, bare, idOnly}),
              (std::set<std::string>{"fennelcot:" + root, "zk"}));
}

}  // namespace
}  // namespace quillmarsh
