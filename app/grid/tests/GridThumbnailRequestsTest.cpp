// The grid's picture requests without Qt: folders go to their previews,
// stand-in pictures answer at once, each image's request goes to the request
// queue as it is made and asks the cache for the visible lane, and a file the
// cache cannot decode gets no picture.
#include <fcntl.h>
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
#include "app/log/BufferedLogger.hpp"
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

// Installed as the shared cache for a test: keeps the level request's
// completion for the test to call.
struct HoldingCache : MultiResolutionCache {
    using MultiResolutionCache::MultiResolutionCache;
    void requestLevel(const platform::URL&, Resolution, Lane, int, bool,
                      LevelCompletion completion) override {
        std::lock_guard guard(lock);
        held = std::move(completion);
    }
    std::mutex lock;
    LevelCompletion held;
};

template <class Cache>
class CacheScope {
public:
    explicit CacheScope(const std::filesystem::path& root) {
        MultiResolutionCache::Collaborators collaborators;
        collaborators.cacheDirectory = root / "cache";
        cache = std::make_shared<Cache>(collaborators);
        previous_ = MultiResolutionCache::sharedPointer();
        platform::SharedInstance<MultiResolutionCache>::replace(cache);
    }
    ~CacheScope() { platform::SharedInstance<MultiResolutionCache>::replace(previous_); }
    std::shared_ptr<Cache> cache;

private:
    std::shared_ptr<MultiResolutionCache> previous_;
};
using RecordingCacheScope = CacheScope<RecordingCache>;

// What the request for `item` delivered once something did, the test clock
// stepped a second at a time for at most a minute (the cache's retries).
std::vector<ThumbnailStore::Delivery> answersTo(GridThumbnailRequests& requests,
                                                const MGGridItem& item, int pixelSize,
                                                platform::testing::TestTimeScope& time) {
    struct Answers {
        std::mutex lock;
        std::vector<ThumbnailStore::Delivery> deliveries;
    };
    auto answers = std::make_shared<Answers>();  // a late answer finds it still there
    requests.requestPicture(item, pixelSize, [answers](ThumbnailStore::Delivery delivery) {
        std::lock_guard guard(answers->lock);
        answers->deliveries.push_back(std::move(delivery));
    });
    for (int i = 0; i < 60; ++i) {
        platform::DispatchQueue::waitUntilIdleOrMainWork();
        time.advanceAndRun(1.0);
        std::lock_guard guard(answers->lock);
        if (!answers->deliveries.empty()) break;
    }
    std::lock_guard guard(answers->lock);
    return answers->deliveries;
}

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

// A RAW file's level that arrives while its embedded preview is read: the
// preview made is logged, and only the level reaches the cell.
TEST(GridThumbnailRequestsTest, AnEmbeddedPreviewMadeAfterTheLevelIsLoggedButNotShown) {
    platform::testing::TestTimeScope time;
    CacheScope<HoldingCache> holding(platform::testing::makeScratchFolder("gridpreview"));
    struct LevelFirst final : GridThumbnailRequests::Pictures {
        // Weak, and the completion taken out when called: the completion holds
        // the requests, which hold these pictures.
        std::weak_ptr<HoldingCache> cache;
        std::optional<BitmapImage> embeddedPreview(const platform::URL&, int) override {
            if (auto held = cache.lock()) {
                MultiResolutionCache::LevelCompletion completion;
                {
                    std::lock_guard guard(held->lock);
                    completion = std::exchange(held->held, {});
                }
                if (completion) completion(SquarePictures::square(256), std::nullopt);
            }
            return SquarePictures::square(64);
        }
        std::optional<BitmapImage> remotePlaceholder(int) override { return std::nullopt; }
        std::optional<BitmapImage> fileTypePlaceholder(const platform::URL&, int) override {
            return std::nullopt;
        }
    };
    auto pictures = std::make_shared<LevelFirst>();
    pictures->cache = holding.cache;
    GridThumbnailRequests requests(pictures,
                                   {.folderPreview = {}, .showsFileTypeOnly = {}, .lookups = {}});
    std::mutex lock;
    std::vector<ThumbnailStore::Delivery> answers;
    BufferedLogger::shared().flushSynchronously();  // earlier tests' lines
    ::testing::internal::CaptureStdout();
    requests.requestPicture(image("shot.cr3"), 256, [&](ThumbnailStore::Delivery delivery) {
        std::lock_guard guard(lock);
        answers.push_back(std::move(delivery));
    });
    platform::DispatchQueue::waitUntilIdleOrMainWork();
    time.runUntilIdle();
    BufferedLogger::shared().flushSynchronously();
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("⚡ PREVIEW embedded "), std::string::npos) << log;
    EXPECT_NE(log.find(" ms — shot.cr3 @256px"), std::string::npos) << log;
    std::lock_guard guard(lock);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].isFinal);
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
        // Retried as files that may still arrive or not decode yet.
        const auto answers = answersTo(requests, image(c.name, folder.string()), 256, time);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers.back().image.has_value(), c.fileTypePicture);
        if (c.fileTypePicture) {
            EXPECT_EQ(answers.back().image->width, 256);
            EXPECT_FALSE(answers.back().transform);
            EXPECT_FALSE(answers.back().isCurrentState);
        }
    }
}

// A photo the program's cache cannot decode (a picture too large to be decoded
// whole, interlaced; bytes that are no picture, as a small file shown as it is
// or as a larger one; an empty file left as it is) gets no picture at any
// size, with the cache's reason when it knows one: its cells say it can't be
// read, whatever their size.
TEST(GridThumbnailRequestsSlow, APhotoThatDoesNotDecodeGetsNoPictureAtAnySize) {
    platform::testing::TestTimeScope time;
    const auto folder = platform::testing::makeScratchFolder("gridundecodable");
    platform::testing::writeBlackPNG(folder / "huge.png", 20000, 20000, true);
    std::ofstream(folder / "damaged.jpg") << std::string(400, 'x');
    std::ofstream(folder / "damaged.heic") << std::string(300000, 'x');
    std::ofstream(folder / "empty.jpg").close();
    // Written long before the test clock's now: none of them is still arriving.
    const timespec written[2] = {{1'748'736'000, 0}, {1'748'736'000, 0}};
    for (const char* name : {"huge.png", "damaged.jpg", "damaged.heic", "empty.jpg"})
        ASSERT_EQ(::utimensat(AT_FDCWD, (folder / name).c_str(), written, 0), 0);
    GridThumbnailRequests requests(std::make_shared<SquarePictures>(),
                                   {.folderPreview = {}, .showsFileTypeOnly = {}, .lookups = {}});
    auto& cache = MultiResolutionCache::shared();
    struct Case {
        const char* name;
        bool known;  // to the cache as undecodable
    };
    for (const Case& c : {Case{"huge.png", true}, Case{"damaged.jpg", false},
                          Case{"damaged.heic", true}, Case{"empty.jpg", true}}) {
        const char* name = c.name;
        const MGGridItem item = image(name, folder.string());
        for (int size : {256, 1024, 256}) {
            SCOPED_TRACE(std::string(name) + " @" + std::to_string(size));
            const auto answers = answersTo(requests, item, size, time);
            ASSERT_EQ(answers.size(), 1u);
            EXPECT_FALSE(answers.back().image);
            EXPECT_EQ(cache.isKnownUndecodable(item.url), c.known);
            EXPECT_EQ(answers.back().reason, cache.undecodableReason(item.url));
        }
    }
}

}  // namespace
}  // namespace quillmarsh
