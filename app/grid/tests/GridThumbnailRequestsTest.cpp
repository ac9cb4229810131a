// The grid's picture requests without Qt: folders go to their previews,
// stand-in pictures answer at once, and an image's cell that is not wanted
// when the request queue reaches it is answered `notAsked`.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/grid/GridThumbnailRequests.hpp"
#include "app/grid/tests/GridTestSupport.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"
#include "platform/tests/BlackPNG.hpp"

namespace quillmarsh {
namespace {

using testing::folderItem;
using testing::image;

struct SquarePictures final : GridThumbnailRequests::Pictures {
    static BitmapImage square(int side) {
        BitmapImage picture;
        picture.width = picture.height = side;
        picture.pixels = std::make_shared<const std::vector<std::uint8_t>>(
            static_cast<std::size_t>(side) * side * 4, std::uint8_t{200});
        return picture;
    }
    std::optional<BitmapImage> embeddedPreview(const platform::URL&, int) override {
        return std::nullopt;
    }
    std::optional<BitmapImage> remotePlaceholder(int side) override { return square(side); }
    std::optional<BitmapImage> fileTypePlaceholder(const platform::URL&, int size) override {
        return square(size);
    }
};

TEST(GridThumbnailRequestsTest, StandInsAnswerAtOnceAndUnwantedCellsAreNotAsked) {
    platform::testing::TestTimeScope time;
    std::vector<std::string> folders;
    bool fileTypeOnly = false;
    GridThumbnailRequests requests(
        std::make_shared<SquarePictures>(),
        {.folderPreview = [&](const platform::URL& folder, int) { folders.push_back(folder.path()); },
         .showsFileTypeOnly = [&](const MGGridItem&) { return fileTypeOnly; },
         .lookups = {}});
    std::mutex lock;
    std::vector<ThumbnailStore::Delivery> answers;
    const ThumbnailStore::Sink sink = [&](ThumbnailStore::Delivery delivery) {
        std::lock_guard guard(lock);
        answers.push_back(std::move(delivery));
    };

    requests.requestPicture(folderItem("Trip"), 0, 1, 256, sink);
    EXPECT_EQ(folders, std::vector<std::string>{"/p/Trip"});
    EXPECT_TRUE(answers.empty());

    fileTypeOnly = true;
    requests.requestPicture(image("plan.pdf"), 1, 1, 512, sink);
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(answers[0].image);
    EXPECT_EQ(answers[0].image->width, 512);
    EXPECT_EQ(requests.lastRequested(image("plan.pdf").url), std::nullopt);

    fileTypeOnly = false;
    requests.cellsWanted(0, 10, 2);
    requests.requestPicture(image("far.jpg"), 40, 2, 256, sink);   // outside the band
    requests.requestPicture(image("old.jpg"), 5, 1, 256, sink);    // of an older listing
    EXPECT_EQ(requests.lastRequested(image("far.jpg").url), 256);
    time.runUntilIdle();
    std::lock_guard guard(lock);
    ASSERT_EQ(answers.size(), 3u);
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_FALSE(answers[i].image);
        EXPECT_EQ(answers[i].answer, ThumbnailStore::Answer::notAsked);
    }
}

TEST(GridThumbnailRequestsTest, TheCacheLevelCoversTheRequestedPixels) {
    struct Case {
        int pixels;
        CacheLevel level;
    };
    for (const Case& c : {Case{40, CacheLevel::tiny},
                          {256, CacheLevel::tiny},
                          {257, CacheLevel::small},
                          {512, CacheLevel::small},
                          {513, CacheLevel::medium},
                          {1024, CacheLevel::medium},
                          {1025, CacheLevel::large},
                          {4096, CacheLevel::large}})
        EXPECT_EQ(GridThumbnailRequests::cacheLevel(c.pixels), c.level) << c.pixels;
}

// A name that leads to no file a picture is read from (a link to a pipe, or
// to nothing) gets the definite answer whose cell says it cannot be read, as
// the viewer says; a file that went away is only cancelled.
TEST(GridThumbnailRequestsTest, LinksToWhatIsNoFileAreUnreadable) {
    platform::testing::TestTimeScope time;
    const auto folder = platform::testing::makeScratchFolder("gridfifo");
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    std::filesystem::create_symlink(folder / "pipe", folder / "to-pipe.jpg");
    std::filesystem::create_symlink(folder / "nowhere", folder / "dangling.jpg");
    GridThumbnailRequests requests(std::make_shared<SquarePictures>(),
                                   {.folderPreview = {}, .showsFileTypeOnly = {}, .lookups = {}});
    requests.cellsWanted(0, 10, 1);
    struct Case {
        const char* name;
        ThumbnailStore::Answer answer;
    };
    for (const Case& c : {Case{"to-pipe.jpg", ThumbnailStore::Answer::undecodable},
                          Case{"dangling.jpg", ThumbnailStore::Answer::undecodable},
                          Case{"gone.jpg", ThumbnailStore::Answer::cancelled}}) {
        SCOPED_TRACE(c.name);
        std::mutex lock;
        std::vector<ThumbnailStore::Delivery> answers;
        requests.requestPicture(image(c.name, folder.string()), 0, 1, 256,
                                [&](ThumbnailStore::Delivery delivery) {
                                    std::lock_guard guard(lock);
                                    answers.push_back(std::move(delivery));
                                });
        // Retried as files that may still arrive or not decode yet.
        for (int i = 0; i < 60; ++i) {
            platform::DispatchQueue::waitUntilIdleOrMainWork();
            time.advanceAndRun(1.0);
            std::lock_guard guard(lock);
            if (!answers.empty()) break;
        }
        std::lock_guard guard(lock);
        ASSERT_FALSE(answers.empty());
        EXPECT_FALSE(answers.back().image);
        EXPECT_EQ(answers.back().answer, c.answer);
    }
}

// A photo the program's cache cannot decode is answered with why, for its
// cell to say: here a picture too large to be decoded whole (interlaced).
TEST(GridThumbnailRequestsSlow, AnUndecodablePhotoIsAnsweredWithWhy) {
    platform::testing::TestTimeScope time;
    const auto folder = platform::testing::makeScratchFolder("gridhuge");
    platform::testing::writeBlackPNG(folder / "huge.png", 20000, 20000, true);
    GridThumbnailRequests requests(std::make_shared<SquarePictures>(),
                                   {.folderPreview = {}, .showsFileTypeOnly = {}, .lookups = {}});
    requests.cellsWanted(0, 10, 1);
    std::mutex lock;
    std::vector<ThumbnailStore::Delivery> answers;
    requests.requestPicture(image("huge.png", folder.string()), 0, 1, 256,
                            [&](ThumbnailStore::Delivery delivery) {
                                std::lock_guard guard(lock);
                                answers.push_back(std::move(delivery));
                            });
    for (int i = 0; i < 200; ++i) {
        platform::DispatchQueue::waitUntilIdleOrMainWork();
        time.advanceAndRun(0.5);
        std::lock_guard guard(lock);
        if (!answers.empty()) break;
    }
    std::lock_guard guard(lock);
    ASSERT_FALSE(answers.empty());
    EXPECT_FALSE(answers.back().image);
    EXPECT_EQ(answers.back().answer, ThumbnailStore::Answer::undecodable);
    EXPECT_EQ(answers.back().reason, "Too large: 20000 × 20000 pixels");
}

}  // namespace
}  // namespace quillmarsh
