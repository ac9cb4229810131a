#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "app/publishing/PublishedGalleryStore.hpp"
#include "app/publishing/tests/GalleryListFixtures.hpp"
#include "platform/FileSystem.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace {

using quillmarsh::PublishedGalleryEntry;
using quillmarsh::PublishedGalleryKind;
using quillmarsh::PublishedGalleryStore;
using Photo = quillmarsh::PublishedGalleryStore::PhotoIdentity;
using Reason = quillmarsh::PublishedGalleryStore::RemovalReason;

PublishedGalleryEntry storeEntry(std::string id, PublishedGalleryKind kind = PublishedGalleryKind::publicWeb,
                                 std::vector<std::string> paths = {}, std::vector<std::string> ids = {},
                                 std::vector<std::string> names = {}) {
    return quillmarsh::testing::galleryListEntry(id, kind, std::move(paths), std::move(ids),
                                                 std::move(names));
}

std::vector<std::string> storeIDs(const PublishedGalleryStore& store) {
    return quillmarsh::testing::galleryListIDs(store);
}

class PublishedGalleryStoreTest : public ::testing::Test {
protected:
    std::unique_ptr<PublishedGalleryStore> open() {
        auto store = std::make_unique<PublishedGalleryStore>(file);
        store->setCloudMirror([this](const PublishedGalleryStore::Change& change) {
            told.push_back(change.kind == PublishedGalleryStore::Change::Kind::upserted
                               ? "upserted " + change.entry.id
                               : "removed " + change.id + " " +
                                     std::string(PublishedGalleryStore::rawValue(change.reason)));
        });
        return store;
    }
    nlohmann::json written() {
        time.runUntilIdle();
        return nlohmann::json::parse(std::ifstream(file));
    }

    platform::testing::TestTimeScope time;
    std::filesystem::path scratch = platform::testing::makeScratchFolder("store");
    std::filesystem::path file = scratch / "published-galleries.json";
    std::vector<std::string> told;
};

TEST_F(PublishedGalleryStoreTest, LocalChangesRewriteTheFileAndTellTheMirror) {
    auto store = open();
    EXPECT_TRUE(store->entries.get().empty());
    time.runUntilIdle();
    EXPECT_FALSE(std::filesystem::exists(file));

    store->upsert(storeEntry("A"));
    store->upsert(storeEntry("B"));
    auto moved = storeEntry("A");
    moved.title = "Renamed";
    store->upsert(moved);
    EXPECT_EQ(storeIDs(*store), (std::vector<std::string>{"A", "B"}));
    store->update(storeEntry("Z"));  // unknown: nothing
    auto changed = storeEntry("B");
    changed.linkAccess = quillmarsh::PublishLinkAccess::invitedOnly;
    store->update(changed);
    EXPECT_EQ(storeIDs(*store), (std::vector<std::string>{"A", "B"}));
    store->remove("Z", Reason::forgottenLocally);
    EXPECT_EQ(told, (std::vector<std::string>{"upserted A", "upserted B", "upserted A", "upserted B"}));

    const auto json = written();
    ASSERT_EQ(json.size(), 2u);
    EXPECT_EQ(json[0]["title"], "Renamed");
    EXPECT_EQ(json[1]["linkAccess"], "invitedOnly");
    // Pretty, sorted, whole seconds.
    const std::string text = platform::FileSystem::readUTF8(file).value_or("");
    EXPECT_LT(text.find("\"createdAt\": \"2023-11-14T22:13:20Z\""), text.find("\"id\""));
    EXPECT_NE(text.find("\n    \"kind\""), std::string::npos);

    // Two entries of one identifier go together, and are told once.
    auto copy = open();
    copy->entries.set({storeEntry("A"), storeEntry("C"), storeEntry("A")});
    told.clear();
    copy->remove("A", Reason::unpublishedByToggle);
    EXPECT_EQ(storeIDs(*copy), std::vector<std::string>{"C"});
    EXPECT_EQ(told, std::vector<std::string>{"removed A Ctrl+J"});

    // The list reads back as written.
    time.runUntilIdle();
    EXPECT_EQ(storeIDs(*open()), std::vector<std::string>{"C"});
}

// The list holds share links that open galleries: readable by the user alone,
// also when an older list was written for everyone.
TEST_F(PublishedGalleryStoreTest, TheListIsTheUsersAlone) {
    const auto mode = [&] {
        time.runUntilIdle();
        return std::filesystem::status(file).permissions() & std::filesystem::perms::mask;
    };
    open()->upsert(storeEntry("A"));
    EXPECT_EQ(mode(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    std::filesystem::permissions(file, std::filesystem::perms(0644));
    open()->upsert(storeEntry("B"));
    EXPECT_EQ(mode(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// A photo in a folder named on another system ("Romé" in Latin-1) is kept
// byte for byte, and galleries published after it are saved too.
TEST_F(PublishedGalleryStoreTest, PathsThatAreNotUTF8AreKeptAndLaterGalleriesSaved) {
    auto latin1 =
        storeEntry("A", PublishedGalleryKind::publicWeb, {"/photos/Rom\xe9/a.jpg", "/photos/b.jpg"},
                   {"", ""}, {"\xe9t\xe9.jpg", "b.jpg"});
    latin1.title = "Rom\xe9";
    auto store = open();
    store->upsert(latin1);
    store->upsert(storeEntry("B"));
    time.runUntilIdle();

    const auto again = open();
    EXPECT_EQ(again->entries.get(), (std::vector<PublishedGalleryEntry>{storeEntry("B"), latin1}));
    EXPECT_TRUE(again->areAllWebPublished(
        {Photo::of(platform::URL::fileURL("/photos/Rom\xe9/a.jpg"), std::nullopt)}));
}

TEST_F(PublishedGalleryStoreTest, UnreadableListsAreSetAside) {
    auto minimal = storeEntry("A").toJSON();
    auto unknownKind = minimal;
    unknownKind["kind"] = "album";
    auto fractional = minimal;
    fractional["createdAt"] = "2023-11-14T22:13:20.5Z";
    for (const std::string& bad :
         {std::string("{not json"), nlohmann::json{minimal, unknownKind}.dump(),
          nlohmann::json{fractional}.dump(), std::string("{}")}) {
        SCOPED_TRACE(bad);
        std::ofstream(file) << bad;
        std::filesystem::path aside = file;
        aside += ".bad";
        std::ofstream(aside) << "older";
        auto store = open();
        EXPECT_TRUE(store->entries.get().empty());
        EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_EQ(platform::FileSystem::readUTF8(aside).value_or(""), bad);
        store->upsert(storeEntry("N"));
        EXPECT_EQ(written().size(), 1u);
    }
}

TEST_F(PublishedGalleryStoreTest, CloudMergesKeepLocalListsAndTellNobody) {
    auto store = open();
    auto local = storeEntry("L", PublishedGalleryKind::publicWeb, {"/p/1.jpg"}, {"ID1"}, {"1.jpg"});
    local.photoRecordNames = {"r1"};
    store->entries.set({local, storeEntry("OLD")});

    store->mergeFromCloud({local});
    time.runUntilIdle();
    EXPECT_FALSE(std::filesystem::exists(file)) << "an identical entry writes nothing";

    auto cloud = storeEntry("L");  // no sources, no record names
    cloud.title = "From the other computer";
    store->mergeFromCloud({storeEntry("A"), cloud, storeEntry("B")});
    EXPECT_EQ(storeIDs(*store), (std::vector<std::string>{"B", "A", "L", "OLD"}));
    const auto merged = store->entries.get()[2];
    EXPECT_EQ(merged.title, "From the other computer");
    EXPECT_EQ(merged.photoRecordNames, std::vector<std::string>{"r1"});
    EXPECT_EQ(merged.sourcePaths, local.sourcePaths);
    EXPECT_EQ(merged.sourceNames, local.sourceNames);
    EXPECT_EQ(written().size(), 4u);

    store->removeFromCloud({"A", "OLD", "nothing"});
    EXPECT_EQ(storeIDs(*store), (std::vector<std::string>{"B", "L"}));
    EXPECT_TRUE(told.empty());
}

TEST_F(PublishedGalleryStoreTest, WebQuestionsCountOnlyPublicWebGalleries) {
    const std::string idA = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";
    auto store = open();
    store->entries.set({
        storeEntry("one", PublishedGalleryKind::publicWeb, {"/p/solo.jpg"}, {""}, {"solo.jpg"}),
        storeEntry("two", PublishedGalleryKind::publicWeb, {"/p/a.jpg", "/p/b.jpg"}, {idA, ""},
                   {"a.jpg", "b.jpg"}),
        storeEntry("share", PublishedGalleryKind::iCloudShare, {"/p/shared.jpg"}, {""}, {"shared.jpg"}),
        storeEntry("legacy", PublishedGalleryKind::webLink, {"/p/old.jpg"}, {""}, {"old.jpg"}),
    });
    const Photo solo{"/p/solo.jpg", std::nullopt, "solo.jpg"};
    const Photo movedWithID{"/elsewhere/renamed.jpg", idA, "renamed.jpg"};
    const Photo sameNameElsewhere{"/q/b.jpg", std::nullopt, "b.jpg"};
    const Photo inTwo{"/p/a.jpg", std::nullopt, "a.jpg"};
    // Paths and identifiers are matched as recorded, not respelled.
    const Photo respelled{"/p/./a.jpg", "3f2504e0-4f89-11d3-9a0c-0305e82c3301", "a.jpg"};
    const Photo shared{"/p/shared.jpg", std::nullopt, "shared.jpg"};
    const Photo legacy{"/p/old.jpg", std::nullopt, "old.jpg"};
    const Photo unknown{"/p/new.jpg", std::nullopt, "new.jpg"};

    EXPECT_TRUE(store->areAllWebPublished({solo, movedWithID}));
    EXPECT_FALSE(store->webGallery({solo, movedWithID}));  // two galleries, not one
    EXPECT_EQ(store->webGallery({movedWithID, sameNameElsewhere, inTwo})->id, "two");
    EXPECT_TRUE(store->webGalleries({respelled}).empty());
    EXPECT_FALSE(store->areAllWebPublished({solo, shared}));
    EXPECT_FALSE(store->areAllWebPublished({legacy}));
    EXPECT_FALSE(store->areAllWebPublished({}));
    EXPECT_FALSE(store->webGallery({}));
    EXPECT_TRUE(store->webGalleries({shared, legacy, unknown}).empty());
    const auto any = store->webGalleries({unknown, solo, sameNameElsewhere});
    ASSERT_EQ(any.size(), 2u);
    EXPECT_EQ(any[0].id, "one");
    EXPECT_EQ(store->singlePhotoLink(solo), store->entries.get()[0].link);
    EXPECT_FALSE(store->singlePhotoLink(inTwo));  // only in a gallery of two

    const auto match = store->webPublishedMatch();
    EXPECT_EQ(match.paths, (std::set<std::string>{"/p/solo.jpg", "/p/a.jpg", "/p/b.jpg"}));
    EXPECT_EQ(match.assetIDs, std::set<std::string>{idA});
    EXPECT_EQ(match.namesWithoutAssetID, (std::set<std::string>{"solo.jpg", "b.jpg"}));
}

}  // namespace
