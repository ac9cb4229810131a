#include "app/sidebar/FilterPanelModel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/browser/tests/TestImageFile.hpp"
#include "app/folders/FolderManager.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

// A metadata memo that the test fills in batches, as a background reader
// would; with `readsFiles` a lookup that misses the memo reads the file (a
// landscape), else it finds nothing there. A store into a memo holding
// `capacity` records empties it first.
class ArrivingMetadata final : public FacetMetadataSource {
public:
    std::atomic<bool> readsFiles = false;
    std::atomic<int> reads = 0;
    std::size_t capacity = ImageMetadataReader::cacheLimit;

    std::optional<ImageEXIFMetadata> cachedMetadata(const platform::URL& url) override {
        if (auto known = memoizedMetadata(url)) return known;
        if (!readsFiles) return std::nullopt;
        ++reads;
        arrive({url});
        return memoizedMetadata(url);
    }
    std::optional<ImageEXIFMetadata> memoizedMetadata(const platform::URL& url) override {
        std::lock_guard guard(lock_);
        auto it = memo_.find(url.path());
        if (it == memo_.end()) return std::nullopt;
        return it->second;
    }
    std::optional<XMPOrientation> sidecarOrientation(const platform::URL&) override {
        return std::nullopt;
    }
    std::size_t memoCapacity() override { return capacity; }
    std::uint64_t memoStores() override {
        std::lock_guard guard(lock_);
        return stores_;
    }
    void arrive(const std::vector<platform::URL>& urls) {
        std::lock_guard guard(lock_);
        for (const auto& url : urls) {
            ImageEXIFMetadata landscape;
            landscape.width = 3000;
            landscape.height = 2000;
            if (memo_.size() >= capacity) memo_.clear();
            memo_[url.path()] = landscape;
            ++stores_;
        }
    }

private:
    std::mutex lock_;
    std::map<std::string, ImageEXIFMetadata> memo_;
    std::uint64_t stores_ = 0;
};

struct PanelFixture {
    platform::testing::TestTimeScope time;
    std::filesystem::path root = platform::testing::makeScratchFolder("filterpanel");
    platform::UserDefaults defaults{root / "defaults.json"};
    platform::NotificationCenter center;
    std::shared_ptr<ArrivingMetadata> metadata = std::make_shared<ArrivingMetadata>();
    std::shared_ptr<FolderManager> folders;
    std::unique_ptr<FilterPanelModel> panel;

    PanelFixture() {
        auto c = FolderManager::standardCollaborators();
        c.skipStartupLoads = true;
        c.defaults = &defaults;
        c.notificationCenter = &center;
        c.selectionManager = SelectionManager::create(defaults);
        c.facetSource = metadata;
        folders = FolderManager::create(std::move(c));
        panel = std::make_unique<FilterPanelModel>(*folders, defaults, center);
    }
    ~PanelFixture() {
        panel.reset();
        time.runUntilIdle();
    }
    // A listing of `count` images, of which none has its metadata known yet.
    std::vector<platform::URL> list(std::size_t count) {
        std::vector<platform::URL> urls;
        std::vector<BrowserItem> items;
        for (std::size_t i = 0; i < count; ++i) {
            urls.push_back(platform::URL::fileURL("/photos/big/IMG_" + std::to_string(i) + ".jpg"));
            items.emplace_back(testing::imageFile(urls.back().path()));
        }
        folders->currentDirectory.set(platform::URL::fileURL("/photos/big", true));
        folders->currentItems.set(std::move(items));
        time.runUntilIdle();
        return urls;
    }
    std::int64_t landscapes() {
        for (const auto& row : panel->rows(FilterSection::orientation))
            if (row.name == "Landscape") return row.count;
        return 0;
    }
    std::string note(FilterSection section = FilterSection::orientation) {
        return panel->coverageNote(section).value_or("(none)");
    }
};

// More images than a recount reads from disk: the counts follow the metadata
// as it reaches the memo, and the panel says how much of the folder they cover.
TEST(FilterPanelModelTest, CountsOfALargeFolderFollowArrivingMetadataAndSayHowFarTheyReach) {
    PanelFixture f;
    const auto urls = f.list(6000);
    EXPECT_EQ(f.landscapes(), 0);
    EXPECT_EQ(f.note(), "0 of 6000 counted");
    EXPECT_EQ(f.note(FilterSection::fileType), "(none)") << "the listing gives every type";

    f.metadata->arrive({urls.begin(), urls.begin() + 600});
    f.time.advanceAndRun(FilterPanelModel::arrivalCheckInterval);
    EXPECT_EQ(f.note(), "counting… 0 of 6000") << "metadata is arriving";
    f.time.advanceAndRun(0.5);
    EXPECT_EQ(f.landscapes(), 600);
    EXPECT_EQ(f.note(), "counting… 600 of 6000");

    f.metadata->arrive({urls.begin() + 600, urls.begin() + 4000});
    f.time.advanceAndRun(FilterPanelModel::arrivalCheckInterval);
    f.time.advanceAndRun(0.5);
    EXPECT_EQ(f.landscapes(), 4000);

    f.time.advanceAndRun(FilterPanelModel::arrivalCheckInterval);
    EXPECT_EQ(f.note(), "4000 of 6000 counted") << "nothing more arrives";

    f.metadata->arrive({urls.begin() + 4000, urls.end()});
    f.time.advanceAndRun(FilterPanelModel::arrivalCheckInterval);
    f.time.advanceAndRun(0.5);
    EXPECT_EQ(f.landscapes(), 6000);
    EXPECT_EQ(f.note(), "(none)") << "the counts cover every image";
}

// Nothing else reads a large folder's metadata: the counts have what the
// memo lacks read in the background, each file once, and come to cover the
// whole folder, also when the folder holds more images than the memo.
TEST(FilterPanelModelTest, CountsOfALargeFolderReadWhatTheMemoLacks) {
    for (const std::size_t capacity :
         {std::size_t(ImageMetadataReader::cacheLimit), std::size_t(2500)}) {
        SCOPED_TRACE(capacity);
        PanelFixture f;
        f.metadata->readsFiles = true;
        f.metadata->capacity = capacity;
        f.list(6000);
        for (int i = 0; i < 60 && f.note() != "(none)"; ++i) {
            platform::DispatchQueue::waitUntilIdleOrMainWork();
            f.time.advanceAndRun(FilterPanelModel::arrivalCheckInterval);
            f.time.advanceAndRun(0.5);
        }
        EXPECT_EQ(f.landscapes(), 6000);
        EXPECT_EQ(f.note(), "(none)") << "the counts cover every image";
        EXPECT_EQ(f.metadata->reads, 6000);
    }
}

// A listing small enough is read whole at each recount: its counts are complete.
TEST(FilterPanelModelTest, SmallFolderIsCountedWhole) {
    PanelFixture f;
    f.list(50);
    EXPECT_EQ(f.note(), "(none)");
}

}  // namespace
}  // namespace quillmarsh
