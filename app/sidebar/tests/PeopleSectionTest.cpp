#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "app/folders/FolderManager.hpp"
#include "app/folders/tests/TestFolderManager.hpp"
#include "app/sidebar/PeopleSection.hpp"
#include "platform/NotificationCenter.hpp"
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
    void settle(const PeopleSectionModel* model = nullptr) {
        portraits->queue().sync([] {});
        if (model) model->queue().sync([] {});
        time.runUntilIdle();
    }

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

TEST_F(PeopleSectionTest, ListsPeopleAndAClickShowsTheirPhotos) {
    for (int k = 0; k < 61; ++k)
        people.push_back({k + 1, "P" + std::to_string(k), std::nullopt, 0, false, 2});
    PeopleSectionModel model(*folders, source, *portraits, center);
    model.reload();
    settle(&model);
    EXPECT_EQ(model.people().size(), 61u);
    EXPECT_EQ(model.listHeight(400), 400);
    people.resize(3);
    center.post(peopleChangedNotification);
    settle(&model);
    settle(&model);
    EXPECT_EQ(model.people().size(), 3u);
    EXPECT_EQ(model.listHeight(400), 3 * 33 + 7);

    EXPECT_FALSE(model.isSelected(model.people()[1]));
    model.select(model.people()[1]);
    settle(&model);
    const auto results = folders->searchResults.get();
    ASSERT_TRUE(results);
    EXPECT_EQ(results->query.personID, 2);
    EXPECT_TRUE(model.isSelected(model.people()[1]));
    EXPECT_FALSE(model.isSelected(model.people()[0]));
}

TEST_F(PeopleSectionTest, EditsWriteTheIndexThenReload) {
    for (int k = 0; k < 25; ++k)
        people.push_back({k + 1, "P" + std::to_string(k), std::nullopt, 0, false, 1});
    std::vector<std::string> edits;
    source.rename = [&](std::int64_t id, const std::string& name) {
        edits.push_back("rename " + std::to_string(id) + " " + name);
    };
    source.merge = [&](std::int64_t from, std::int64_t into) {
        edits.push_back("merge " + std::to_string(from) + " " + std::to_string(into));
    };
    source.hide = [&](std::int64_t id) {
        edits.push_back("hide " + std::to_string(id));
        std::erase_if(people, [id](const SearchPerson& p) { return p.id == id; });
    };
    PeopleSectionModel model(*folders, source, *portraits, center);
    model.reload();
    settle(&model);
    const SearchPerson first = model.people()[0];

    const auto targets = model.mergeTargets(first);
    ASSERT_EQ(targets.size(), 20u);
    EXPECT_EQ(targets.front().id, 2);

    model.commitRename(first, "  P0 \n");  // unchanged
    model.commitRename(first, "   ");      // empty
    model.commitRename(first, "  Anna ");
    model.merge(first, model.people()[3]);
    settle(&model);
    const auto versionBefore = portraits->version.get();
    model.hide(model.people()[1]);
    settle(&model);
    settle(&model);
    EXPECT_EQ(edits, (std::vector<std::string>{"rename 1 Anna", "merge 1 4", "hide 2"}));
    EXPECT_EQ(model.people().size(), 24u);
    EXPECT_EQ(portraits->version.get(), versionBefore);  // hiding leaves the portraits
}

}  // namespace
}  // namespace quillmarsh
