#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/search/PeopleEngine.hpp"
#include "app/search/SearchIndex.hpp"
#include "app/search/SearchNotifications.hpp"
#include "app/viewers/FaceBoxActions.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

PeopleFace face(double x) {
    PeopleFace f;
    f.x = x;
    f.width = 0.2;
    f.height = 1;
    f.score = 0.9;
    f.sizePixels = 200;
    f.embedding = std::vector<float>{1, 0};
    return f;
}

TEST(FaceBoxActions, EachWriteReachesTheIndexOffTheMainThreadAndAnnouncesItselfOnce) {
    platform::testing::TestTimeScope time;
    const auto root = platform::testing::makeScratchFolder("face-actions");
    SearchIndex index(root / "search.sqlite");
    index.upsertTouched({{"/p/a.jpg", "/p", 1, 0}, {"/p/b.jpg", "/p", 1, 0}});
    index.writePeople(
        {{"/p/a.jpg", {{face(0), face(0.5)}, 1024, 1}}, {"/p/b.jpg", {{face(0.1)}, 1024, 1}}}, 2);
    std::vector<SearchFaceRow> a, b;
    index.perform([&] {
        a = index.faces("/p/a.jpg");
        b = index.faces("/p/b.jpg");
    });
    ASSERT_EQ(a.size(), 2u);
    ASSERT_EQ(b.size(), 1u);

    int announced = 0, portraits = 0, vocabulary = 0;
    std::vector<std::vector<std::string>> synced;
    auto observer = platform::NotificationCenter::defaultCenter().observe<PeopleDidChange>(
        [&](const PeopleDidChange&) { ++announced; });
    FaceBoxActions::Hooks hooks;
    hooks.index = &index;
    hooks.resetVocabulary = [&] { ++vocabulary; };
    hooks.noteSearchFieldsChanged = [&](const std::vector<std::string>& paths) {
        synced.push_back(paths);
    };
    hooks.invalidatePersonThumbnails = [&] { ++portraits; };
    FaceBoxActions actions(hooks);
    const auto image = platform::URL::fileURL("/p/a.jpg");
    const auto box = [](const SearchFaceRow& row, std::optional<std::string> name = std::nullopt) {
        FaceBox f;
        f.id = row.id;
        f.personID = row.personID;
        f.name = std::move(name);
        return f;
    };

    EXPECT_FALSE(actions.nameFace(box(a[0]), " \n ", image));
    ASSERT_TRUE(actions.nameFace(box(a[0]), "  Anna ", image));
    time.runUntilIdle();
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(vocabulary, 1);
    ASSERT_EQ(synced.size(), 1u);
    EXPECT_EQ(synced[0], std::vector<std::string>{"/p/a.jpg"});
    index.perform([&] { a = index.faces("/p/a.jpg"); });
    ASSERT_TRUE(a[0].personID);
    EXPECT_FALSE(actions.nameFace(box(a[0], "Anna"), "Anna", image)) << "unchanged";

    // The same name on the other image's face joins Anna; renaming her tells sync of the
    // image, then of each of her images.
    ASSERT_TRUE(actions.nameFace(box(b[0]), "anna", platform::URL::fileURL("/p/b.jpg")));
    time.runUntilIdle();
    ASSERT_TRUE(actions.nameFace(box(a[0], "Anna"), "Annie", image));
    time.runUntilIdle();
    ASSERT_EQ(synced.size(), 3u);
    EXPECT_EQ(synced[2], (std::vector<std::string>{"/p/a.jpg", "/p/a.jpg", "/p/b.jpg"}));

    EXPECT_FALSE(actions.useAsCover(box(a[1])));
    ASSERT_TRUE(actions.useAsCover(box(a[0], "Annie")));
    EXPECT_EQ(announced, 4) << "a cover is set before the command returns";
    time.runUntilIdle();
    EXPECT_EQ(announced, 4);
    EXPECT_EQ(synced.size(), 3u) << "a cover does not reach sync";
    std::optional<std::pair<SearchFaceRow, std::string>> cover;
    index.perform([&] { cover = index.coverFace(*a[0].personID); });
    ASSERT_TRUE(cover);
    EXPECT_EQ(cover->first.id, a[0].id);

    // The index and sync get the image's standardised path.
    ASSERT_TRUE(actions.rejectFace(box(a[0], "Annie"), platform::URL::fileURL("/p/x/../a.jpg")));
    time.runUntilIdle();
    EXPECT_EQ(announced, 5);
    EXPECT_EQ(vocabulary, 3) << "a rejection keeps the vocabulary";
    EXPECT_EQ(synced.back(), std::vector<std::string>{"/p/a.jpg"});
    EXPECT_EQ(portraits, 5);
    index.perform([&] { a = index.faces("/p/a.jpg"); });
    EXPECT_FALSE(a[0].personID);
}

}  // namespace
}  // namespace quillmarsh
