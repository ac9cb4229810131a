#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/folders/FolderManager.hpp"
#include "app/folders/tests/TestFolderManager.hpp"
#include "app/sidebar/PeopleSection.hpp"
#include "app/sync/LibrarySyncCore.hpp"
#include "app/sync/SyncDefaults.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

SearchFaceRow face(double x, double y, double w, double h) {
    SearchFaceRow row;
    row.x = x;
    row.y = y;
    row.width = w;
    row.height = h;
    return row;
}

TEST(PeoplePortraits, CropIsASquareAroundTheFaceCutToTheImage) {
    struct Case {
        const char* name;
        int width, height;
        SearchFaceRow face;
        std::optional<PortraitCrop> crop;
    };
    const std::vector<Case> cases = {
        // 100 x 80 pixels at the centre of a 1024 x 768 level: 145 pixels square.
        {"centre", 1024, 768, face(462.0 / 1024, 344.0 / 768, 100.0 / 1024, 80.0 / 768),
         PortraitCrop{439, 311, 145, 145}},
        {"corner", 1000, 1000, face(0, 0, 0.1, 0.1), PortraitCrop{0, 0, 122, 122}},
        {"too small at the corner", 1000, 1000, face(0.995, 0.995, 0.005, 0.005), std::nullopt},
        {"too small", 100, 100, face(0.5, 0.5, 0.04, 0.04), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(portraitCrop(c.width, c.height, c.face), c.crop) << c.name;
}

TEST(PeopleSearch, ShowsThePersonsPhotosInTheirOrder) {
    SearchPerson anna{7, "Anna", std::nullopt, 0, false, 3};
    const std::vector<SearchHit> hits = {{1, "/p/b.jpg", 20, std::nullopt},
                                         {2, "/p/a.jpg", 10, std::nullopt}};
    const auto result = personSearch(anna, hits);
    EXPECT_EQ(result.query.rawText, "Anna");
    EXPECT_EQ(result.query.people, std::vector<std::string>{"anna"});
    EXPECT_EQ(result.query.personID, 7);
    EXPECT_EQ(result.query.explanation, std::vector<std::string>{"person \u201CAnna\u201D"});
    ASSERT_EQ(result.images.size(), 2u);
    EXPECT_EQ(result.images[0].url.path(), "/p/b.jpg");
    EXPECT_EQ(result.images[0].folderID, result.images[1].folderID);
    EXPECT_TRUE(result.preservesOrder);
    EXPECT_EQ(result.total, 2);

    // The name in lower case beyond ASCII.
    const auto elodie =
        personSearch(SearchPerson{9, "Élodie ÇELIK", std::nullopt, 0, false, 1}, {});
    EXPECT_EQ(elodie.query.people, std::vector<std::string>{"élodie çelik"});

    const auto unnamed = personSearch(SearchPerson{8, "", std::nullopt, 0, false, 1}, {});
    EXPECT_EQ(unnamed.query.rawText, "Unnamed person");
    EXPECT_TRUE(unnamed.query.people.empty());
}

class PeopleSectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        source.people = [this] { return people; };
        source.photos = [](std::int64_t id, int limit) {
            EXPECT_EQ(limit, 5000);
            return std::vector<SearchHit>{
                {id, "/p/" + std::to_string(id) + ".jpg", 1, std::nullopt}};
        };
        source.coverFace =
            [this](std::int64_t id) -> std::optional<std::pair<SearchFaceRow, std::string>> {
            ++renders;
            if (id == 2) return std::nullopt;
            return std::pair{face(0.4, 0.4, 0.2, 0.2), std::string("/p/a.jpg")};
        };
        portraits = std::make_shared<PersonThumbnailStore>(source, [](const std::string&) {
            return std::optional(BitmapImage{
                100, 100, std::make_shared<const std::vector<std::uint8_t>>(100 * 100 * 4, 200)});
        });
        folders = testing::makeTestFolderManager(defaults, center);
    }
    void TearDown() override {
        time.runUntilIdle();
        folders.reset();
    }
    // Runs every queue's work, the section's jobs on the global queues too.
    void settle() { time.runUntilIdle(); }

    platform::testing::TestTimeScope time;
    platform::UserDefaults defaults{platform::testing::makeScratchFolder("people") /
                                    "defaults.json"};
    platform::NotificationCenter center;
    std::vector<SearchPerson> people;
    std::atomic<int> renders{0};
    PeopleSource source;
    std::shared_ptr<PersonThumbnailStore> portraits;
    std::shared_ptr<FolderManager> folders;
};

TEST_F(PeopleSectionTest, PortraitsRenderOncePerGeneration) {
    EXPECT_EQ(portraits->queue().label(), "com.brambleton.people-thumbs");
    portraits->request(1);
    portraits->request(1);
    portraits->request(2);
    settle();
    EXPECT_EQ(renders, 2);
    ASSERT_TRUE(portraits->image(1));
    EXPECT_EQ(portraits->image(1)->width, 29);  // 1.45 x 20 pixels
    EXPECT_FALSE(portraits->image(2));
    portraits->request(2);  // known to have none
    settle();
    EXPECT_EQ(renders, 2);
    portraits->invalidateAll();
    portraits->request(1);
    settle();
    EXPECT_EQ(renders, 3);
}

// A portrait rendered before a new cover was chosen arrives after it and is
// dropped; the next request renders the new cover.
TEST_F(PeopleSectionTest, APortraitOfTheOldCoverIsNotKept) {
    portraits->request(1);
    portraits->queue().sync([] {});  // rendered, not yet delivered
    portraits->invalidateAll();
    time.runUntilIdle();
    EXPECT_FALSE(portraits->image(1));
    portraits->request(1);
    settle();
    EXPECT_EQ(renders, 2);
    EXPECT_TRUE(portraits->image(1));
}

// The model learns whether faces can be found here; without people it says
// that no one is recognised yet.
TEST_F(PeopleSectionTest, KnowsWhetherThePictureModelsAreAvailable) {
    for (const bool available : {false, true}) {
        SCOPED_TRACE(available);
        PeopleSource forced = source;
        forced.modelsAvailable = [available] { return available; };
        PeopleSectionModel model(*folders, forced, *portraits, center);
        model.reload();
        platform::DispatchQueue::waitUntilIdleOrMainWork();
        time.runUntilIdle();
        EXPECT_EQ(model.modelsAvailable(), available);
        EXPECT_EQ(model.emptyText(), "No one recognized yet.");
    }
}

TEST_F(PeopleSectionTest, ListsPeopleAndAClickShowsTheirPhotos) {
    for (int k = 0; k < 61; ++k)
        people.push_back({k + 1, "P" + std::to_string(k), std::nullopt, 0, false, 2});
    PeopleSectionModel model(*folders, source, *portraits, center);
    model.reload();
    settle();
    EXPECT_EQ(model.people().size(), 61u);
    EXPECT_EQ(model.listHeight(400), 400);
    people.resize(3);
    center.post(PeopleDidChange{});
    settle();
    settle();
    EXPECT_EQ(model.people().size(), 3u);
    EXPECT_EQ(model.listHeight(400), 3 * 33 + 7);

    EXPECT_FALSE(model.isSelected(model.people()[1]));
    model.select(model.people()[1]);
    settle();
    const auto results = folders->searchResults.get();
    ASSERT_TRUE(results);
    EXPECT_EQ(results->query.personID, 2);
    EXPECT_TRUE(model.isSelected(model.people()[1]));
    EXPECT_FALSE(model.isSelected(model.people()[0]));
}

// A click searches once the double-click interval passes; a second click in
// that time makes it a double-click, which only renames.
TEST_F(PeopleSectionTest, ADoubleClickIsRecognisedBeforeTheClick) {
    people = {{1, "Anna", std::nullopt, 0, false, 2}, {2, "Bruno", std::nullopt, 0, false, 2}};
    std::atomic<int> searches{0};
    const auto photos = source.photos;
    source.photos = [&searches, photos](std::int64_t id, int limit) {
        ++searches;
        return photos(id, limit);
    };
    PeopleSectionModel model(*folders, source, *portraits, center);
    model.doubleClickInterval = 0.5;
    model.reload();
    settle();
    ASSERT_EQ(model.people().size(), 2u);

    model.click(model.people()[0]);
    time.advanceAndRun(0.4);
    EXPECT_EQ(searches, 0);
    time.advanceAndRun(0.1);
    EXPECT_EQ(searches, 1);
    ASSERT_TRUE(folders->searchResults.get());
    EXPECT_EQ(folders->searchResults.get()->query.personID, 1);

    model.click(model.people()[1]);
    model.doubleClick(model.people()[1]);
    time.advanceAndRun(1.0);
    EXPECT_EQ(searches, 1);
    EXPECT_EQ(model.renaming(), 2);
    EXPECT_EQ(model.draft(), "Bruno");
}

TEST_F(PeopleSectionTest, EditsWriteTheIndexThenReload) {
    for (int k = 0; k < 25; ++k)
        people.push_back({k + 1, "P" + std::to_string(k), std::nullopt, 0, false, 1});
    std::vector<std::string> edits;
    // Each edit is a job of its own on the global user-initiated queue.
    const auto onGlobalQueue = [] {
        return platform::DispatchQueue::global(platform::QoS::userInitiated).isCurrent();
    };
    source.rename = [&](std::int64_t id, const std::string& name) {
        EXPECT_TRUE(onGlobalQueue());
        edits.push_back("rename " + std::to_string(id) + " " + name);
    };
    source.merge = [&](std::int64_t from, std::int64_t into) {
        EXPECT_TRUE(onGlobalQueue());
        edits.push_back("merge " + std::to_string(from) + " " + std::to_string(into));
    };
    source.hide = [&](std::int64_t id) {
        edits.push_back("hide " + std::to_string(id));
        std::erase_if(people, [id](const SearchPerson& p) { return p.id == id; });
    };
    PeopleSectionModel model(*folders, source, *portraits, center);
    model.reload();
    settle();
    const SearchPerson first = model.people()[0];

    const auto targets = model.mergeTargets(first);
    ASSERT_EQ(targets.size(), 20u);
    EXPECT_EQ(targets.front().id, 2);

    // One name field at a time: a second one ends the first without saving.
    model.beginRename(first);
    EXPECT_EQ(model.renaming(), first.id);
    model.beginRename(model.people()[2]);
    EXPECT_EQ(model.renaming(), model.people()[2].id);
    model.cancelRename();
    EXPECT_FALSE(model.renaming());
    model.commitRename(first, "  P0 \n");               // unchanged
    model.commitRename(first, "\u00A0P0\u2028\u3000");  // unchanged: Unicode white space
    model.commitRename(first, " \u2003\u0085 ");        // empty
    model.beginRename(first);
    model.commitRename(first, "  Anna ");
    EXPECT_FALSE(model.renaming());
    settle();  // the edits run side by side
    model.merge(first, model.people()[3]);
    settle();
    const auto versionBefore = portraits->version.get();
    model.hide(model.people()[1]);
    settle();
    settle();
    EXPECT_EQ(edits, (std::vector<std::string>{"rename 1 Anna", "merge 1 4", "hide 2"}));
    EXPECT_EQ(model.people().size(), 24u);
    EXPECT_EQ(portraits->version.get(), versionBefore);  // hiding leaves the portraits
}

TEST_F(PeopleSectionTest, EditsForgetTheNamesAndHandTheirPhotosToSync) {
    for (int k = 0; k < 3; ++k)
        people.push_back({k + 1, "P" + std::to_string(k), std::nullopt, 0, false, 1});
    std::map<std::int64_t, std::vector<std::string>> photos = {
        {1, {"/p/a.jpg", "/p/both.jpg", "/p/c.jpg"}},
        {2, {"/p/both.jpg", "/p/d.jpg", "/p/e.jpg", "/p/f.jpg", "/p/g.jpg"}},
        {3, {}}};
    std::vector<std::string> writes;
    source.imagePaths = [&](std::int64_t id) {
        writes.push_back("paths " + std::to_string(id));
        return photos[id];
    };
    source.rename = [&](std::int64_t id, const std::string&) {
        writes.push_back("rename " + std::to_string(id));
    };
    source.merge = [&](std::int64_t, std::int64_t) { writes.push_back("merge"); };
    source.hide = [&](std::int64_t) { writes.push_back("hide"); };
    std::atomic<int> forgotten{0};
    std::vector<std::vector<std::string>> synced;
    // The names are forgotten on the edit's own job, after its write.
    PeopleEditEffects effects{
        [&] {
            EXPECT_FALSE(platform::DispatchQueue::isMainThread());
            writes.push_back("forget");
            ++forgotten;
        },
        [&](const std::vector<std::string>& paths) { synced.push_back(paths); }};
    PeopleSectionModel model(*folders, source, *portraits, center, effects);
    model.reload();
    settle();

    struct Case {
        const char* name;
        std::function<void()> edit;
        std::vector<std::string> writes;
        std::vector<std::vector<std::string>> synced;
    };
    const std::vector<Case> cases = {
        {"rename reads the photos first",
         [&] { model.commitRename(people[0], "Anna"); },
         {"paths 1", "rename 1", "forget"},
         {photos[1]}},
        {"merge hands both, a shared photo twice",
         [&] { model.merge(people[0], people[1]); },
         {"paths 1", "paths 2", "merge", "forget"},
         {{"/p/a.jpg", "/p/both.jpg", "/p/c.jpg", "/p/both.jpg", "/p/d.jpg", "/p/e.jpg", "/p/f.jpg",
           "/p/g.jpg"}}},
        {"a person without photos hands nothing",
         [&] { model.hide(people[2]); },
         {"paths 3", "hide", "forget"},
         {}},
    };
    for (const auto& c : cases) {
        writes.clear();
        synced.clear();
        const int before = forgotten;
        c.edit();
        settle();
        EXPECT_EQ(writes, c.writes) << c.name;
        EXPECT_EQ(synced, c.synced) << c.name;
        EXPECT_EQ(forgotten.load(), before + 1) << c.name;
    }
}

TEST_F(PeopleSectionTest, CoverChoicesAreTheLargestFacesAndAChoiceRedrawsThePortraits) {
    people.push_back({5, "Anna", std::nullopt, 0, false, 14});
    source.faces = [](std::int64_t, int limit) {
        EXPECT_EQ(limit, 12);
        std::vector<std::pair<SearchFaceRow, std::string>> faces;
        for (int k = 0; k < 14; ++k) {  // more than asked for
            SearchFaceRow row;
            row.id = 100 + k;
            row.sizePixels = 400 - k;
            faces.emplace_back(row, "/p/IMG_" + std::to_string(k) + ".jpg");
        }
        return faces;
    };
    std::vector<std::pair<std::int64_t, std::int64_t>> covers;
    source.setCover = [&](std::int64_t face, std::int64_t person) {
        covers.emplace_back(face, person);
    };
    PeopleSectionModel model(*folders, source, *portraits, center, PeopleEditEffects{});
    model.reload();
    settle();

    // Read as the menu is built.
    const std::vector<CoverChoice> choices = model.coverChoices(people[0]);
    ASSERT_EQ(choices.size(), 12u);
    EXPECT_EQ(choices[0].label, "IMG_0.jpg \u00B7 400 px");
    EXPECT_EQ(choices[11].face.id, 111);

    portraits->request(5);
    settle();
    ASSERT_TRUE(portraits->image(5));
    int changes = 0;
    model.onChange = [&] { ++changes; };
    // Set at once on the main thread: the index is written and the portrait
    // dropped before the call returns, the list reloads after it.
    model.setCover(people[0], choices[3].face);
    EXPECT_EQ(covers, (std::vector<std::pair<std::int64_t, std::int64_t>>{{103, 5}}));
    EXPECT_FALSE(portraits->image(5));  // drawn again from the new cover
    settle();
    EXPECT_EQ(changes, 1);

    source.faces = nullptr;
    PeopleSectionModel faceless(*folders, source, *portraits, center, PeopleEditEffects{});
    EXPECT_TRUE(faceless.coverChoices(people[0]).empty());
}

TEST(PeopleEditEffects, PhotosGoToLibrarySyncOnlyWhileItIsOn) {
    class RecordingCore : public LibrarySyncCore {
    public:
        void enqueueSearchFields(const std::vector<std::string>& paths) override {
            queued.push_back(paths);
        }
        std::vector<std::vector<std::string>> queued;
    };
    auto core = std::make_shared<RecordingCore>();
    platform::SharedInstance<LibrarySyncCore>::replace(core);
    auto& defaults = platform::UserDefaults::standard();
    const auto effects = PeopleEditEffects::standard();
    defaults.set(SyncDefaults::enabled.key(), false);
    effects.handToSync({"/p/a.jpg"});
    EXPECT_TRUE(core->queued.empty());
    defaults.set(SyncDefaults::enabled.key(), true);
    effects.handToSync({"/p/a.jpg", "/p/a.jpg"});
    EXPECT_EQ(core->queued, (std::vector<std::vector<std::string>>{{"/p/a.jpg", "/p/a.jpg"}}));
    defaults.removeObject(SyncDefaults::enabled.key());
    platform::SharedInstance<LibrarySyncCore>::replace(nullptr);
}

}  // namespace
}  // namespace quillmarsh
