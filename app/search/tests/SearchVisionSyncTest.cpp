#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "app/search/SearchIndex.hpp"
#include "app/search/SearchTagLocalizer.hpp"
#include "app/search/SearchVision.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

using librarykit::BTAssetSearchFields;
using Strings = std::vector<std::string>;

class SearchVisionSyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"never", "v0", "partial", "local", "remote", "anon"})
            index.upsertTouched({{std::string("/p/") + name + ".jpg", "/p", 1, 0}});
    }
    std::optional<BTAssetSearchFields> fields(const char* name) {
        return SearchVision::searchFields(std::string("/p/") + name + ".jpg", "here", &index);
    }
    SearchTagLocalizer::Collaborators localized() {
        SearchTagLocalizer::Collaborators c;
        c.index = [this]() -> SearchIndex& { return index; };
        c.translationTargets = [] { return Strings{"it"}; };
        return c;
    }

    platform::testing::TestTimeScope time;
    std::filesystem::path file = platform::testing::makeScratchFolder("sync-fields") / "s.sqlite";
    SearchIndex index{file};
    SearchTagLocalizer localizer{localized()};
};

TEST_F(SearchVisionSyncTest, LocalAnalysesGoOutWithTheirBestTagsAndThisComputersName) {
    SearchVisionRecord zero;
    zero.tags = {{"dog", 0.9}};
    index.writeVision({{"/p/v0.jpg", zero}}, 0);
    SearchVisionRecord partial = zero;
    partial.partial = true;
    index.writeVision({{"/p/partial.jpg", partial}}, currentVisionVersion);
    SearchVisionRecord many;
    for (int i = 0; i < 80; ++i) many.tags.emplace_back(fmt::format("t{:02}", i), i / 100.0);
    many.ocrText = "menu";
    many.faceCount = 2;
    index.writeVision({{"/p/local.jpg", many}}, currentVisionVersion);
    sqlite3* raw = nullptr;
    sqlite3_open(file.c_str(), &raw);
    sqlite3_exec(raw,
                 "INSERT INTO tags (image_id, label, confidence, source) SELECT id, 'mine', 1, "
                 "'user' FROM images WHERE path = '/p/local.jpg'",
                 nullptr, nullptr, nullptr);
    sqlite3_close(raw);

    EXPECT_FALSE(fields("never"));
    EXPECT_FALSE(fields("v0"));
    EXPECT_FALSE(fields("partial"));  // made without the model helper
    const auto local = fields("local");
    ASSERT_TRUE(local);
    ASSERT_EQ(local->tags.size(), SearchVision::maxSyncedTags);
    EXPECT_EQ(local->tags.front(), "t79");  // highest first, the user's tag never sent
    EXPECT_EQ(local->tags.back(), "t16");
    EXPECT_DOUBLE_EQ(local->tagScores.front(), 0.79);
    EXPECT_EQ(local->ocrText, "menu");
    EXPECT_EQ(local->faceCount, 2);
    EXPECT_EQ(local->visionVersion, 1);
    EXPECT_EQ(local->visionDevice, "here");
    EXPECT_FALSE(local->peopleNames);  // the people stage is not done
}

TEST_F(SearchVisionSyncTest, ReceivedFieldsAreSearchableHereAndGoOutAgainOnlyWithNamesKnownHere) {
    EXPECT_EQ(SearchVision::applyRemoteSearchFields({}, &index, &localizer).vision, 0);
    index.storeTagNames({{"beach", "spiaggia"}}, "it");
    const auto count = SearchVision::applyRemoteSearchFields(
        {{"/p/remote.jpg",
          BTAssetSearchFields{
              {"beach", "sea", "person", "sky"}, {0.9, 0.8, 0.2}, "bar", 1, 1, "studio-mac", {}}},
         {"/p/anon.jpg", BTAssetSearchFields{{"dog"}, {0.5}, "", 0, 1, "", {}}}},
        &index, &localizer);
    EXPECT_EQ(count.vision, 2);
    std::optional<IndexedImage> remote, anon;
    index.perform([&] {
        remote = index.image("/p/remote.jpg");
        anon = index.image("/p/anon.jpg");
    });
    // Three pairs, a label named in Italian; "person" is kept but is no search word.
    EXPECT_EQ(remote->visionText, "beach spiaggia sea");
    EXPECT_EQ(remote->visionDevice, "studio-mac");
    EXPECT_EQ(anon->visionDevice, "another device");

    EXPECT_FALSE(fields("remote"));  // its people are not known here yet
    PeopleFace face;
    face.width = face.height = 0.2;
    face.sizePixels = 200;
    face.embedding = std::vector<float>{1, 0};
    index.writePeople({{"/p/remote.jpg", {{face}, 1024, 1}}}, 2);
    auto sent = fields("remote");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->visionDevice, "studio-mac");
    EXPECT_EQ(sent->peopleNames, Strings{});
    index.perform([&] { index.createPerson("Anna", {index.faces("/p/remote.jpg").front().id}); });
    sent = fields("remote");
    EXPECT_EQ(sent->peopleNames, Strings{"Anna"});
    EXPECT_EQ(sent->tags, (Strings{"beach", "sea", "person"}));
}

}  // namespace
}  // namespace quillmarsh
