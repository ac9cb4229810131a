#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "app/cache/CacheNotifications.hpp"
#include "app/sidebar/FavoriteThumbnailStore.hpp"
#include "platform/Base64.hpp"
#include "platform/FileSystem.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace {

using platform::URL;
using quillmarsh::BitmapImage;
using quillmarsh::FavoriteThumbnailStore;
namespace fs = std::filesystem;

TEST(FavoriteThumbnailStoreSizes, TakesTheLookupsAnswersForIndexedFavouritesOnly) {
    auto store = std::make_shared<FavoriteThumbnailStore>();
    const URL a = URL::fileURL("/photos/a"), b = URL::fileURL("/photos/b"),
              unindexed = URL::fileURL("/photos/c");
    store->requestPreviews({a, URL::fileURL("/photos/./b")}, false);

    store->refreshSizes({a, b});  // no lookup installed: nothing to ask
    store->queue().sync([] {});
    EXPECT_FALSE(store->sizeTotals(a));

    auto asked = std::make_shared<std::set<std::string>>();
    FavoriteThumbnailStore::setFolderSizeLookup(
        [asked](const URL& folder) -> std::optional<FavoriteThumbnailStore::SizeTotals> {
            asked->insert(folder.path());
            if (folder.path() == "/photos/a") return FavoriteThumbnailStore::SizeTotals{12, 3400};
            return std::nullopt;
        });
    store->refreshSizes({a, b, unindexed});
    store->queue().sync([] {});
    FavoriteThumbnailStore::setFolderSizeLookup({});

    EXPECT_EQ(store->sizeTotals(a), (FavoriteThumbnailStore::SizeTotals{12, 3400}));
    EXPECT_FALSE(store->sizeTotals(b));
    EXPECT_FALSE(store->sizeTotals(unindexed));
    EXPECT_EQ(*asked, (std::set<std::string>{"/photos/a", "/photos/b"}));
}

TEST(FavoriteThumbnailStoreFiles, BaseNamesAreFNVWithTheStoresSeed) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "14650fb0739d0383"},
        {"/", "44bd54d473cd3d44"},
        {"/a", "9af44a00c5bee5df"},
        {"/Volumes/Photos", "f8bcca6644442de5"},
    };
    for (const auto& [path, name] : cases)
        EXPECT_EQ(FavoriteThumbnailStore::previewBaseName(path), name) << path;
    EXPECT_EQ(FavoriteThumbnailStore::canonicalPath(URL::fileURL("/p/./q/", true)), "/p/q");
}

// A solid image of one grey level.
BitmapImage solid(std::uint8_t level, int width = 40, int height = 30) {
    BitmapImage image;
    image.width = width;
    image.height = height;
    std::vector<std::uint8_t> rgba(std::size_t(width) * height * 4, level);
    for (std::size_t p = 3; p < rgba.size(); p += 4) rgba[p] = 255;
    image.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(rgba));
    return image;
}

std::uint8_t redAt(const BitmapImage& image, int x, int y) {
    return (*image.pixels)[(std::size_t(y) * image.width + x) * 4];
}

TEST(FavoriteThumbnailStoreComposite, LaysOutOneToFourTilesNewestFirst) {
    // Centre of each tile, top-left origin; 26 is the background.
    struct Case {
        std::size_t images;
        std::vector<std::pair<int, int>> centres;
    };
    const std::vector<Case> cases = {
        {1, {{128, 128}}},
        {2, {{62, 128}, {193, 128}}},
        {3, {{62, 128}, {193, 62}, {193, 193}}},
        {4, {{62, 62}, {193, 62}, {62, 193}, {193, 193}}},
        {7, {{62, 62}, {193, 62}, {62, 193}, {193, 193}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.images);
        std::vector<BitmapImage> images;
        for (std::size_t k = 0; k < c.images; ++k)
            images.push_back(solid(std::uint8_t(100 + 20 * k)));
        auto picture = FavoriteThumbnailStore::composePreview(images);
        ASSERT_TRUE(picture);
        ASSERT_EQ(picture->width, 256);
        ASSERT_EQ(picture->height, 256);
        for (std::size_t k = 0; k < c.centres.size(); ++k)
            EXPECT_EQ(redAt(*picture, c.centres[k].first, c.centres[k].second), 100 + 20 * k);
        // Tiles are filled to their corners; the gutter shows the background.
        if (c.images > 1) {
            EXPECT_EQ(redAt(*picture, 128, 10), 26);
        }
        EXPECT_EQ(redAt(*picture, 0, 0), 100);
    }
}

class FavoriteThumbnailStoreBuild : public ::testing::Test {
protected:
    void SetUp() override {
        root = platform::testing::makeScratchFolder("favourites");
        previewsFolder = root / "previews";
        FavoriteThumbnailStore::setFolderSizeLookup({});
        collaborators.folder = previewsFolder;
        collaborators.center = &center;
        collaborators.loadTile = [this](const URL& source, auto done) {
            loaded.push_back(source.lastPathComponent());
            if (holdLoads) {
                held.push_back(
                    [done, level = levels[source.lastPathComponent()]] { done(solid(level)); });
                return;
            }
            auto it = levels.find(source.lastPathComponent());
            if (it == levels.end()) return done(std::nullopt);
            done(solid(it->second));
        };
        collaborators.prewarmFolder = [this](const URL& folder, int count) {
            prewarmed.push_back(folder.path() + " " + std::to_string(count));
        };
        store = std::make_shared<FavoriteThumbnailStore>(collaborators);
    }
    void TearDown() override { FavoriteThumbnailStore::setFolderSizeLookup({}); }

    // A file with a modification time `age` seconds before a fixed moment.
    void file(const fs::path& path, int age, std::size_t bytes = 10) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << std::string(bytes, 'x');
        fs::last_write_time(path, fs::file_time_type(std::chrono::seconds(1'700'000'000 - age)));
    }
    void settle() {
        store->queue().sync([] {});
        store->persistenceQueue().sync([] {});
        time.runUntilIdle();
    }
    std::optional<quillmarsh::FavoritePreview> shown(const fs::path& folder) {
        return store->preview(URL::fileURL(folder.string(), true));
    }

    platform::testing::TestTimeScope time;
    platform::NotificationCenter center;
    fs::path root, previewsFolder;
    std::map<std::string, std::uint8_t> levels;
    std::vector<std::string> loaded;
    std::vector<std::string> prewarmed;
    bool holdLoads = false;
    std::vector<std::function<void()>> held;
    FavoriteThumbnailStore::Collaborators collaborators;
    std::shared_ptr<FavoriteThumbnailStore> store;
};

TEST_F(FavoriteThumbnailStoreBuild, TakesTheFourNewestTopLevelImagesAndCountsTheTree) {
    const fs::path folder = root / "trip";
    for (int k = 0; k < 7; ++k) {
        const std::string name = "img" + std::to_string(k) + ".jpg";
        file(folder / name, 100 * k);  // img0 newest
        levels[name] = std::uint8_t(100 + 10 * k);
    }
    file(folder / "a.mask.png", 0);
    file(folder / "doc.pdf", 0);
    file(folder / ".hidden.jpg", 0);
    file(folder / "sub" / "deep.jpg", 0, 5);
    levels["x.x3f"] = 1;
    file(folder / "x.x3f", 5000);
    std::vector<std::string> persisted;
    auto watch = center.observe<quillmarsh::FolderPreviewDidPersist>(
        [&](const quillmarsh::FolderPreviewDidPersist& e) { persisted.push_back(e.path); });

    store->requestPreview(URL::fileURL(folder.string(), true), false);
    settle();
    auto preview = shown(folder);
    ASSERT_TRUE(preview);
    ASSERT_TRUE(preview->image);
    EXPECT_EQ(preview->photoCount, 9);  // 7 jpg, x3f, and the one in "sub"
    EXPECT_EQ(preview->totalBytes, 7 * 10 + 10 + 5);
    EXPECT_EQ(loaded, (std::vector<std::string>{"img0.jpg", "img1.jpg", "img2.jpg", "img3.jpg"}));
    EXPECT_EQ(redAt(*preview->image, 62, 62), 100);
    EXPECT_EQ(persisted, std::vector<std::string>{folder.string()});
    EXPECT_EQ(FavoriteThumbnailStore::persistedCounts(previewsFolder, folder.string()),
              (std::pair<std::int64_t, std::int64_t>{9, 85}));

    // Within 8 s nothing is scanned; forced with the same newest images, nothing is rebuilt.
    loaded.clear();
    store->requestPreview(URL::fileURL(folder.string(), true), false);
    store->requestPreview(URL::fileURL(folder.string(), true), true);
    settle();
    EXPECT_TRUE(loaded.empty());
    const std::string prewarm = URL::fileURL(folder.string(), true).path() + " 24";
    EXPECT_EQ(prewarmed, std::vector<std::string>{prewarm});

    // A newer image rebuilds; the stored files load into a fresh store.
    file(folder / "new.jpg", -100);
    levels["new.jpg"] = 250;
    time.clock().advance(9.0);
    store->requestPreview(URL::fileURL(folder.string(), true), false);
    settle();
    EXPECT_EQ(redAt(*shown(folder)->image, 62, 62), 250);
    EXPECT_EQ(prewarmed, (std::vector<std::string>{prewarm, prewarm}));

    auto fresh = std::make_shared<FavoriteThumbnailStore>(collaborators);
    fresh->loadStoredPreviews({URL::fileURL(folder.string(), true), URL::fileURL("/nowhere")});
    fresh->persistenceQueue().sync([] {});
    time.runUntilIdle();
    auto loadedPreview = fresh->preview(URL::fileURL(folder.string(), true));
    ASSERT_TRUE(loadedPreview);
    EXPECT_EQ(loadedPreview->photoCount, 10);
    ASSERT_TRUE(loadedPreview->image);
    EXPECT_NEAR(redAt(*loadedPreview->image, 62, 62), 250, 1);
    EXPECT_EQ(fresh->previews.get().size(), 1u);
}

// The stored previews are read at once on a queue of their own: writes still
// queued for the preview files do not hold the launch's previews back.
TEST_F(FavoriteThumbnailStoreBuild, StoredPreviewsLoadBesideQueuedWrites) {
    const fs::path folder = root / "stored";
    file(folder / "a.jpg", 10);
    levels["a.jpg"] = 200;
    const URL favorite = URL::fileURL(folder.string(), true);
    store->requestPreview(favorite, true);
    settle();

    auto fresh = std::make_shared<FavoriteThumbnailStore>(collaborators);
    platform::Semaphore release;
    fresh->persistenceQueue().async([release]() mutable { release.wait(); });
    fresh->loadStoredPreviews({favorite});
    // Bounded only so that a load held behind the writes fails instead of hanging.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fresh->preview(favorite) && std::chrono::steady_clock::now() < giveUp) {
        platform::DispatchQueue::main().runPending();
        std::this_thread::yield();
    }
    EXPECT_TRUE(fresh->preview(favorite));
    release.signal();
    fresh->persistenceQueue().sync([] {});
    time.runUntilIdle();
}

// The record names the user's folder: in the program's data folder its
// files are the user's alone, and the folders above them too, also where an
// older run left them readable to all.
TEST_F(FavoriteThumbnailStoreBuild, RecordsAndPicturesAreTheUsersAlone) {
    const fs::path data = platform::Paths::applicationSupport();
    const fs::path previews = data / "FavoritePreviews";
    fs::create_directories(previews);
    fs::permissions(data, fs::perms(0755));
    fs::permissions(previews, fs::perms(0755));
    const fs::path folder = root / "open";
    file(folder / "img0.jpg", 0);
    levels["img0.jpg"] = 120;
    const fs::path base = FavoriteThumbnailStore::previewFileURL(previews, folder.string());
    const fs::path json = fs::path(base).replace_extension("json");
    const fs::path png = fs::path(base).replace_extension("png");
    std::ofstream(json) << "{}";
    std::ofstream(png) << "old";
    fs::permissions(json, fs::perms(0644));
    fs::permissions(png, fs::perms(0644));
    collaborators.folder.clear();  // the program's own
    store = std::make_shared<FavoriteThumbnailStore>(collaborators);

    store->requestPreview(URL::fileURL(folder.string(), true), false);
    settle();
    ASSERT_TRUE(shown(folder) && shown(folder)->image);
    const auto mode = [](const fs::path& p) {
        return fs::status(p).permissions() & fs::perms::all;
    };
    EXPECT_EQ(mode(data), fs::perms(0700));
    EXPECT_EQ(mode(previews), fs::perms(0700));
    EXPECT_EQ(mode(json), fs::perms(0600));
    EXPECT_EQ(mode(png), fs::perms(0600));
    EXPECT_EQ(FavoriteThumbnailStore::persistedCounts(previews, folder.string())->first, 1);
}

TEST_F(FavoriteThumbnailStoreBuild, CountsAndEmptyFolders) {
    struct Case {
        const char* name;
        std::vector<std::string> files;
        std::optional<FavoriteThumbnailStore::SizeTotals> lookup;
        bool installLookup;
        std::int64_t count;
        bool image;
    };
    const std::vector<Case> cases = {
        {"empty", {}, std::nullopt, false, 0, false},
        {"only masks and documents",
         {"a.mask.png", "b.svg", "c.eps"},
         std::nullopt,
         false,
         0,
         false},
        {"images below only", {"sub/a.jpg", "sub/b.jpg"}, std::nullopt, false, 2, false},
        {"lookup answers", {"a.jpg"}, FavoriteThumbnailStore::SizeTotals{40, 4000}, true, 40, true},
        {"lookup silent", {"a.jpg", "sub/b.jpg"}, std::nullopt, true, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = root / c.name;
        fs::create_directories(folder);
        for (const auto& name : c.files) {
            file(folder / name, 10);
            levels[fs::path(name).filename().string()] = 90;
        }
        if (c.installLookup) {
            FavoriteThumbnailStore::setFolderSizeLookup(
                [answer = c.lookup](const URL&) { return answer; });
        } else {
            FavoriteThumbnailStore::setFolderSizeLookup({});
        }
        store->requestPreview(URL::fileURL(folder.string(), true), true);
        settle();
        auto preview = shown(folder);
        ASSERT_TRUE(preview);
        EXPECT_EQ(preview->photoCount, c.count);
        EXPECT_EQ(preview->image.has_value(), c.image);
        EXPECT_EQ(fs::exists(FavoriteThumbnailStore::previewFileURL(previewsFolder, folder.string())
                                 .replace_extension("png")),
                  c.image);
    }
}

TEST_F(FavoriteThumbnailStoreBuild, ATopLevelCountNeverLowersAKnownCount) {
    const fs::path folder = root / "album";
    file(folder / "a.jpg", 10);
    file(folder / "b.jpg", 20);
    levels = {{"a.jpg", 100}, {"b.jpg", 120}};
    FavoriteThumbnailStore::setFolderSizeLookup([](const URL&) {
        return std::optional(FavoriteThumbnailStore::SizeTotals{50, 5000});
    });
    const auto url = URL::fileURL(folder.string(), true);
    store->requestPreview(url, true);
    settle();
    EXPECT_EQ(shown(folder)->photoCount, 50);

    FavoriteThumbnailStore::setFolderSizeLookup(
        [](const URL&) -> std::optional<FavoriteThumbnailStore::SizeTotals> {
            return std::nullopt;
        });
    fs::remove(folder / "b.jpg");
    store->requestPreview(url, true);
    settle();
    EXPECT_EQ(shown(folder)->photoCount, 50);
    EXPECT_EQ(shown(folder)->totalBytes, 5000);
}

TEST_F(FavoriteThumbnailStoreBuild, ABuildThatEndsAfterForgetIsDropped) {
    const fs::path folder = root / "gone";
    file(folder / "a.jpg", 10);
    levels["a.jpg"] = 100;
    holdLoads = true;
    const auto url = URL::fileURL(folder.string(), true);
    store->requestPreview(url, true);
    store->queue().sync([] {});
    store->requestPreview(url, true);  // dropped: the folder is being built
    store->queue().sync([] {});
    EXPECT_EQ(loaded.size(), 1u);
    store->forgetPreview(url);
    store->queue().sync([] {});
    for (auto& release : held) release();
    settle();
    EXPECT_FALSE(shown(folder));
    EXPECT_TRUE(store->indexedPaths().empty());
    EXPECT_FALSE(fs::exists(FavoriteThumbnailStore::previewFileURL(previewsFolder, folder.string())
                                .replace_extension("json")));
}

TEST_F(FavoriteThumbnailStoreBuild, AFolderNameThatIsNotUTF8IsRecordedAsBytes) {
    const fs::path folder = root / "scatti\xff";
    file(folder / "a.jpg", 10);
    levels["a.jpg"] = 100;
    store->requestPreview(URL::fileURL(folder.string(), true), false);
    settle();
    ASSERT_TRUE(shown(folder));
    EXPECT_EQ(FavoriteThumbnailStore::persistedCounts(previewsFolder, folder.string()),
              (std::pair<std::int64_t, std::int64_t>{1, 10}));
    const auto text = platform::FileSystem::readUTF8(
        FavoriteThumbnailStore::previewFileURL(previewsFolder, folder.string())
            .replace_extension("json"));
    ASSERT_TRUE(text);
    const auto record = nlohmann::json::parse(*text);
    ASSERT_TRUE(record.contains("pathBytes"));
    const auto bytes = platform::base64::decode(record["pathBytes"].get<std::string>());
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), folder.string());
    EXPECT_TRUE(platform::Text::isValidUTF8(record["path"].get<std::string>()));

    // A UTF-8 name keeps its plain record.
    const fs::path plain = root / "città";
    file(plain / "b.jpg", 10);
    store->requestPreview(URL::fileURL(plain.string(), true), false);
    settle();
    const auto plainText = platform::FileSystem::readUTF8(
        FavoriteThumbnailStore::previewFileURL(previewsFolder, plain.string())
            .replace_extension("json"));
    ASSERT_TRUE(plainText);
    const auto plainRecord = nlohmann::json::parse(*plainText);
    EXPECT_EQ(plainRecord["path"], plain.string());
    EXPECT_FALSE(plainRecord.contains("pathBytes"));
}

TEST_F(FavoriteThumbnailStoreBuild, CacheInvalidationRebuildsTheImagesFolder) {
    const fs::path folder = root / "changed";
    file(folder / "a.jpg", 10);
    levels["a.jpg"] = 100;
    center.post(quillmarsh::CacheInvalidated{URL::fileURL((folder / "a.jpg").string())});
    time.runUntilIdle();
    settle();
    ASSERT_TRUE(shown(folder));
    EXPECT_EQ(shown(folder)->photoCount, 1);
}

}  // namespace
