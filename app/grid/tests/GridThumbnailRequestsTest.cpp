// The grid's picture requests without Qt: folders go to their previews,
// stand-in pictures answer at once, each image's request goes to the request
// queue as it is made and asks the cache for the visible lane, and a file the
// cache cannot decode gets the file-type picture.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/cache/MultiResolutionCache.hpp"
#include "app/grid/GridThumbnailRequests.hpp"
#include "app/grid/tests/GridTestSupport.hpp"
#include "platform/SharedInstance.hpp"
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

// Installed as the shared cache for a test: records each level request and
// answers it with nothing.
struct RecordingCache : MultiResolutionCache {
    using MultiResolutionCache::MultiResolutionCache;
    void requestLevel(const platform::URL& url, Resolution level, Lane lane, int, bool,
                      LevelCompletion completion) override {
        {
            std::lock_guard guard(lock);
            asked.push_back({url.lastPathComponent(), level, lane});
        }
        completion(std::nullopt, std::nullopt);
    }
    struct Asked {
        std::string name;
        Resolution level;
        Lane lane;
        bool operator==(const Asked&) const = default;
    };
    std::mutex lock;
    std::vector<Asked> asked;
};

class RecordingCacheScope {
public:
    explicit RecordingCacheScope(const std::filesystem::path& root) {
        MultiResolutionCache::Collaborators collaborators;
        collaborators.cacheDirectory = root / "cache";
        cache = std::make_shared<RecordingCache>(collaborators);
        previous_ = MultiResolutionCache::sharedPointer();
        platform::SharedInstance<MultiResolutionCache>::replace(cache);
    }
    ~RecordingCacheScope() { platform::SharedInstance<MultiResolutionCache>::replace(previous_); }
    std::shared_ptr<RecordingCache> cache;

private:
    std::shared_ptr<MultiResolutionCache> previous_;
};

TEST(GridThumbnailRequestsTest, StandInsAnswerAtOnceAndEachImageAsksTheCacheAsItIsRequested) {
    platform::testing::TestTimeScope time;
    RecordingCacheScope recording(platform::testing::makeScratchFolder("gridasks"));
    std::vector<std::string> folders;
    bool fileTypeOnly = false;
    GridThumbnailRequests requests(
        std::make_shared<SquarePictures>(),
        {.folderPreview = [&](const platform::URL& folder,
                              int) { folders.push_back(folder.path()); },
         .showsFileTypeOnly = [&](const MGGridItem&) { return fileTypeOnly; },
         .lookups = {}});
    std::mutex lock;
    std::vector<ThumbnailStore::Delivery> answers;
    const ThumbnailStore::Sink sink = [&](ThumbnailStore::Delivery delivery) {
        std::lock_guard guard(lock);
        answers.push_back(std::move(delivery));
    };

    requests.requestPicture(folderItem("Trip"), 256, sink);
    EXPECT_EQ(folders, std::vector<std::string>{"/p/Trip"});
    EXPECT_TRUE(answers.empty());

    fileTypeOnly = true;
    requests.requestPicture(image("plan.pdf"), 512, sink);
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(answers[0].image);
    EXPECT_EQ(answers[0].image->width, 512);
    EXPECT_EQ(requests.lastRequested(image("plan.pdf").url), std::nullopt);

    // Each request leaves for the request queue at once, without waiting for
    // the main queue, and is asked of the cache whatever became of its cell.
    fileTypeOnly = false;
    requests.requestPicture(image("near.jpg"), 256, sink);
    requests.requestPicture(image("far.jpg"), 1024, sink);
    EXPECT_EQ(requests.lastRequested(image("far.jpg").url), 1024);
    platform::DispatchQueue::waitUntilIdleOrMainWork();
    {
        std::lock_guard guard(recording.cache->lock);
        using Asked = RecordingCache::Asked;
        std::vector<Asked> asked = recording.cache->asked;
        std::ranges::sort(asked, {}, &Asked::name);
        EXPECT_EQ(asked, (std::vector<Asked>{{"far.jpg", CacheLevel::medium, CacheLane::visible},
                                             {"near.jpg", CacheLevel::tiny, CacheLane::visible}}));
    }
    time.runUntilIdle();
    std::lock_guard guard(lock);
    ASSERT_EQ(answers.size(), 3u);
    for (std::size_t i = 1; i < 3; ++i) EXPECT_FALSE(answers[i].image);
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

// Without a level, a document nothing renders gets the file-type picture; a
// name that leads to no file a picture is read from (a link to a pipe, or to
// nothing, or a file that went away) gets no picture.
TEST(GridThumbnailRequestsTest, WithoutALevelOnlyDocumentsGetTheFileTypePicture) {
    platform::testing::TestTimeScope time;
    const auto folder = platform::testing::makeScratchFolder("gridfifo");
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    std::filesystem::create_symlink(folder / "pipe", folder / "to-pipe.jpg");
    std::filesystem::create_symlink(folder / "nowhere", folder / "dangling.jpg");
    std::ofstream(folder / "damaged.jpg") << std::string(400, 'x');
    std::filesystem::last_write_time(
        folder / "damaged.jpg",
        std::filesystem::file_time_type::clock::now() - std::chrono::hours(24));
    GridThumbnailRequests requests(std::make_shared<SquarePictures>(),
                                   {.folderPreview = {}, .showsFileTypeOnly = {}, .lookups = {}});
    struct Case {
        const char* name;
        bool fileTypePicture;
    };
    for (const Case& c : {Case{"scan.x3f", true}, Case{"to-pipe.jpg", false},
                          Case{"dangling.jpg", false}, Case{"gone.jpg", false}}) {
        SCOPED_TRACE(c.name);
        std::mutex lock;
        std::vector<ThumbnailStore::Delivery> answers;
        requests.requestPicture(image(c.name, folder.string()), 256,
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
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers.back().image.has_value(), c.fileTypePicture);
        if (c.fileTypePicture) {
            EXPECT_EQ(answers.back().image->width, 256);
            EXPECT_FALSE(answers.back().transform);
            EXPECT_FALSE(answers.back().isCurrentState);
        }
    }
}

// A photo the program's cache cannot decode (here a picture too large to be
// decoded whole, interlaced) gets the file-type picture in place of a level.
TEST(GridThumbnailRequestsSlow, AnUndecodablePhotoGetsTheFileTypePicture) {
    platform::testing::TestTimeScope time;
    const auto folder = platform::testing::makeScratchFolder("gridhuge");
    platform::testing::writeBlackPNG(folder / "huge.png", 20000, 20000, true);
    GridThumbnailRequests requests(std::make_shared<SquarePictures>(),
                                   {.folderPreview = {}, .showsFileTypeOnly = {}, .lookups = {}});
    std::mutex lock;
    std::vector<ThumbnailStore::Delivery> answers;
    requests.requestPicture(image("huge.png", folder.string()), 256,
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
    ASSERT_TRUE(answers.back().image);
    EXPECT_EQ(answers.back().image->width, 256);
}

}  // namespace
}  // namespace quillmarsh
