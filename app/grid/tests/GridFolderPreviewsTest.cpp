/*
 * Follows one folder cell's request through GridFolderPreviews to a delivery or to a later retry.
 * The installed source answers from the maps previews and mosaics and the set empty, which a test
 * fills before it asks. The two callbacks given to GridFolderPreviews record deliveries and
 * invalidations, and an invalidation asks again at once, closing the loop that a grid would close.
 * The tests then count requests and invalidations while the test clock moves.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/grid/GridFolderPreviews.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

using platform::URL;

// Two by two pixels at four bytes each need the 16 bytes given here.
BitmapImage picture() {
    BitmapImage image;
    image.width = image.height = 2;
    image.pixels = std::make_shared<const std::vector<std::uint8_t>>(16, 200);
    return image;
}

// A folder cell over a source that answers from a table and may hold its
// answers back; every delivery and every renewed request is recorded.
class GridFolderPreviewsTest : public ::testing::Test {
protected:
    void SetUp() override {
        GridFolderPreviewSource::install({
            .cached = {},
            .request =
                [this](const URL& folder, GridFolderPreviewSource::Completion completion) {
                    // Counted before the answer, which is given inside this same call; asked
                    // therefore includes requests that end without a picture.
                    ++asked[folder.path()];
                    const auto it = previews.find(folder.path());
                    completion(it == previews.end() ? std::nullopt
                                                    : std::optional<BitmapImage>(it->second));
                },
            .isMarkedEmpty = [this](const URL& folder) { return empty.contains(folder.path()); },
            .mirrorMosaic = [this](const URL& folder) -> std::optional<BitmapImage> {
                // Checked inside the callback because the thread can be seen nowhere else.
                EXPECT_TRUE(platform::DispatchQueue::isMainThread());
                const auto it = mosaics.find(folder.path());
                if (it == mosaics.end()) return std::nullopt;
                return it->second;
            },
        });
        makeCells();
    }
    // The installed callbacks capture this fixture, so they are taken out of the shared source
    // before it is destroyed.
    void TearDown() override { GridFolderPreviewSource::install({}); }

    // Also called in the middle of a test to replace a grid that went away. The second callback
    // goes through the member cells, so it must not run while that pointer is null.
    void makeCells() {
        cells = std::make_unique<GridFolderPreviews>(
            [this](ThumbnailStore::Delivery delivery) { delivered.push_back(std::move(delivery)); },
            [this](const URL& folder) {
                ++invalidated[folder.path()];
                cells->request(folder, 256);  // the grid asks again
            });
    }

    platform::testing::TestTimeScope time;
    std::map<std::string, BitmapImage> previews;
    std::map<std::string, BitmapImage> mosaics;
    std::set<std::string> empty;
    std::map<std::string, int> asked;
    std::map<std::string, int> invalidated;
    std::vector<ThumbnailStore::Delivery> delivered;
    std::unique_ptr<GridFolderPreviews> cells;
    const URL folder = URL::fileURL("/photos/Trip", true);
};

TEST_F(GridFolderPreviewsTest, APreviewIsDeliveredAndNeverAskedForAgain) {
    previews[folder.path()] = picture();
    cells->request(folder, 256);
    // Ten seconds would hold several retries of 2 s, so the counts below show that none was set
    // up.
    time.advanceAndRun(10);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_TRUE(delivered[0].image);
    EXPECT_EQ(delivered[0].pixelSize, 256);
    EXPECT_EQ(asked[folder.path()], 1);
    EXPECT_EQ(invalidated[folder.path()], 0);
}

// Without a preview the cell shows the icon and is asked for again every 2 s
// until it has one.
TEST_F(GridFolderPreviewsTest, AFolderWithoutPreviewIsAskedAgainEveryTwoSeconds) {
    cells->request(folder, 256);
    time.runUntilIdle();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_FALSE(delivered[0].image);
    time.advanceAndRun(1.9);
    EXPECT_EQ(invalidated[folder.path()], 0);
    time.advanceAndRun(0.2);
    EXPECT_EQ(invalidated[folder.path()], 1);
    // Each wait starts with the request made by the retry before it, so time moves in tenths of a
    // second. The 6.5 s hold three waits of 2 s with half a second to spare.
    for (int step = 0; step < 65; ++step) time.advanceAndRun(0.1);  // three more, 2 s apart
    EXPECT_EQ(invalidated[folder.path()], 4);
    // The first request and one for each of the four invalidations.
    EXPECT_EQ(asked[folder.path()], 5);

    previews[folder.path()] = picture();
    cells->previewChanged(folder);
    for (int step = 0; step < 100; ++step) time.advanceAndRun(0.1);
    const int withPreview = asked[folder.path()];
    // Five requests so far, plus at most one for the change and one for the pending retry.
    EXPECT_LE(withPreview, 7) << "the change, and the retry already on its way";
    for (int step = 0; step < 100; ++step) time.advanceAndRun(0.1);
    EXPECT_EQ(asked[folder.path()], withPreview) << "not asked again once it has one";
    ASSERT_FALSE(delivered.empty());
    EXPECT_TRUE(delivered.back().image);
}

// A mirrored folder without a composite shows its received mosaic, and is
// not asked for again.
TEST_F(GridFolderPreviewsTest, AMirroredFolderWithoutPreviewShowsItsMosaic) {
    mosaics[folder.path()] = picture();
    cells->request(folder, 512);
    time.advanceAndRun(10);
    // The empty answer comes first, so the icon can show, and the mosaic follows as a second
    // delivery at the size asked for, 512.
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_FALSE(delivered[0].image);
    ASSERT_TRUE(delivered[1].image);
    EXPECT_EQ(delivered[1].pixelSize, 512);
    EXPECT_EQ(delivered[1].url, folder);
    EXPECT_EQ(invalidated[folder.path()], 0);
    EXPECT_EQ(asked[folder.path()], 1);
}

TEST_F(GridFolderPreviewsTest, NoRetryForFoldersWithoutPicturesOrAfterTheGridWent) {
    const URL bare = URL::fileURL("/photos/Empty", true);
    empty.insert(bare.path());
    cells->request(bare, 512);
    cells->request(folder, 512);
    // Both requests are still fresh when the grid goes. The folder not marked empty would be due
    // for a retry within the 5 s, and its callback would then reach through a null cells.
    cells.reset();
    time.advanceAndRun(5);
    EXPECT_EQ(invalidated[bare.path()], 0);
    EXPECT_EQ(invalidated[folder.path()], 0);
    makeCells();
    cells->request(bare, 512);
    time.advanceAndRun(5);
    EXPECT_EQ(invalidated[bare.path()], 0);
    // One request before the reset and one after it, with no retry from either.
    EXPECT_EQ(asked[bare.path()], 2);
}

}  // namespace
}  // namespace quillmarsh
