// The image cache's tests: a cache on a scratch root with a photos folder
// beside it, its log lines kept, and photos, RAW stand-ins and a develop
// engine that holds one image's render until released.
#pragma once

#include <gtest/gtest.h>
#include <sys/time.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/cache/DevelopEngineLock.hpp"
#include "app/cache/MultiResolutionCache.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"
#include "platform/tests/ImageFixtures.hpp"

namespace cachetest {

namespace fs = std::filesystem;
using quillmarsh::BitmapImage;
using quillmarsh::CacheError;
using quillmarsh::CacheMetadata;
using quillmarsh::MultiResolutionCache;
using quillmarsh::XMPTransformState;
using R = MultiResolutionCache::Resolution;
using Lane = MultiResolutionCache::Lane;
using platform::URL;

// 2025-06-01, before the test clock's now.
constexpr double pastUnixTime = 1'748'736'000.0;

inline void setModificationTime(const fs::path& path, double unixSeconds) {
    timeval times[2];
    for (timeval& t : times) {
        t.tv_sec = static_cast<time_t>(unixSeconds);
        t.tv_usec = 0;
    }
    ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

class CacheFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The fixture's clock is new; times the engine lock kept are not on it.
        quillmarsh::resetDevelopEngineForTesting();
        scratch = platform::testing::makeScratchFolder("levels");
        root = scratch / "cache";
        photos = scratch / "photos";
        fs::create_directories(photos);
        // The fixtures are small files, which would otherwise be shown as they are.
        platform::UserDefaults::standard().set("BTCacheMinBytes", platform::Value(0));
    }
    void TearDown() override { platform::UserDefaults::standard().removeObject("BTCacheMinBytes"); }

    std::unique_ptr<MultiResolutionCache> makeCache(MultiResolutionCache::Collaborators c = {}) {
        c.cacheDirectory = root;
        c.log = [this](std::string line) {
            std::lock_guard guard(logMutex);
            logLines.push_back(std::move(line));
        };
        c.pause = [](double) {};
        return std::make_unique<MultiResolutionCache>(std::move(c));
    }

    URL photo(const std::string& name, int width, int height) {
        const fs::path path = photos / name;
        platform::testing::TestImage recipe;
        recipe.width = width;
        recipe.height = height;
        platform::testing::writeTestImage(path, recipe);
        setModificationTime(path, pastUnixTime);
        return URL::fileURL(path.string());
    }

    URL garbage(const std::string& name) {
        const fs::path path = photos / name;
        writeWhole(path, std::string(400, 'x'));
        setModificationTime(path, pastUnixTime);
        return URL::fileURL(path.string());
    }

    MultiResolutionCache::LevelURLs generateAll(MultiResolutionCache& cache, const URL& url,
                                                std::vector<R> levels = {}) {
        std::optional<MultiResolutionCache::LevelURLs> answer;
        cache.requestLevels(url, std::move(levels), Lane::visible, 0, true,
                            [&](MultiResolutionCache::LevelURLs levels) { answer = levels; });
        time.runUntilIdle();
        EXPECT_TRUE(answer);
        return answer.value_or(MultiResolutionCache::LevelURLs{});
    }

    // A develop engine that records what it renders and holds the render of
    // `held` until release is set.
    struct HeldEngine {
        URL held;
        std::promise<void> started, release;
        std::mutex mutex;
        std::vector<std::string> rendered;
    };
    MultiResolutionCache::DevelopEngine heldEngine(HeldEngine& engine) {
        std::shared_future<void> released = engine.release.get_future().share();
        return [&engine, released](const URL& url, const std::vector<int>& sizes,
                                   const XMPTransformState&)
                   -> std::expected<std::map<int, BitmapImage>, std::string> {
            {
                std::lock_guard guard(engine.mutex);
                engine.rendered.push_back(url.lastPathComponent());
                if (engine.rendered.size() == 1) engine.started.set_value();
            }
            if (url == engine.held) released.wait();
            return developedSizes(sizes);
        };
    }
    // A develop engine's answer: a 2:1 picture at each size.
    static std::map<int, BitmapImage> developedSizes(const std::vector<int>& sizes) {
        std::map<int, BitmapImage> images;
        for (int size : sizes)
            images[size] = BitmapImage{size, size / 2,
                                       std::make_shared<const std::vector<std::uint8_t>>(
                                           std::size_t(size) * std::size_t(size / 2) * 4, 90)};
        return images;
    }

    // One item at a time, through a held engine that holds `first`.
    std::unique_ptr<MultiResolutionCache> heldCache(HeldEngine& engine, const URL& first) {
        engine.held = first;
        MultiResolutionCache::Collaborators c;
        c.concurrency = 1;
        c.developEngine = heldEngine(engine);
        return makeCache(std::move(c));
    }

    URL rawFile(const std::string& name) {
        const fs::path path = photos / name;
        writeWhole(path, std::string(2000, 'r'));
        return URL::fileURL(path.string());
    }

    // A short write (a full disk) leaves an empty or cut file, which the cache
    // takes for one still arriving and retries on a clock the test never
    // moves: stop at the fixture instead, naming the cause.
    static void writeWhole(const fs::path& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary);
        out << bytes;
        out.close();
        std::error_code ec;
        if (!out || fs::file_size(path, ec) != bytes.size())
            throw std::runtime_error("cannot write the fixture " + path.string() + ": " +
                                     std::strerror(errno));
    }

    bool logged(const std::string& line) {
        std::lock_guard guard(logMutex);
        return std::ranges::find(logLines, line) != logLines.end();
    }
    fs::path folderOf(const URL& url) const {
        return root / MultiResolutionCache::cacheDirectoryName(url);
    }

    platform::testing::TestTimeScope time;
    fs::path scratch, root, photos;
    std::mutex logMutex;
    std::vector<std::string> logLines;
};

}  // namespace cachetest
