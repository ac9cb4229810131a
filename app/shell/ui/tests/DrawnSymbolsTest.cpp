// Every symbol name the program's plain classes hand to the views has a
// drawing of the program's own, drawn in the ink it is given; a name without
// one draws nothing (the view would show an empty slot).
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/shell/GridAreaModel.hpp"
#include "app/shell/MainToolbarModel.hpp"
#include "app/siblings/SuiteApp.hpp"
#include "app/sidebar/FolderRowText.hpp"
#include "app/sidebarsections/SharedContentTexts.hpp"
#include "app/sync/SyncStatusPresentation.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/qt/Symbols.hpp"

namespace quillmarsh {
namespace {

// How many pixels the drawing covers, and whether each is the ink.
std::pair<int, bool> inked(const QImage& image, const QColor& ink) {
    int covered = 0;
    bool allInk = true;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Faint pixels at the antialiased edges count neither as covered nor against the ink.
            if (pixel.alpha() < 200) continue;
            ++covered;
            // Each channel may be off by up to 2: for the ink 200, 40, 90 a pixel of 202, 38, 90
            // passes and one of 203, 40, 90 does not.
            allInk = allInk && std::abs(pixel.red() - ink.red()) < 3 &&
                     std::abs(pixel.green() - ink.green()) < 3 &&
                     std::abs(pixel.blue() - ink.blue()) < 3;
        }
    // An image with nothing covered still reports true for the ink, so a caller has to check the
    // count as well.
    return {covered, allInk};
}

TEST(DrawnSymbols, EverySymbolTheViewsAreGivenIsDrawnInItsInk) {
    platform::qt::ensureTestApplication();
    // A set, so a name that several sources share is drawn and checked once.
    std::set<std::string> names{"tag.fill", std::string(suiteDocumentSymbol),
                                std::string(zelkoCollectionEmptySymbol),
                                std::string(suiteAppEmptySymbol("no-such-application"))};
    for (const auto& app : suiteApps) names.insert(std::string(app.systemImage));
    for (const auto& status :
         {LibrarySyncStatus::scanning("Trips"), LibrarySyncStatus::uploading(3),
          LibrarySyncStatus::error("quota"), LibrarySyncStatus::disabled(),
          LibrarySyncStatus::idle(), LibrarySyncStatus::paused()})
        names.insert(SyncStatusPresentation(status).symbol);
    // The row's accessories are gathered with its folder both available and not, since the symbols
    // may differ.
    for (const bool available : {true, false}) {
        const MappedFolder onDisk{platform::UUID::random(),
                                  platform::URL::fileURL("/media/ann/Card", true), false,
                                  available};
        for (const auto& accessory : folderRowAccessories(onDisk, true, false, true))
            if (!accessory.symbol.empty()) names.insert(accessory.symbol);
    }
    // The grid area's notices: no folder, unplugged disk, unreadable folder,
    // empty result.
    GridAreaInputs area;
    // The inputs build on each other: no folder, then a folder without items, then one with a
    // listing error, and last an unavailable one that still has the error set.
    names.insert(gridAreaContent(area).notice.symbolName);
    area.hasCurrentDirectory = true;
    names.insert(gridAreaContent(area).notice.symbolName);
    area.listingError = 13;
    names.insert(gridAreaContent(area).notice.symbolName);
    area.currentDirectoryIsAvailable = false;
    names.insert(gridAreaContent(area).notice.symbolName);
    for (const std::string_view symbol :
         {MainToolbarLayout::backSymbol, MainToolbarLayout::forwardSymbol,
          MainToolbarLayout::upSymbol, MainToolbarLayout::thumbnailSizeSymbol,
          MainToolbarLayout::sparklesSymbol, MainToolbarLayout::moreSymbol})
        names.insert(std::string(symbol));
    // The three channels differ, so a drawing with red and blue swapped would not pass as the ink.
    const QColor ink(200, 40, 90);
    for (const auto& name : names) {
        ASSERT_TRUE(platform::qt::hasSymbol(name)) << name;
        // A size of 24 at a scale of 2 gives 48 by 48 pixels, and the ratio of 2 makes it 24 wide
        // again when painted.
        const QImage image = platform::qt::symbolImage(name, 24, ink, 2);
        ASSERT_EQ(image.size(), QSize(48, 48)) << name;
        EXPECT_DOUBLE_EQ(image.devicePixelRatio(), 2) << name;
        const auto [covered, allInk] = inked(image, ink);
        // The image has 2304 pixels, so 60 is under 3 percent: thin line drawings pass, an empty
        // image or a stray dot does not.
        EXPECT_GT(covered, 60) << name;
        EXPECT_TRUE(allInk) << name;
    }
    EXPECT_FALSE(platform::qt::hasSymbol("no.such.symbol"));
    EXPECT_TRUE(platform::qt::symbolImage("no.such.symbol", 24, ink).isNull());
}

}  // namespace
}  // namespace quillmarsh
