#include <gtest/gtest.h>

#include <map>

#include "app/folders/ZelkoCollectionTree.hpp"
#include "app/sharedfolders/SharedFolderParticipantService.hpp"
#include "app/siblings/ZelkoCollectionStore.hpp"
#include "app/siblings/tests/ZelkoMirrorFixture.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace quillmarsh {
namespace {

using platform::URL;
using platform::UUID;
using testing::collection;

class FakeSharedFolders : public SharedFolderParticipantService {
public:
    std::vector<ZelkoLibrary> zelkoLibraries() const override { return libraries; }
    std::vector<std::optional<URL>> mirroredFileURLs(const std::vector<UUID>& ids) const override {
        std::vector<std::optional<URL>> urls;
        for (const auto& id : ids) {
            auto it = mirrored.find(id);
            urls.push_back(it == mirrored.end() ? std::nullopt : std::optional<URL>(it->second));
        }
        return urls;
    }
    std::vector<ZelkoLibrary> libraries;
    std::map<UUID, URL> mirrored;
};

std::string asset(const UUID& id) {
    return "asset-" + uppercaseUUIDString(id);
}

class ZelkoCollectionTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = platform::testing::makeScratchFolder("zelko-tree");
        ZelkoLibrary library;
        library.id = "lib-1";
        library.name = "Foto di casa";
        SharedFolderEntry inLibrary;
        inLibrary.libraryID = "Z1";
        library.folders = {inLibrary, SharedFolderEntry{}};
        library.directoryURL = URL::fileURL((folder / "mirror").string(), true);
        shared.libraries = {library};
    }

    // Sources over the fakes; the store reads the collections written so far.
    ZelkoCollectionTree::Sources sources(
        const std::vector<BTCollectionRecord::Assembled>& records) {
        const auto file = folder / ("mirror-" + std::to_string(++stores) + ".json");
        testing::writeMirror(file, records);
        store = std::make_unique<ZelkoCollectionStore>(file);
        ZelkoCollectionTree::Sources s;
        s.sharedFolders = &shared;
        s.collectionStore = store.get();
        s.syncedFileURL = [this](const UUID& id) -> std::optional<URL> {
            auto it = synced.find(id);
            return it == synced.end() ? std::nullopt : std::optional<URL>(it->second);
        };
        return s;
    }

    URL makeFile(const std::string& name) {
        const auto path = folder / name;
        (void)platform::FileSystem::writeAtomically(path, std::string_view("jpeg"));
        return URL::fileURL(path.string());
    }

    std::filesystem::path folder;
    FakeSharedFolders shared;
    std::map<UUID, URL> synced;
    std::unique_ptr<ZelkoCollectionStore> store;
    int stores = 0;
};

std::vector<std::string> ids(const std::vector<ZelkoCollectionNode>& nodes) {
    std::vector<std::string> out;
    for (const auto& n : nodes) out.push_back(n.id);
    return out;
}

TEST_F(ZelkoCollectionTreeTest, BuildsSetsBeforeCollectionsInDisplayOrder) {
    const UUID a = UUID::random(), b = UUID::random(), c = UUID::random();
    auto top = collection("Alpha", "", {asset(a)});
    auto trip1 = collection("Beach", "Trips/2023", {asset(a), asset(b)});
    auto trip2 = collection("Mountains", "/Trips//2023/", {asset(b), asset(c), asset(c)});
    auto nestedB = collection("Inner", "A/B", {});
    auto topB = collection("Outer", "B", {});
    auto set2 = collection("x", "Set 2", {});
    auto set10 = collection("y", "Set 10", {});
    auto twinOne = collection("Twin", "", {});
    auto twinTwo = collection("Twin", "", {});
    auto elsewhere = collection("Elsewhere", "", {}, "other-device");
    auto viaLibraryID = collection("Shared lib", "", {}, "");
    viaLibraryID.libraryID = "Z1";
    const auto s = sources(
        {top, trip1, trip2, nestedB, topB, set2, set10, twinOne, twinTwo, elsewhere, viaLibraryID});

    const auto roots = ZelkoCollectionTree::roots(shared.libraries[0], s);

    const bool oneFirst =
        uppercaseUUIDString(twinOne.collectionID) < uppercaseUUIDString(twinTwo.collectionID);
    const auto& firstTwin = oneFirst ? twinOne : twinTwo;
    const auto& secondTwin = oneFirst ? twinTwo : twinOne;
    EXPECT_EQ(ids(roots), (std::vector<std::string>{
                              "set:A", "set:B", "set:Set 2", "set:Set 10", "set:Trips",
                              "collection:" + uppercaseUUIDString(top.collectionID),
                              "collection:" + uppercaseUUIDString(viaLibraryID.collectionID),
                              "collection:" + uppercaseUUIDString(firstTwin.collectionID),
                              "collection:" + uppercaseUUIDString(secondTwin.collectionID)}));

    const auto* trips = roots[4].find("set:Trips/2023");
    ASSERT_NE(trips, nullptr);
    EXPECT_EQ(trips->kind, ZelkoCollectionNode::Kind::set);
    EXPECT_EQ(trips->children.size(), 2u);
    EXPECT_EQ(trips->memberAssetIDs, (std::vector<UUID>{a, b, c}));
    EXPECT_EQ(roots[4].memberAssetIDs, (std::vector<UUID>{a, b, c}));
    EXPECT_EQ(trips->children[1].memberAssetIDs, (std::vector<UUID>{b, c}));
    EXPECT_NE(roots[0].find("set:A/B"), nullptr);
    EXPECT_EQ(roots[1].find("set:A/B"), nullptr);

    ZelkoLibrary nobody;
    nobody.id = "nobody";
    EXPECT_TRUE(ZelkoCollectionTree::roots(nobody, s).empty());
}

TEST_F(ZelkoCollectionTreeTest, ListingShowsMembersPresentOnThisMachine) {
    const UUID mirroredOnly = UUID::random(), ownOnly = UUID::random(), both = UUID::random(),
               missing = UUID::random(), duplicate = UUID::random(), vanished = UUID::random();
    const URL m1 = makeFile("m1.jpg"), own = makeFile("own.jpg"), m3 = makeFile("m3.jpg");
    const URL ownToo = makeFile("own-too.jpg");
    (void)platform::FileSystem::writeAtomically(folder / "m1.xmp", std::string_view("<x/>"));
    shared.mirrored = {{mirroredOnly, m1},
                       {both, m3},
                       {duplicate, m1},
                       {vanished, URL::fileURL((folder / "gone.jpg").string())}};
    synced = {{ownOnly, own}, {both, ownToo}};
    auto album = collection("Album", "",
                            {asset(mirroredOnly), asset(ownOnly), asset(both), asset(missing),
                             asset(duplicate), asset(vanished), "not-an-asset"});
    const auto s = sources({album});
    const std::string nodeID = "collection:" + uppercaseUUIDString(album.collectionID);

    const auto listing = ZelkoCollectionTree::listing("lib-1", nodeID, s);

    ASSERT_TRUE(listing.has_value());
    EXPECT_EQ(listing->libraryName, "Foto di casa");
    EXPECT_EQ(listing->collectionName, "Album");
    EXPECT_EQ(listing->kind, ZelkoCollectionNodeKind::collection);
    EXPECT_EQ(listing->total, 6);
    EXPECT_EQ(listing->shown, 3);
    ASSERT_EQ(listing->listing.images.size(), 3u);
    EXPECT_EQ(listing->listing.images[0].url, m1);
    EXPECT_EQ(listing->listing.images[1].url, own);
    EXPECT_EQ(listing->listing.images[2].url, m3);  // the mirrored copy wins
    EXPECT_TRUE(listing->listing.images[0].hasXMPSidecar);
    EXPECT_FALSE(listing->listing.images[1].hasXMPSidecar);
    EXPECT_EQ(listing->listing.images[0].byteSize, 4);
    EXPECT_EQ(listing->listing.images[0].folderID, listing->listing.images[2].folderID);
    EXPECT_EQ(listing->listing.items.size(), 3u);
    EXPECT_EQ(listing->listing.appKey, "zelko");
    EXPECT_TRUE(listing->listing.sections.empty());
    EXPECT_EQ(listing->listing.previewDirectory, shared.libraries[0].directoryURL);

    // The signature follows the shown paths.
    EXPECT_EQ(ZelkoCollectionTree::listing("lib-1", nodeID, s)->listing.signature,
              listing->listing.signature);
    synced.erase(ownOnly);
    EXPECT_NE(ZelkoCollectionTree::listing("lib-1", nodeID, s)->listing.signature,
              listing->listing.signature);

    EXPECT_FALSE(ZelkoCollectionTree::listing("lib-1", "collection:nope", s));
    EXPECT_FALSE(ZelkoCollectionTree::listing("lib-2", nodeID, s));
}

TEST_F(ZelkoCollectionTreeTest, UndownloadedNodeListsNothingButCountsItsMembers) {
    const UUID a = UUID::random(), b = UUID::random();
    auto album = collection("Album", "Set", {asset(a), asset(b)});
    const auto s = sources({album});
    const auto listing = ZelkoCollectionTree::listing("lib-1", "set:Set", s);
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->kind, ZelkoCollectionNodeKind::set);
    EXPECT_EQ(listing->shown, 0);
    EXPECT_EQ(listing->total, 2);
    EXPECT_TRUE(listing->listing.images.empty());
}

TEST(ZelkoCollectionValuesTest, RefsAndKindsCompareAsTheirTexts) {
    const ZelkoCollectionRef one{"lib", "set:A"};
    EXPECT_EQ(one, (ZelkoCollectionRef{"lib", "set:A"}));
    EXPECT_EQ(std::hash<ZelkoCollectionRef>{}(one),
              std::hash<ZelkoCollectionRef>{}(ZelkoCollectionRef{"lib", "set:A"}));
    EXPECT_NE(one, (ZelkoCollectionRef{"lib", "set:B"}));
    EXPECT_EQ(zelkoCollectionNodeKindFromRawValue("set"), ZelkoCollectionNodeKind::set);
    EXPECT_EQ(zelkoCollectionNodeKindFromRawValue("collection"),
              ZelkoCollectionNodeKind::collection);
    EXPECT_FALSE(zelkoCollectionNodeKindFromRawValue("Set"));
    EXPECT_FALSE(zelkoCollectionNodeKindFromRawValue("folder"));
}

}  // namespace
}  // namespace quillmarsh
