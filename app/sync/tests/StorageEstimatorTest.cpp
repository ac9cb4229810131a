#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <map>

#include "app/sync/LibrarySyncCore.hpp"
#include "app/sync/StorageEstimator.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

using platform::URL;
using EstimateValue = LibrarySyncManager::StorageEstimate;
using EstimateAssetRow = StorageEstimator::AssetRow;

constexpr std::int64_t estimateDefaultsSum = 25'000 + 140'000 + 450'000 + 1'400'000;

// A store of folder rows and asset rows in memory, cache level files of given
// sizes in a scratch folder, and a sync folder that may hold "library.sqlite".
struct EstimateFixture {
    std::filesystem::path scratch = platform::testing::makeScratchFolder("estimate");
    std::vector<StorageEstimator::FolderRow> folders;
    std::map<platform::UUID, std::vector<EstimateAssetRow>> assets;
    std::map<std::string, CacheLevelURLs> cached;  // by image path
    bool foldersFail = false;
    bool proxies = true;

    EstimateAssetRow& addPhoto(const std::string& name, std::int64_t byteSize = 1000) {
        if (folders.empty()) {
            StorageEstimator::FolderRow folder;
            folder.folderID = platform::UUID::random();
            folders.push_back(folder);
        }
        EstimateAssetRow row;
        row.assetID = platform::UUID::random();
        row.folderID = folders.front().folderID;
        row.rootPath = "/home/u/Foto";
        row.relativePath = "2024/" + name;
        row.byteSize = byteSize;
        auto& rows = assets[row.folderID];
        rows.push_back(row);
        return rows.back();
    }

    void cacheLevel(const std::string& imagePath, CacheLevel level, std::size_t bytes) {
        const auto file =
            scratch / (std::to_string(cached.size()) + "-" + std::to_string(pixelSize(level)));
        std::ofstream(file) << std::string(bytes, 'x');
        cached[imagePath][level] = URL::fileURL(file.string());
    }

    StorageEstimator::Inputs inputs() {
        StorageEstimator::Inputs in;
        in.allFolders =
            [this]() -> std::expected<std::vector<StorageEstimator::FolderRow>, SyncStoreError> {
            if (foldersFail) return std::unexpected(SyncStoreError{});
            return folders;
        };
        in.assetsInFolder = [this](const platform::UUID& id)
            -> std::expected<std::vector<EstimateAssetRow>, SyncStoreError> {
            const auto found = assets.find(id);
            if (found == assets.end())
                return std::unexpected(SyncStoreError{SyncStoreError::Kind::database, "gone"});
            return found->second;
        };
        in.syncFolderURL = [this] { return URL::fileURL(scratch.string(), true); };
        in.cachedLevelURLs = [this](const URL& image, const std::vector<CacheLevel>& levels) {
            CacheLevelURLs out;
            const auto found = cached.find(image.path());
            if (found == cached.end()) return out;
            for (const CacheLevel level : levels)
                if (found->second.contains(level)) out[level] = found->second.at(level);
            return out;
        };
        in.uploadsProxies = [this] { return proxies; };
        return in;
    }
};

TEST(StorageEstimator, CountsMeasuredOrDefaultTiersAndProxies) {
    {
        EstimateFixture f;
        EXPECT_EQ(StorageEstimator::estimate(f.inputs()), EstimateValue{});
    }
    {
        // Thumbnails up with no tier recorded: the base thumbnail alone.
        EstimateFixture f;
        f.addPhoto("a.jpg", 5'000'000).thumbUploadedForMtime = platform::Date{1};
        EstimateValue expected;
        expected.folders = 1;
        expected.assets = 1;
        expected.uploadedThumbs = 1;
        expected.uploadedTiers = 1;
        expected.originalsBytes = 5'000'000;
        expected.estimatedCloudBytes = 140'000;
        expected.predictedCloudBytes = estimateDefaultsSum + 2'200'000;
        EXPECT_EQ(StorageEstimator::estimate(f.inputs()), expected);

        // Its small level cached: measured in place of the default. An empty
        // level file counts as not cached.
        f.cacheLevel("/home/u/Foto/2024/a.jpg", CacheLevel::small, 90'000);
        f.cacheLevel("/home/u/Foto/2024/a.jpg", CacheLevel::large, 0);
        expected.estimatedCloudBytes = 90'000;
        expected.predictedCloudBytes = estimateDefaultsSum - 140'000 + 90'000 + 2'200'000;
        EXPECT_EQ(StorageEstimator::estimate(f.inputs()), expected);
    }
    {
        // Proxies off, two of ten up: only those two count in the prediction.
        EstimateFixture f;
        f.proxies = false;
        for (int n = 0; n < 10; ++n) {
            auto& row = f.addPhoto("p" + std::to_string(n) + ".jpg", 5'000'000);
            if (n < 2) row.proxyUploadedForMtime = platform::Date{1};
        }
        const EstimateValue e = StorageEstimator::estimate(f.inputs());
        EXPECT_EQ(e.uploadedProxies, 2);
        EXPECT_EQ(e.estimatedCloudBytes, 2 * 2'200'000);
        EXPECT_EQ(e.predictedCloudBytes, 10 * estimateDefaultsSum + 2 * 2'200'000);
        EXPECT_EQ(e.originalsBytes, 50'000'000);
    }
    {
        // Tiers 1, 4 and 8 (13), and a bit outside the four that is not counted.
        EstimateFixture f;
        auto& row = f.addPhoto("t.jpg", 5'000'000);
        row.thumbUploadedForMtime = platform::Date{1};
        row.thumbTiersUploaded = 13 | 32;
        f.cacheLevel("/home/u/Foto/2024/t.jpg", CacheLevel::tiny, 1'000);
        const EstimateValue e = StorageEstimator::estimate(f.inputs());
        EXPECT_EQ(e.uploadedTiers, 3);
        EXPECT_EQ(e.estimatedCloudBytes, 1'000 + 450'000 + 1'400'000);
    }
}

// The estimate is the upload state's alone: what a photo still owes (its
// pending mask) changes nothing.
TEST(StorageEstimator, PendingUploadsChangeNothing) {
    EstimateFixture f;
    f.addPhoto("idle.jpg", 5'000'000).thumbUploadedForMtime = platform::Date{1};
    auto& waiting = f.addPhoto("waiting.jpg", 5'000'000);
    f.cacheLevel("/home/u/Foto/2024/waiting.jpg", CacheLevel::large, 1'000'000);
    const EstimateValue idle = StorageEstimator::estimate(f.inputs());
    waiting.pendingMask = librarykit::BTSyncStoreLite::Pending::thumbnails |
                          librarykit::BTSyncStoreLite::Pending::proxy;
    EXPECT_EQ(StorageEstimator::estimate(f.inputs()), idle);
}

// A folder of twelve small photos (about 334 KB) with its two smallest
// levels made: what is not made yet counts its tier's fixed size and the
// proxy's, however small the photo.
TEST(StorageEstimator, ASmallFolderCountsTheFixedSizesOfWhatIsNotMadeYet) {
    EstimateFixture f;
    for (int n = 0; n < 12; ++n) {
        const std::string name = "s" + std::to_string(n) + ".jpg";
        f.addPhoto(name, 27'800);
        f.cacheLevel("/home/u/Foto/2024/" + name, CacheLevel::tiny, 6'000);
        f.cacheLevel("/home/u/Foto/2024/" + name, CacheLevel::small, 18'000);
    }
    EstimateValue e = StorageEstimator::estimate(f.inputs());
    EXPECT_EQ(e.originalsBytes, 333'600);
    EXPECT_EQ(e.estimatedCloudBytes, 0);
    EXPECT_EQ(e.predictedCloudBytes, 12 * (6'000 + 18'000 + 450'000 + 1'400'000 + 2'200'000));

    // Uploaded with all four tiers and the proxy: the same sizes count as in the cloud.
    for (auto& row : f.assets.begin()->second) {
        row.thumbUploadedForMtime = platform::Date{1};
        row.thumbTiersUploaded = 15;
        row.proxyUploadedForMtime = platform::Date{1};
    }
    e = StorageEstimator::estimate(f.inputs());
    EXPECT_EQ(e.estimatedCloudBytes, e.predictedCloudBytes);
}

TEST(StorageEstimator, FailedReadsCountAsNoRowsAndTheStoreFileIsMeasured) {
    EstimateFixture f;
    f.addPhoto("a.jpg");
    StorageEstimator::FolderRow unreadable;
    unreadable.folderID = platform::UUID::random();
    f.folders.push_back(unreadable);
    std::ofstream(f.scratch / "library.sqlite") << std::string(4096, 's');
    EstimateValue e = StorageEstimator::estimate(f.inputs());
    EXPECT_EQ(e.folders, 2);
    EXPECT_EQ(e.assets, 1);
    EXPECT_EQ(e.localStoreBytes, 4096);
    // What the store wrote since its last checkpoint sits in its log beside it.
    std::ofstream(f.scratch / "library.sqlite-wal") << std::string(8192, 'w');
    EXPECT_EQ(StorageEstimator::estimate(f.inputs()).localStoreBytes, 4096 + 8192);

    f.foldersFail = true;
    std::filesystem::remove(f.scratch / "library.sqlite");
    std::filesystem::remove(f.scratch / "library.sqlite-wal");
    e = StorageEstimator::estimate(f.inputs());
    EXPECT_EQ(e, EstimateValue{});
}

TEST(StorageEstimator, TheCoreDeliversOnTheMainQueueAndNotOnceGone) {
    platform::testing::TestTimeScope time;
    EstimateFixture f;
    f.addPhoto("a.jpg", 777);
    auto core = std::make_shared<LibrarySyncCore>(f.inputs());
    std::optional<EstimateValue> delivered;
    core->estimateStorage([&](EstimateValue e) { delivered = e; });
    core->queue().sync([] {});
    EXPECT_FALSE(delivered) << "delivered on the main queue only";
    time.runUntilIdle();
    ASSERT_TRUE(delivered);
    EXPECT_EQ(delivered->originalsBytes, 777);

    // Gone before its queue reaches the work: no completion.
    delivered.reset();
    platform::DispatchQueue queue = core->queue();
    std::promise<void> release;
    queue.async([gate = release.get_future().share()] { gate.wait(); });
    core->estimateStorage([&](EstimateValue e) { delivered = e; });
    core.reset();
    release.set_value();
    queue.sync([] {});
    time.runUntilIdle();
    EXPECT_FALSE(delivered);
}

}  // namespace
}  // namespace quillmarsh
