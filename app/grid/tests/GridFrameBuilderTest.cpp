/*
 * Builds whole frames through a GridController and searches the draw list by role and cell, so
 * marks, texts and positions are checked without drawing a pixel. FixedFonts makes text widths
 * predictable, and the recording delegate keeps the picture requests and visibility reports that a
 * frame causes. Pictures and failures enter through grid.store() as deliveries; tests then let the
 * clock run before building the next frame, since a delivery is not installed during interaction.
 * Three tests call the label and wrapping functions directly, without a grid.
 */
#include <gtest/gtest.h>

#include "app/grid/GridController.hpp"
#include "app/grid/tests/GridTestSupport.hpp"
#include "platform/L10n.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

using testing::FixedFonts;
using testing::folderItem;
using testing::image;

// Member order matters: the grid holds on to the delegate, so it is declared last and destroyed
// first, while the clock and the delegate still exist.
class GridFrameBuilderTest : public ::testing::Test {
protected:
    GridFrameBuilderTest() {
        grid.setDelegate(&delegate);
        // Wide enough for two columns at size 200, so a third item starts the second row.
        grid.setViewSize(2 * 212 + 24, 500);
        grid.setThumbnailSize(200);
    }
    platform::testing::TestTimeScope time;
    testing::RecordingGridDelegate delegate;
    FixedFonts fonts;
    static GridController::Hooks hooks() {
        GridController::Hooks h;
        // With two pixels to a point, a cell of 200 points needs 400 pixels, and the requests
        // below ask for level 512.
        h.backingScale = [] { return 2.0; };
        return h;
    }
    GridController grid{hooks(), delegate, delegate};
};

TEST(GridLabelMetrics, GrowWithTheCell) {
    struct Case {
        double width, nameFont, strip;
    };
    // From 120 on, the strip is 1.8 times the font: 10.5 gives 18.9 and 16 gives 28.8. At 119 the
    // pair is 10 and 16, which does not follow that ratio, so 120 is where the rule changes.
    for (const Case& c : {Case{119, 10, 16}, {120, 10.5, 18.9}, {400, 16, 28.8}}) {
        const auto m = MGGridLabelMetrics::forCellWidth(c.width);
        EXPECT_DOUBLE_EQ(m.nameFont, c.nameFont);
        EXPECT_NEAR(m.stripHeight, c.strip, 1e-9);
    }
}

TEST(GridLabelText, ExtensionsCountsAndMiddleEllipsis) {
    struct Case {
        MGGridItem item;
        std::string label;
    };
    MGGridItem counted = folderItem("Trips");
    counted.subCount = 3;
    MGGridItem uncounted = folderItem("Trips");
    uncounted.subCount = -1;
    // A short ending such as jpeg is dropped, while one of six letters stays as part of the name.
    // A leading dot starts a name, not an extension. A count of -1 means not counted and adds
    // nothing to the label.
    for (const Case& c : {Case{image("IMG_1.jpeg"), "IMG_1"},
                          {image("IMG_1.abcdef"), "IMG_1.abcdef"},
                          {image(".hidden"), ".hidden"},
                          {counted, "Trips · 3"},
                          {uncounted, "Trips"}})
        EXPECT_EQ(gridLabelText(c.item), c.label);

    FixedFonts fonts;  // 5 points a character at size 10
    EXPECT_EQ(ellipsize("abcdefghij", fonts, GridFontRole::body, 10, 50), "abcdefghij");
    // 25 points hold five characters, and the ellipsis takes one of them: two letters remain on
    // each side. At 4 points not even one character fits, yet the ellipsis is still returned.
    EXPECT_EQ(ellipsize("abcdefghij", fonts, GridFontRole::body, 10, 25), "ab…ij");
    EXPECT_EQ(ellipsize("abcdefghij", fonts, GridFontRole::body, 10, 4), "…");
    // A letter with its combining mark is never split.
    const std::string accented = "e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301";
    // Each accented letter is two code points. A plain e right before the ellipsis would mean that
    // its mark had been cut off.
    const std::string cut = ellipsize(accented, fonts, GridFontRole::body, 10, 35);
    EXPECT_EQ(cut.find("e…"), std::string::npos);
}

TEST(GridWrapAtWords, BreaksAtSpacesAndEndsWhatDoesNotFitAfterAWord) {
    struct Case {
        std::string text;
        double width;  // 5 points a character at size 10
        int lines;
        std::vector<std::string> wrapped;
    };
    const std::string reason = "Damaged, or not a picture format";
    // 50 points hold ten characters. \"abcde fghi\" would fill them exactly, but more text follows
    // and the ellipsis needs room too, so the line goes back to \"abcde…\". Runs of spaces count
    // as one and outer ones vanish, which lets \"two spaces\" fit in ten. Empty text gives no line
    // at all, not an empty one.
    for (const Case& c : {
             Case{reason, 50, 4, {"Damaged,", "or not a", "picture", "format"}},
             {reason, 50, 3, {"Damaged,", "or not a", "picture…"}},
             {reason, 50, 1, {"Damaged,…"}},
             {reason, 500, 2, {reason}},
             {"abcde fghi jk", 50, 1, {"abcde…"}},
             {"  two   spaces ", 50, 2, {"two spaces"}},
             {"two   spaces three", 50, 2, {"two spaces", "three"}},
             {"a abcdefghijklmno", 50, 1, {"a…"}},
             {"", 50, 2, {}},
         }) {
        SCOPED_TRACE(c.text + " in " + std::to_string(c.lines));
        FixedFonts fonts;
        EXPECT_EQ(wrapAtWords(c.text, fonts, GridFontRole::body, 10, c.width, c.lines), c.wrapped);
    }
    // A word wider than a line is shortened in its middle, as a label is.
    FixedFonts fonts;
    // Fifteen characters need 75 points, so the word cannot fit on any line of 50, and no space
    // offers a break.
    const std::string word = "abcdefghijklmno";
    EXPECT_EQ(wrapAtWords(word, fonts, GridFontRole::body, 10, 50, 2),
              std::vector<std::string>{ellipsize(word, fonts, GridFontRole::body, 10, 50)});
}

TEST_F(GridFrameBuilderTest, CellsShowTheirMarks) {
    MGGridItem rated = image("rated.jpg");
    rated.rating = 3;
    rated.labelColor = 0xFFFF3B30;
    rated.editsMask = 1;
    rated.hasEdits = true;
    MGGridItem missing = image("missing.jpg");
    missing.isOriginalMissing = true;
    missing.isPreviewOnly = true;
    MGGridItem sub = folderItem("sub");
    sub.subCount = -1;
    sub.rating = 2;
    // Sections take the items in order: the first two belong to \"Day one\", the last to \"Day
    // two\", so the lengths add up to the three items.
    grid.setItems({rated, missing, sub}, {{"Day one", 2}, {"Day two", 1}});
    grid.selectIndex(0, false);
    const GridDrawList frame = grid.buildFrame(fonts);

    EXPECT_EQ(frame.find(GridDrawRole::star, 0).size(), 3u);
    // The corner is drawn in two parts, and the first carries the label's colour.
    ASSERT_EQ(frame.find(GridDrawRole::labelCorner, 0).size(), 2u);
    EXPECT_EQ(frame.find(GridDrawRole::labelCorner, 0)[0]->color, 0xFFFF3B30);
    const GridRect cell = grid.cellRect(0);
    const auto badge = frame.find(GridDrawRole::editBadge, 0);
    ASSERT_FALSE(badge.empty());
    // The badge sits above the name strip, so its height depends on the strip's: its centre is
    // strip + 13 above the cell's bottom and 13 left of its right edge.
    const double strip = MGGridLabelMetrics::forCellWidth(200).stripHeight;
    EXPECT_NEAR(badge[0]->rect.centre().x, cell.right() - 13, 1e-9);
    EXPECT_NEAR(badge[0]->rect.centre().y, cell.bottom() - 20 - strip + 7, 1e-9);
    EXPECT_EQ(frame.find(GridDrawRole::selectionFrame).size(), 1u);
    EXPECT_EQ(frame.find(GridDrawRole::selectionFrame)[0]->cell, 0);

    const auto dot = frame.find(GridDrawRole::missingDot, 1);
    const auto download = frame.find(GridDrawRole::downloadBadge, 1);
    ASSERT_EQ(dot.size(), 1u);
    ASSERT_FALSE(download.empty());
    // This item is both missing its original and preview-only; the two marks stand side by side,
    // 11 points apart, instead of covering each other.
    EXPECT_NEAR(download[0]->rect.x - dot[0]->rect.x, 11, 1e-9);
    EXPECT_EQ(frame.find(GridDrawRole::missingFrame, 1).size(), 1u);

    // Here subCount is -1, so the folder gets a badge for the missing count, again made of two
    // parts.
    EXPECT_EQ(frame.find(GridDrawRole::uncountedBadge, 2).size(), 2u);
    EXPECT_EQ(frame.find(GridDrawRole::star, 2).size(), 2u);  // a rated folder shows its stars
    EXPECT_EQ(frame.find(GridDrawRole::folderGlyph, 2).size(), 1u);
    EXPECT_EQ(frame.find(GridDrawRole::placeholder, 0).size(), 1u);  // no picture yet
    const auto titles = frame.find(GridDrawRole::sectionTitle);
    ASSERT_EQ(titles.size(), 2u);
    EXPECT_EQ(titles[1]->text, "Day two");
    EXPECT_EQ(frame.find(GridDrawRole::name, 0)[0]->text, "rated");

    // The drawn cells asked for their pictures: the scale's level, 256 for folders.
    EXPECT_EQ(delegate.requests,
              (std::vector<std::pair<std::string, std::int64_t>>{
                  {"/p/rated.jpg", 512}, {"/p/missing.jpg", 512}, {"/p/sub", 256}}));
    // This is the delegate's whole call log: setting items and selecting by code were not recorded
    // as calls, and the visible range was reported once.
    EXPECT_EQ(delegate.calls, std::vector<std::string>{"visible 0-2"});
}

// A section's count is grouped as the session's language groups digits.
TEST_F(GridFrameBuilderTest, SectionCountsAreGroupedInTheSessionsLanguage) {
    // Four digits are needed for a separator to appear. The items may all be the same picture, as
    // nothing but their number matters here.
    const std::vector<MGGridItem> items(1234, image("same.jpg"));
    for (const auto& [language, count] :
         std::vector<std::pair<std::string, std::string>>{{"en", "1,234"}, {"it", "1.234"}}) {
        SCOPED_TRACE(language);
        // Set before the items and the frame, so that both are made in the language under test.
        platform::L10n::setLanguage(language);
        grid.setItems(items, {{"Day one", 1234}});
        const GridDrawList frame = grid.buildFrame(fonts);
        const auto counts = frame.find(GridDrawRole::sectionCount);
        ASSERT_EQ(counts.size(), 1u);
        EXPECT_EQ(counts[0]->text, count);
    }
    // The language is process-wide and would otherwise stay Italian for the tests that follow.
    platform::L10n::resetForTesting();
}

// A folder that leaves without a picture of its own fades out as the folder
// picture shrunk as in its cell, where it stood.
TEST_F(GridFrameBuilderTest, ALeavingFolderFadesOutAsTheFolderPicture) {
    const GridTextureRef artwork = GridTexture::make(
        BitmapImage{64, 64, std::make_shared<std::vector<std::uint8_t>>(64 * 64 * 4, 90)}, true);
    ASSERT_TRUE(artwork);
    grid.setFolderPlaceholder(artwork);
    grid.setItems({folderItem("a"), folderItem("b"), image("c.jpg")});
    // Taken before the items change, because afterwards index 0 is the folder b. For a cell 200
    // wide the inset is 4, the same one the picture test uses.
    const GridRect area = grid.cellRect(0).insetBy(0.02 * grid.cellRect(0).width);
    grid.setItems({folderItem("b"), image("c.jpg")});
    // The clock has not moved since the change, so the frame shows the transition at its start,
    // with the folder still at its full 0.82 of the picture area.
    ASSERT_TRUE(grid.isLayoutAnimating());
    const GridDrawList frame = grid.buildFrame(fonts);
    const auto leaving = frame.find(GridDrawRole::exiting, -1);
    ASSERT_EQ(leaving.size(), 1u);
    EXPECT_EQ(leaving[0]->image, artwork);
    EXPECT_NEAR(leaving[0]->rect.width, 0.82 * area.width, 1e-9);
    EXPECT_NEAR(leaving[0]->rect.centre().x, area.centre().x, 1e-9);
    EXPECT_NEAR(leaving[0]->rect.centre().y, area.centre().y, 1e-9);
}

TEST_F(GridFrameBuilderTest, SmallCellsUseDotsAndNoStrip) {
    // At 100 the cells are too small for badges and photo names, so the edit and file type marks
    // shrink to dots.
    grid.setThumbnailSize(100);
    MGGridItem edited = image("e.jpg");
    edited.editsMask = 4;
    MGGridItem uploading = image("u.jpg");
    uploading.isWebUploading = true;
    grid.setItems({edited, uploading, folderItem("f")});
    GridDrawList frame = grid.buildFrame(fonts);
    EXPECT_TRUE(frame.find(GridDrawRole::nameStrip, 0).empty());
    EXPECT_EQ(frame.find(GridDrawRole::nameStrip, 2).size(), 1u);  // folders keep theirs
    EXPECT_EQ(frame.find(GridDrawRole::editDot, 0).size(), 1u);
    EXPECT_EQ(frame.find(GridDrawRole::fileTypeDot, 0).size(), 1u);
    // The two blink phases differ in the top byte alone, 0x40 against 0xFF; the colour itself
    // stays the same.
    EXPECT_EQ(frame.find(GridDrawRole::webDot, 1)[0]->color, 0x40409CFF);
    grid.setWebUploadBlinkPhase(true);
    frame = grid.buildFrame(fonts);
    EXPECT_EQ(frame.find(GridDrawRole::webDot, 1)[0]->color, 0xFF409CFF);
}

TEST_F(GridFrameBuilderTest, PicturesAreFittedIntoThePictureArea) {
    grid.setItems({image("wide.jpg")});
    // Twice as wide as high, so the width limits the fit: the picture takes the area's full width
    // and half of it as height, centred between top and bottom.
    auto pixels = std::make_shared<std::vector<std::uint8_t>>(400 * 200 * 4, 255);
    ThumbnailStore::Delivery delivery;
    // The path has to match the item's, since the store finds the cell's picture by it; image()
    // places its files under /p.
    delivery.url = platform::URL::fileURL("/p/wide.jpg");
    delivery.pixelSize = 512;
    delivery.image = BitmapImage{400, 200, pixels};
    grid.store().setThumbnail(delivery);
    time.advanceAndRun(0.2);  // installed once the zoom no longer counts as interaction
    const GridDrawList frame = grid.buildFrame(fonts);
    const auto pictures = frame.find(GridDrawRole::picture, 0);
    ASSERT_EQ(pictures.size(), 1u);
    const GridRect area = grid.cellRect(0).insetBy(4);
    EXPECT_NEAR(pictures[0]->rect.width, area.width, 1e-9);
    EXPECT_NEAR(pictures[0]->rect.height, area.width / 2, 1e-9);
    EXPECT_NEAR(pictures[0]->rect.centre().y, area.centre().y, 1e-9);

    // At rest, scrolled by a fraction of a device pixel, the cell is drawn
    // where the layout puts it, not moved to a whole pixel.
    grid.setItems({image("a.jpg"), image("b.jpg"), image("wide.jpg")});
    // At two pixels to a point, 9.3 points are 18.6 pixels. Rounding to 19 would move the cell by
    // 0.2 points, far beyond the tolerance below.
    grid.setScrollOffset(9.3);
    time.advanceAndRun(0.4);  // past the layout transition
    const GridDrawList scrolled = grid.buildFrame(fonts);
    const auto moved = scrolled.find(GridDrawRole::picture, 2);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_NEAR(moved[0]->rect.centre().y, grid.cellRect(2).insetBy(4).centre().y, 1e-9);
}

// An answer without a picture draws the cell as unreadable; a cell whose
// picture is still coming keeps the plain tile.
TEST_F(GridFrameBuilderTest, APhotoWhosePictureFailedSaysItCannotBeRead) {
    grid.setItems({image("broken.jpg"), image("coming.jpg")});
    // Drawing the cells sends their requests, so the failure below arrives as an answer to one of
    // them while the other is still open.
    grid.buildFrame(fonts);
    ThumbnailStore::Delivery failed =
        ThumbnailStore::Delivery::settled(platform::URL::fileURL("/p/broken.jpg"), 512, {});
    grid.store().setThumbnail(failed);
    time.advanceAndRun(0.2);
    const GridDrawList frame = grid.buildFrame(fonts);
    EXPECT_EQ(frame.find(GridDrawRole::placeholder, 0).size(), 1u);
    const auto marks = frame.find(GridDrawRole::unreadable, 0);
    // The parts come in a fixed order, with \"!\" at index 1 and the sentence at index 2. Lines of
    // a reason follow from index 3, which the next two tests rely on.
    ASSERT_EQ(marks.size(), 3u);
    EXPECT_EQ(marks[1]->text, "!");
    EXPECT_EQ(marks[2]->text, "Can't be read");
    const GridRect cell = grid.cellRect(0);
    EXPECT_GT(marks[2]->origin.x, cell.x);
    EXPECT_LT(marks[2]->origin.y, cell.bottom());
    EXPECT_EQ(frame.find(GridDrawRole::placeholder, 1).size(), 1u);
    EXPECT_TRUE(frame.find(GridDrawRole::unreadable, 1).empty());
}

// When the cache said why a photo gives no picture, its cell says it under
// "Can't be read", wrapped at its words to the cell's width: a long reason is
// never cut inside a word.
TEST_F(GridFrameBuilderTest, AnUnreadablePhotosCellSaysWhyWrappedAtItsWords) {
    const std::vector<std::pair<std::string, std::string>> photos = {
        {"huge.png", "Too large: 20000 × 20000 pixels"},
        {"broken.jpg", ""},
        {"damaged.jpg", "Damaged, or not a picture format this program reads"}};
    std::vector<MGGridItem> items;
    for (const auto& [name, reason] : photos) items.push_back(image(name));
    grid.setItems(items);
    grid.buildFrame(fonts);
    for (const auto& [name, reason] : photos) {
        ThumbnailStore::Delivery failed =
            ThumbnailStore::Delivery::settled(platform::URL::fileURL("/p/" + name), 512, {});
        // The reason travels beside the empty picture. An empty reason, as for broken.jpg, leaves
        // the cell with the sentence alone.
        failed.reason = reason;
        grid.store().setThumbnail(failed);
    }
    time.advanceAndRun(0.2);
    const GridDrawList frame = grid.buildFrame(fonts);
    // Expected reason lines for each photo, on top of the three parts that an unreadable cell has
    // anyway.
    const std::vector<std::size_t> lines = {1, 0, 2};
    for (std::size_t i = 0; i < photos.size(); ++i) {
        SCOPED_TRACE(photos[i].first);
        const auto marks = frame.find(GridDrawRole::unreadable, std::int64_t(i));
        ASSERT_EQ(marks.size(), 3 + lines[i]);
        EXPECT_EQ(marks[2]->text, "Can't be read");
        const GridRect cell = grid.cellRect(std::int64_t(i));
        std::string joined;
        // Starts at the sentence and moves down with each line, so the lines can neither overlap
        // in order nor climb above \"Can't be read\".
        double above = marks[2]->origin.y;
        for (std::size_t line = 3; line < marks.size(); ++line) {
            joined += (joined.empty() ? "" : " ") + marks[line]->text;
            // Measured at the font size the mark was drawn with, leaving 8 points of the cell's
            // width free.
            EXPECT_LE(fonts.advance(marks[line]->text, GridFontRole::body, marks[line]->fontSize),
                      cell.width - 8);
            EXPECT_GT(marks[line]->origin.y, above);
            EXPECT_LT(marks[line]->origin.y, cell.bottom());
            above = marks[line]->origin.y;
        }
        // Joined with single spaces, the lines must give back the whole reason: no word lost, none
        // cut and no ellipsis added.
        EXPECT_EQ(joined, photos[i].second);
    }
}

// At every cell size the lines of the reason end above the name strip; the
// ones that would reach it are left out.
TEST_F(GridFrameBuilderTest, AnUnreadablePhotosReasonStaysAboveTheNameStrip) {
    const std::string reason = "Damaged, or not a picture format this program reads at all";
    // Starts at 120 because small photo cells have no name strip to stay above, as the test at
    // size 100 shows.
    for (double size = 120; size <= 320; size += 10) {
        SCOPED_TRACE(size);
        grid.setThumbnailSize(size);
        grid.setItems({image("damaged.jpg")});
        grid.buildFrame(fonts);
        ThumbnailStore::Delivery failed = ThumbnailStore::Delivery::settled(
            platform::URL::fileURL("/p/damaged.jpg"), grid.desiredPixelSize(), {});
        failed.reason = reason;
        grid.store().setThumbnail(failed);
        time.advanceAndRun(0.2);
        const GridDrawList frame = grid.buildFrame(fonts);
        const auto strip = frame.find(GridDrawRole::nameStrip, 0);
        ASSERT_EQ(strip.size(), 1u);
        const auto marks = frame.find(GridDrawRole::unreadable, 0);
        // A lower bound, since the number of reason lines that fit differs from size to size and
        // may be none.
        ASSERT_GE(marks.size(), 3u);
        for (std::size_t line = 2; line < marks.size(); ++line) {
            // The origin is the baseline, and letters such as p and g hang below it; the descent
            // is added to get the true lower edge of the line.
            const double descent = fonts.extents(GridFontRole::body, marks[line]->fontSize).descent;
            EXPECT_LE(marks[line]->origin.y + descent, strip[0]->rect.y) << marks[line]->text;
        }
    }
}

}  // namespace
}  // namespace quillmarsh
