/*
 * Checks how a browser item becomes a grid cell: its type pill and colour, marks, stars, label
 * colour and the bits that say which kinds of edit a photo has. Most tests are tables of small
 * made-up files, changed in one respect and passed through the single-item builder. The list
 * builder is then held to the same results, cell by cell. Catalogue entries are applied afterwards
 * to a finished cell and replace what it shows, but not its identifier.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "app/browser/tests/TestImageFile.hpp"
#include "app/grid/GridItemBuilder.hpp"

namespace quillmarsh {
namespace {

// The pill is the extension in capitals and its colour depends on the kind of file. A name without
// an extension gets an empty pill and colour 0.
TEST(GridItemBuilder, PillsAndTheirColours) {
    struct Case {
        const char* path;
        const char* pill;
        GridColor color;
        bool hdr;
    };
    const Case cases[] = {
        {"/p/Photo.JPG", "JPG", 0xFF6B7280, false}, {"/p/a.heif", "HEIF", 0xFF14B8A6, false},
        {"/p/b.CR3", "CR3", 0xFFF97316, false},     {"/p/c.x3f", "X3F", 0xFFF97316, false},
        {"/p/d.exr", "EXR", 0xFF6B7280, true},      {"/p/e.pdf", "PDF", 0xFFDC2626, false},
        {"/p/noextension", "", 0, false},
    };
    for (const Case& c : cases) {
        const MGGridItem item = makeGridItem(BrowserItem::image(testing::imageFile(c.path)));
        EXPECT_EQ(item.fileType, c.pill) << c.path;
        EXPECT_EQ(item.fileTypeColor, c.color) << c.path;
        EXPECT_EQ(item.isHDR, c.hdr) << c.path;
        // The identifier is the kind of item followed by the path as given, in its own letter
        // case.
        EXPECT_EQ(item.itemID, std::string("image-") + c.path);
    }
    const MGGridItem folder =
        makeGridItem(BrowserItem::folder(platform::URL::fileURL("/p/Sub", true)));
    EXPECT_TRUE(folder.isFolder);
    // -1 stands for a count not known yet, which keeps it apart from an empty folder's 0.
    EXPECT_EQ(folder.subCount, -1);  // counted later
    EXPECT_EQ(folder.name, "Sub");
}

// A rebuild is logged once it takes more than 10 whole milliseconds.
TEST(GridItemBuilder, ASlowRebuildIsLogged) {
    struct Case {
        double seconds;
        const char* line;  // none: nothing logged
    };
    // The time is rounded to whole milliseconds before it is compared: 10.4 becomes 10 and is not
    // logged, 10.6 becomes 11 and is. The same rounded number appears in the line.
    for (const Case& c : {Case{0.010, nullptr},
                          {0.0104, nullptr},
                          {0.0106, "🧱 GRID: 3 celle installate in 11 ms (main)"},
                          {0.011, "🧱 GRID: 3 celle installate in 11 ms (main)"},
                          {1.2, "🧱 GRID: 3 celle installate in 1200 ms (main)"}}) {
        const auto line = gridRebuildLogLine(3, c.seconds);
        // Whether there is a line is checked first. The text is compared only when both sides have
        // one, so a mismatch is reported without reading an empty value.
        EXPECT_EQ(line.has_value(), c.line != nullptr) << c.seconds;
        if (line && c.line) {
            EXPECT_EQ(*line, c.line);
        }
    }
}

// Compares the cells built as a list with cells built one at a time. A memoised colour carried
// over to the wrong extension, or a band put in the wrong place, would differ at some position.
TEST(GridItemBuilder, ALongListIsBuiltInOrderAsItemByItem) {
    // Several bands, each with runs of one extension and changes between
    // them (the pill colour is memoised per thread).
    const char* const names[] = {"a.JPG", "b.cr3", "c.heic", "d", ".profile", "e.ÉXR", "f.pdf"};
    std::vector<BrowserItem> items;
    // The folder path changes after 700 items and the name ending after 300, so the changes fall
    // at different places. Item 700, for example, is "/p/1/700c.heic".
    for (int i = 0; i < 10001; ++i) {
        const std::string folder = "/p/" + std::to_string(i / 700);
        // Puts 11 folders among the images, at 0, 997 and so on up to 9970, so a run of one
        // extension is also broken by cells without a pill.
        if (i % 997 == 0)
            items.push_back(BrowserItem::folder(platform::URL::fileURL(folder + "/sub", true)));
        else
            items.push_back(BrowserItem::image(testing::imageFile(
                folder + "/" + std::to_string(i) + names[(i / 300) % std::size(names)])));
    }
    // Atomic, so the count holds whichever thread makes the call.
    std::atomic<int> alongside = 0;
    const std::vector<MGGridItem> cells = makeGridItems(items, [&] { ++alongside; });
    // The callback runs once for the whole list, not once per item or band.
    EXPECT_EQ(alongside, 1);
    // Stops the test on a wrong size, since the loop below indexes both vectors together.
    ASSERT_EQ(cells.size(), items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const MGGridItem one = makeGridItem(items[i]);
        ASSERT_EQ(cells[i].itemID, one.itemID) << i;
        EXPECT_EQ(cells[i].name, one.name) << i;
        EXPECT_EQ(cells[i].fileType, one.fileType) << i;
        EXPECT_EQ(cells[i].fileTypeColor, one.fileTypeColor) << i;
        EXPECT_EQ(cells[i].isFolder, one.isFolder) << i;
        EXPECT_EQ(cells[i].isHDR, one.isHDR) << i;
    }
    // An empty list builds no cells but still runs the callback, which brings the count to 2. A
    // caller can therefore rely on that work being done.
    EXPECT_EQ(makeGridItems({}, [&] { ++alongside; }).size(), 0u);
    EXPECT_EQ(alongside, 2);
}

// The cell is first built from the thumbnail's path and then given the catalogue's name, so the
// pill has to change from the thumbnail's type to the document's.
TEST(GridItemBuilder, SiblingDocumentsShowTheirCataloguedNameReadOnly) {
    struct Case {
        const char* name;
        const char* pill;
        GridColor color;
    };
    const Case cases[] = {
        {"Poster.PDF", "PDF", 0xFFDC2626},
        {"Scan.exr", "EXR", 0xFF6B7280},  // no HDR mark
        {"Notes", "", 0},
    };
    for (const Case& c : cases) {
        // The thumbnail is a HEIC image. For "Notes", which has no extension, its pill and colour
        // must be cleared and not left standing.
        MGGridItem cell = makeGridItem(BrowserItem::image(testing::imageFile("/thumbs/1.heic")));
        SuiteCatalogEntry entry;
        entry.name = c.name;
        applySuiteCatalogEntry(entry, cell);
        EXPECT_EQ(cell.name, c.name);
        EXPECT_TRUE(cell.isReadOnly);
        EXPECT_FALSE(cell.isHDR) << c.name;
        EXPECT_EQ(cell.fileType, c.pill) << c.name;
        EXPECT_EQ(cell.fileTypeColor, c.color) << c.name;
        // The identifier still comes from the thumbnail's path, so the cell can be found as
        // before.
        EXPECT_EQ(cell.itemID, "image-/thumbs/1.heic");
    }
}

// An image has XMP when a sidecar lies beside it, or else when its metadata
// carries develop settings.
TEST(GridItemBuilder, XMPIsASidecarOrDevelopSettings) {
    struct Case {
        const char* name;
        bool sidecar;
        std::optional<bool> settings;  // none: no metadata; else hasSettings
        bool hasXMP;
    };
    const Case cases[] = {
        {"nothing", false, std::nullopt, false},
        {"a sidecar", true, std::nullopt, true},
        {"develop settings", false, true, true},
        {"settings without the flag", false, false, false},
    };
    for (const Case& c : cases) {
        ImageFile file = testing::imageFile("/p/a.jpg");
        file.hasXMPSidecar = c.sidecar;
        // With no value the file keeps an empty metadata box, which is a different case from
        // metadata whose flag is false.
        if (c.settings) {
            XMPMetadata metadata;
            // The settings record exists either way, and its flag alone decides. A record with the
            // flag off does not count as XMP.
            metadata.cameraRawSettings.emplace().hasSettings = *c.settings;
            file.xmpBox = XMPMetadataBox::make(std::move(metadata));
        }
        EXPECT_EQ(makeGridItem(BrowserItem::image(file)).hasXMP, c.hasXMP) << c.name;
    }
}

// The stars are the sidecar's rating as read, but never a row wider than five.
TEST(GridItemBuilder, StarsAreTheRatingAsReadUpToFive) {
    // No rating shows as 0 and a rejected photo's -1 is passed on as it is. The limit works at the
    // top only: 40 becomes 5.
    const std::pair<std::optional<std::int64_t>, std::int64_t> cases[] = {
        {std::nullopt, 0}, {-1, -1}, {3, 3}, {5, 5}, {40, 5}};
    for (const auto& [stored, shown] : cases) {
        ImageFile file = testing::imageFile("/p/a.jpg");
        XMPMetadata metadata;
        metadata.basic.emplace().rating = stored;
        file.xmpBox = XMPMetadataBox::make(std::move(metadata));
        // In a failure message -99 stands for a missing rating, as none of the stored values is
        // -99.
        EXPECT_EQ(makeGridItem(BrowserItem::image(file)).rating, shown) << stored.value_or(-99);
    }
}

// The label's colour comes from its name in any letter case, never trimmed.
TEST(GridItemBuilder, LabelColourIsTheNameInAnyCase) {
    // "Violet" is accepted as a name for purple. The padded " red " and the unknown "Orange" give
    // no colour at all, not a default one.
    const std::pair<std::optional<std::string>, std::optional<GridColor>> cases[] = {
        {std::nullopt, std::nullopt},
        {"RED", gridLabelColor(XMPColorLabel::red)},
        {"Violet", gridLabelColor(XMPColorLabel::purple)},
        {" red ", std::nullopt},
        {"Orange", std::nullopt}};
    for (const auto& [stored, colour] : cases) {
        ImageFile file = testing::imageFile("/p/a.jpg");
        XMPMetadata metadata;
        metadata.basic.emplace().label = stored;
        file.xmpBox = XMPMetadataBox::make(std::move(metadata));
        EXPECT_EQ(makeGridItem(BrowserItem::image(file)).labelColor, colour)
            << stored.value_or("(none)");
    }
}

// Each case edits empty metadata and names the exact bits expected, so a bit too many fails as
// surely as one missing.
TEST(GridItemBuilder, EditMaskBits) {
    struct Case {
        const char* name;
        std::function<void(XMPMetadata&)> edit;
        std::uint64_t mask;
    };
    // Starts a new settings record each time it is called. A second call in one case would discard
    // the fields already set, so further fields are written through the metadata.
    const auto settings = [](XMPMetadata& m) -> CameraRawSettings& {
        m.cameraRawSettings.emplace();
        m.cameraRawSettings->hasSettings = true;
        return *m.cameraRawSettings;
    };
    const Case cases[] = {
        {"orientation alone", [](XMPMetadata& m) { m.tiffOrientation = 6; }, gridEditGeometry},
        {"settings without the flag",
         [](XMPMetadata& m) { m.cameraRawSettings.emplace().hasCrop = true; }, 0},
        {"crop", [&](XMPMetadata& m) { settings(m).hasCrop = true; }, gridEditGeometry},
        {"lens Custom in any case",
         [&](XMPMetadata& m) {
             // Turning the lens profile on is not enough for a bit, as the next case shows. Here
             // the custom setup makes it count, and its name is matched in any letter case.
             settings(m).lensProfileEnable = true;
             m.cameraRawSettings->lensProfileSetup = "cUSTOM";
         },
         gridEditGeometry},
        {"lens at 100",
         [&](XMPMetadata& m) {
             // A distortion scale of 100 is the resting value, so an enabled profile with nothing
             // else changed sets no bit.
             settings(m).lensProfileEnable = true;
             m.cameraRawSettings->lensProfileDistortionScale = 100;
         },
         0},
        {"curve and a LUT turned off",
         [&](XMPMetadata& m) {
             // Two edits of the tone are present but one is off. The LUT has a path and is
             // disabled, so the bit comes from the curve.
             settings(m).mgCurve = "0,0;1,1";
             m.cameraRawSettings->lutPath = "/l.cube";
             m.cameraRawSettings->lutEnabled = false;
         },
         gridEditToneCurve},
        {"print, CMYK and OpenFX",
         [&](XMPMetadata& m) {
             // Independent edits add their bits together, so three switches give three bits in one
             // mask.
             settings(m).printSimulation = true;
             m.cameraRawSettings->cmykSimulation = true;
             m.cameraRawSettings->ofxPlugin = "org.test.blur";
         },
         gridEditPrintSimulation | gridEditCMYKSimulation | gridEditOpenFX},
        // Develop adjustments: values off their rest, wheels, HSL curves or
        // denoise, each only while switched on.
        {"neutral settings", [&](XMPMetadata& m) { settings(m); }, 0},
        {"exposure", [&](XMPMetadata& m) { settings(m).exposure2012 = 0.5; }, gridEditDevelop},
        {"exposure in a switched-off Basic section",
         [&](XMPMetadata& m) {
             // The exposure is the same 0.5 that sets the develop bit in the case before. With its
             // section bypassed the value stays stored but no longer counts.
             settings(m).exposure2012 = 0.5;
             m.cameraRawSettings->sectionsBypassed = 1;
         },
         0},
        {"a look", [&](XMPMetadata& m) { settings(m).cameraProfile = "Vivid Test"; },
         gridEditDevelop},
        {"wheels", [&](XMPMetadata& m) { settings(m).mgColorWheels = "0,0,0"; }, gridEditDevelop},
        {"wheels switched off",
         [&](XMPMetadata& m) {
             // The wheels have a value, as in the case before, but their switch is off, so the
             // develop bit stays clear.
             settings(m).mgColorWheels = "0,0,0";
             m.cameraRawSettings->wheelsEnabled = false;
         },
         0},
        {"HSL curves", [&](XMPMetadata& m) { settings(m).mgHSLCurves = "h"; }, gridEditDevelop},
        {"denoise", [&](XMPMetadata& m) { settings(m).denoise = true; }, gridEditDevelop},
    };
    for (const Case& c : cases) {
        // Fresh metadata for each case keeps one edit from showing up in the next mask.
        XMPMetadata metadata;
        c.edit(metadata);
        EXPECT_EQ(gridEditsMask(&metadata), c.mask) << c.name;
    }
    // Null metadata is accepted and means no edits.
    EXPECT_EQ(gridEditsMask(nullptr), 0u);
}

}  // namespace
}  // namespace quillmarsh
