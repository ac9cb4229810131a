#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/browser/tests/TestImageFile.hpp"
#include "app/filecommands/BrowserUndo.hpp"
#include "app/folders/FolderManager.hpp"
#include "app/sidebar/FilterPanelModel.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

// A metadata memo that the test fills, as other readers would; with
// `readsFiles` a lookup that misses the memo reads the file (a landscape),
// else it finds nothing there.
class ArrivingMetadata final : public FacetMetadataSource {
public:
    std::atomic<bool> readsFiles = false;
    std::atomic<int> reads = 0;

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
    void arrive(const std::vector<platform::URL>& urls) {
        std::lock_guard guard(lock_);
        for (const auto& url : urls) {
            ImageEXIFMetadata landscape;
            landscape.width = 3000;
            landscape.height = 2000;
            memo_[url.path()] = landscape;
        }
    }

private:
    std::mutex lock_;
    std::map<std::string, ImageEXIFMetadata> memo_;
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
};

// More images than a recount reads from disk: the counts take only the
// metadata already in the memo, and grow as a later recount finds more.
TEST(FilterPanelModelTest, CountsOfALargeFolderTakeWhatTheMemoHolds) {
    PanelFixture f;
    f.metadata->readsFiles = true;
    const auto urls = f.list(6000);
    EXPECT_EQ(f.landscapes(), 0);
    EXPECT_EQ(f.panel->rows(FilterSection::fileType).at(0).count, 6000);

    f.metadata->arrive({urls.begin(), urls.begin() + 600});
    f.center.post(XMPMetadataReset{});
    f.time.runUntilIdle();
    f.time.advanceAndRun(0.5);
    EXPECT_EQ(f.landscapes(), 600);
    EXPECT_EQ(f.metadata->reads, 0) << "no file is read for the counts";
}

// A listing small enough is read whole at each recount.
TEST(FilterPanelModelTest, SmallFolderIsCountedWhole) {
    PanelFixture f;
    f.metadata->readsFiles = true;
    f.list(50);
    EXPECT_EQ(f.landscapes(), 50);
    EXPECT_EQ(f.metadata->reads, 50);
}

// Another folder empties the nine shown lists and clears every selection;
// the rating and label lists stay until the next recount.
TEST(FilterPanelModelTest, AnotherFolderEmptiesTheShownLists) {
    PanelFixture f;
    f.metadata->readsFiles = true;
    f.list(50);
    auto& state = f.folders->filters();
    FacetCounts counts;
    counts.fileTypes = {{"JPEG image", 50}};
    counts.orientations = {{"Landscape", 50}};
    counts.ratings = {{3, 2}};
    state.applyCounts(counts, false);
    f.panel->toggleRow(FilterSection::orientation, 0);
    auto ratings = state.ratingFilters.get();
    ratings.at(0).isSelected = true;
    state.ratingFilters.set(ratings);

    f.folders->currentDirectory.set(platform::URL::fileURL("/photos/other", true));
    f.time.runUntilIdle();
    for (const auto& [section, title] : facetSectionTitles)
        EXPECT_TRUE(f.panel->rows(section).empty()) << title;
    ASSERT_EQ(state.ratingFilters.get().size(), 1u);
    EXPECT_FALSE(state.ratingFilters.get()[0].isSelected);
}

}  // namespace
}  // namespace quillmarsh
