/*
 * Drives FullscreenOverlayGate through whole viewing sessions and checks its state, its texts and
 * the pixels it paints. Test sources hand the viewer pictures synchronously, and TestTimeScope
 * steps the clock, so the results do not hang on real loading times. A session goes through
 * present(), which gives the gate its images and selects the first; then events or direct calls
 * act on the gate, and the loop is run before the outcome is read. The gate lives in an inner
 * scope, so it is gone before the last run of the loop and before the selection it refers to.
 */
#include <cairo/cairo-pdf.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/browser/SelectionManager.hpp"
#include "app/browser/tests/TestImageFile.hpp"
#include "app/search/PeopleEngine.hpp"
#include "app/search/SearchIndex.hpp"
#include "app/search/SearchNotifications.hpp"
#include "app/viewers/FullscreenViewerCoordinator.hpp"
#include "app/viewers/VectorDocumentRenderer.hpp"
#include "app/viewers/tests/ViewerFixtures.hpp"
#include "app/viewers/ui/FullscreenCanvas.hpp"
#include "app/viewers/ui/FullscreenOverlayGate.hpp"
#include "app/xmp/XMPOrientationService.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;

// A landscape picture: a red left half, a blue right half and a white
// square in the upper left quarter, so turns and zooms show.
BitmapImage photo(int width) {
    // Integer division rounds down: a width of 2048 gives 4096 / 3 = 1365 rows, a hair under 3:2.
    const int height = width * 2 / 3;
    // Everything starts at 255, which is both the white of the square and full opacity. The loop
    // below writes three of the four bytes of a pixel, so alpha keeps this value.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * height * 4, 255);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The row offset is computed as size_t before the multiplication by 4, so the byte
            // index cannot overflow an int for large widths.
            auto* p = &bytes[(static_cast<std::size_t>(y) * width + x) * 4];
            // For a 2048 x 1365 picture the square covers columns 257 to 511 and rows 171 to 340.
            // Drawn 900 x 600 that is roughly x 113 to 225 and y 75 to 150; the colour probes in
            // the tests stay clear of it.
            const bool square = x > width / 8 && x < width / 4 && y > height / 8 && y < height / 4;
            if (square) continue;
            p[0] = x < width / 2 ? 220 : 30;
            p[1] = 40;
            p[2] = x < width / 2 ? 30 : 220;
        }
    // The pixels are moved into a shared constant buffer, so copies of the image can share them
    // without one changing another's.
    return {width, height, std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes))};
}

// Every level served at once from memory or disk.
struct InstantSource : FullscreenLevelSource {
    InstantSource() : FullscreenLevelSource(nullptr) {}
    // The URL is ignored, so two photos of a list look the same. Tests that step between images
    // therefore have to check the selection, the texts or the priority, not the colours.
    std::optional<BitmapImage> memoryTexture(const platform::URL&, CacheLevel level) override {
        return photo(pixelSize(level));
    }
    bool needsGeneration(const platform::URL&, CacheLevel) override { return false; }
    // The completion runs inside the call, before requestLevel returns. Nothing is left pending,
    // and a caller must already be in a state to receive the picture when it asks.
    void requestLevel(const platform::URL&, CacheLevel level, LevelCompletion done) override {
        done(photo(pixelSize(level)), "current");
    }
    // Reports completion without producing anything, since the levels are made on demand by the
    // other calls.
    void requestLevels(const platform::URL&, std::vector<CacheLevel>,
                       std::function<void()> done) override {
        done();
    }
    bool isCurrentLevelFile(const platform::URL&, CacheLevel, const std::string&) override {
        return true;
    }
    // Remembers the last value the gate passed on. An empty optional means that no image is
    // favoured, which the tests expect after a close or a selection that does not resolve.
    void setPriorityImage(const std::optional<platform::URL>& url) override { priority = url; }
    std::optional<platform::URL> priority;
};

// Steps through the ladder's pauses.
void settle(platform::testing::TestTimeScope& time) {
    // Eight steps of 0.05 s make 0.4 s in all. Small steps let work queued by one pause run, and
    // start the next pause, before the clock moves on.
    for (int i = 0; i < 8; ++i) time.advanceAndRun(0.05);
}

// The gate at 900 x 600 on the list, its first image selected and shown.
void present(FullscreenOverlayGate& gate, SelectionManager& selection,
             const std::vector<ImageFile>& images, platform::testing::TestTimeScope& time) {
    // The list must hold at least one image, because images[0] is selected below. It is set, and
    // the gate sized and shown, before the selection changes, so that the change meets a gate that
    // can resolve and draw it.
    gate.setImages(images);
    gate.resize(900, 600);
    gate.show();
    QApplication::setActiveWindow(&gate);
    selection.selectImage(images[0].url);
    settle(time);
}

// The leftmost and rightmost columns of `area` holding a pixel `ink` accepts.
template <typename Ink>
std::pair<int, int> inkColumns(const QImage& shot, const QRect& area, Ink ink) {
    // Starts with the bounds crossed, so that an area without ink gives first > last. For the area
    // from x 10 to 209 that is {210, 9}, and last - first + 1 comes to -200, which no expected
    // text width can match.
    int first = area.right() + 1, last = area.left() - 1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (ink(QColor(shot.pixel(x, y)))) first = std::min(first, x), last = std::max(last, x);
    return {first, last};
}

// Gives the reference width for a HUD text, measured with a named font at a pixel size so that it
// can be compared with columns of a screenshot. The advance includes the blank margins of the
// outer glyphs while the ink does not, hence the tolerance of 3 pixels where it is used.
double advance(const QString& line, int pixels, QFont::Weight weight = QFont::Normal) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return QFontMetricsF(font).horizontalAdvance(line);
}

// Keeps a picture for a person to look at; the checks work on the image in memory and do not read
// the file back. A second run writes to the same name.
void save(const QImage& shot, const std::string& name) {
    const fs::path folder = fs::path(QM_BINARY_DIR) / "screenshots";
    fs::create_directories(folder);
    shot.save(QString::fromStdString((folder / name).string()));
}

TEST(FullscreenViewerScreen, ShowsThePhotoFittedZoomsTurnsAndClearsThePriorityOnClose) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    const auto root = platform::testing::makeScratchFolder("fullscreen-screen");
    std::vector<ImageFile> images;
    for (const char* name : {"harbour.jpg", "dunes.jpg"})
        images.push_back(testing::imageFile((root / name).string()));
    platform::UserDefaults defaults(root / "defaults.json");
    auto selection = SelectionManager::create(defaults);
    auto source = std::make_shared<InstantSource>();
    {
        // The gate takes the selection by reference, so the selection, declared outside this
        // block, must outlive it. The source is shared with the test, which reads its priority
        // after the gate has acted.
        FullscreenOverlayGate gate(*selection, nullptr, source);
        present(gate, *selection, images, time);
        ASSERT_TRUE(gate.coordinator());
        EXPECT_EQ(gate.coordinator()->currentResolution(), "2048px (DISK)");
        EXPECT_EQ(source->priority, images[0].url);

        QImage shot = gate.grab().toImage();
        save(shot, "viewer-photo.png");
        // 2048 x 1365 fitted into 900 x 600: 900 x 600 exactly (3:2).
        EXPECT_GT(QColor(shot.pixel(200, 450)).red(), 180);   // red half
        EXPECT_GT(QColor(shot.pixel(700, 450)).blue(), 180);  // blue half
        // The HUD: the name in 13-pixel semibold white, the key hints in the
        // 10-pixel caption at 60 % white, the level in the system's orange.
        const auto [nameLeft, nameRight] = inkColumns(shot, QRect(10, 14, 200, 16), [](QColor c) {
            return c.green() > 230 && c.blue() > 230;
        });
        EXPECT_NEAR(nameRight - nameLeft + 1, advance("harbour.jpg", 13, QFont::DemiBold), 3);
        // The search starts at x = 450, where the blue half begins. Its red is 30, and 60 % white
        // over it gives about 0.6 * 255 + 0.4 * 30 = 165, so 110 separates the text from the
        // ground. Over the red half, with 220, this test would accept the photo itself.
        const auto [hintLeft, hintRight] =
            inkColumns(shot, QRect(450, 14, 445, 12), [](QColor c) { return c.red() > 110; });
        EXPECT_NEAR(hintRight - hintLeft + 1, advance("SPACE, ESC or Ctrl+↑ to close", 10), 3);
        // Looks for the strongest green among orange pixels. The red half has red 220 and fails
        // the test for more than 230, and softened letter edges lean towards the ground's green of
        // 40, so the maximum comes from a fully covered pixel.
        int orange = 0;
        for (int y = 30; y < 70; ++y)
            for (int x = 16; x < 160; ++x)
                if (const QColor c(shot.pixel(x, y)); c.red() > 230 && c.blue() < 40)
                    orange = std::max(orange, c.green());
        // Works out at 134.1 + 4 = 138.1, with 40 being the photo's own green showing through a
        // tenth.
        EXPECT_NEAR(orange, 0.9 * 149 + 0.1 * 40, 8);

        // Sends the key straight to the gate, so it does not depend on which widget has the focus,
        // then lets the loop finish what the key queued. The clock is not stepped here; a caller
        // that needs a pause or an animation to pass does that itself.
        auto press = [&](int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
            QKeyEvent event(QEvent::KeyPress, key, modifiers);
            QApplication::sendEvent(&gate, &event);
            time.runUntilIdle();
        };
        press(Qt::Key_Equal, Qt::ControlModifier);
        // The camera and the view state each hold the zoom, and both must have followed the key.
        EXPECT_DOUBLE_EQ(gate.coordinator()->camera.zoom, 2);
        EXPECT_DOUBLE_EQ(gate.viewState()->zoomScale, 2);
        shot = gate.grab().toImage();
        save(shot, "viewer-zoomed.png");
        // Twice as large about the centre: the left edge shows red, the right blue.
        EXPECT_GT(QColor(shot.pixel(20, 300)).red(), 180);
        EXPECT_GT(QColor(shot.pixel(880, 300)).blue(), 180);

        // A click at the left quarter zooms about that point; a double click resets.
        QMouseEvent down(QEvent::MouseButtonPress, QPointF(225, 300), QPointF(225, 300),
                         Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent up(QEvent::MouseButtonRelease, QPointF(225, 300), QPointF(225, 300),
                       Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        // Press and release go to the canvas, not the gate, and at the same point, so they count
        // as a click and not a drag. The zoom doubles again, from 2 to 4.
        QApplication::sendEvent(gate.canvas(), &down);
        QApplication::sendEvent(gate.canvas(), &up);
        EXPECT_DOUBLE_EQ(gate.coordinator()->camera.zoom, 4);

        press(Qt::Key_Minus, Qt::ControlModifier);
        press(Qt::Key_Minus, Qt::ControlModifier);
        press(Qt::Key_BracketRight, Qt::ControlModifier);
        time.advanceAndRun(0.4);
        // Both outcomes are right after 0.4 s: either the camera still holds the turn while it
        // waits for a picture with the turn in it, or that picture has arrived and the camera's
        // own rotation is back at 0.
        EXPECT_TRUE(gate.coordinator()->camera.awaitingRotatedTexture() ||
                    gate.coordinator()->camera.rotation == 0);
        save(gate.grab().toImage(), "viewer-turned.png");

        // Moving to the next image must start it afresh at zoom 1, whatever was done to the one
        // before. The position text counts from one.
        press(Qt::Key_Right);
        settle(time);
        EXPECT_EQ(selection->selectedImageURL.get(), images[1].url);
        EXPECT_DOUBLE_EQ(gate.coordinator()->camera.zoom, 1);
        EXPECT_EQ(gate.viewState()->positionText(), "[2/2]");

        gate.hide();
        // Hiding is enough to give up the priority and the view state; the gate object itself
        // still exists here.
        EXPECT_EQ(source->priority, std::nullopt);
        EXPECT_FALSE(gate.viewState());
    }
    time.runUntilIdle();
}

// With motion reduced a turn shows its end at once; otherwise it animates.
TEST(FullscreenViewerScreen, ATurnFollowsReduceMotion) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    const auto root = platform::testing::makeScratchFolder("fullscreen-reduce-motion");
    std::vector<ImageFile> images{testing::imageFile((root / "harbour.jpg").string())};
    platform::UserDefaults defaults(root / "defaults.json");
    auto selection = SelectionManager::create(defaults);
    auto source = std::make_shared<InstantSource>();
    // Each pass builds its own gate, so the turn made in the first cannot leave a camera state
    // behind for the second.
    for (const bool reduce : {true, false}) {
        SCOPED_TRACE(reduce ? "reduced" : "animated");
        FullscreenOverlayGate gate(*selection, nullptr, source);
        gate.reduceMotion = [reduce] { return reduce; };
        present(gate, *selection, images, time);
        ASSERT_TRUE(gate.coordinator());
        gate.coordinator()->rotate(1);
        const FullscreenCamera& camera = gate.coordinator()->camera;
        // Read directly after rotate(), with no step of the clock between. That is what tells the
        // two cases apart: an animation has only begun at this moment, while a reduced turn must
        // already show in the rotation.
        EXPECT_EQ(camera.isAnimating(), !reduce);
        if (reduce) {
            EXPECT_NE(camera.rotation, 0);
        }
        gate.hide();
    }
    time.runUntilIdle();
}

TEST(FullscreenViewerScreen, ASelectionThatStopsResolvingDropsTheViewerUntilAnImageComesBack) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    const auto root = platform::testing::makeScratchFolder("fullscreen-unresolved");
    std::vector<ImageFile> images{testing::imageFile((root / "harbour.jpg").string())};
    // A half-transparent white mask (alpha 128 of 255) in the photo's 3:2 shape, lying beside
    // harbour.jpg under the same base name. ARGB32 and PNG both keep the alpha. It is written
    // before the gate opens, so it is there when M is pressed.
    QImage maskFile(30, 20, QImage::Format_ARGB32);
    maskFile.fill(QColor(255, 255, 255, 128));
    ASSERT_TRUE(maskFile.save(QString::fromStdString((root / "harbour.mask.png").string())));
    platform::UserDefaults defaults(root / "defaults.json");
    auto selection = SelectionManager::create(defaults);
    auto source = std::make_shared<InstantSource>();
    {
        FullscreenOverlayGate gate(*selection, nullptr, source);
        present(gate, *selection, images, time);
        ASSERT_TRUE(gate.viewState());
        QKeyEvent mask(QEvent::KeyPress, Qt::Key_M, Qt::NoModifier);
        QApplication::sendEvent(&gate, &mask);
        time.runUntilIdle();
        // The view state and the coordinator each carry a mask flag, and the key has to set both.
        EXPECT_TRUE(gate.viewState()->showMask);
        EXPECT_TRUE(gate.coordinator()->maskEnabled);
        save(gate.grab().toImage(), "viewer-mask.png");

        // A file outside the image source: nothing shows, clicks go through,
        // and the cache no longer favours the photo.
        selection->selectImage(platform::URL::fileURL((root / "gone.jpg").string()));
        // Dropping the viewer takes a run of the loop but no passing of time, unlike the return
        // below, which waits out the ladder's pauses through settle().
        time.runUntilIdle();
        EXPECT_FALSE(gate.viewState());
        EXPECT_FALSE(gate.coordinator());
        EXPECT_EQ(source->priority, std::nullopt);
        EXPECT_FALSE(gate.canvas()->isVisible());
        EXPECT_TRUE(gate.testAttribute(Qt::WA_TransparentForMouseEvents));

        selection->selectImage(images[0].url);
        settle(time);
        ASSERT_TRUE(gate.viewState());
        // The viewer that comes back has a fresh view state, so the mask switched on earlier is
        // off again.
        EXPECT_FALSE(gate.viewState()->showMask);
        EXPECT_TRUE(gate.canvas()->isVisible());
        EXPECT_EQ(source->priority, images[0].url);
        EXPECT_FALSE(gate.picture().isNull());
    }
    time.runUntilIdle();
}

// The cache's answer for a document: its first page.
struct DocumentSource : InstantSource {
    // Having nothing in memory sends the viewer to requestLevel, where the page is drawn.
    std::optional<BitmapImage> memoryTexture(const platform::URL&, CacheLevel) override {
        return std::nullopt;
    }
    void requestLevel(const platform::URL& url, CacheLevel level, LevelCompletion done) override {
        // The page is fixed at 1 whatever the viewer shows, so a later page cannot come from this
        // source. The size follows the level asked for.
        done(VectorDocumentRenderer::renderPage(url, 1, pixelSize(level)), std::nullopt);
    }
};

// Portrait pages, each with its number in large type on a tinted ground.
fs::path pagedPDF(const fs::path& folder, int pages) {
    const fs::path path = folder / "brochure.pdf";
    // The size is in points, 1/72 inch, and cairo measures y downwards from the top of the page.
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 420, 595);
    cairo_t* context = cairo_create(surface);
    for (int page = 1; page <= pages; ++page) {
        // The green falls by 0.05 a page: 0.90 on page 1, 0.85 on page 2, 0.70 on page 5. The
        // ground must be painted for each page, because cairo_show_page starts the next one empty.
        cairo_set_source_rgb(context, 0.9, 0.95 - page * 0.05, 0.8);
        cairo_paint(context);
        cairo_set_source_rgb(context, 0.1, 0.1, 0.3);
        cairo_select_font_face(context, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                               CAIRO_FONT_WEIGHT_BOLD);
        cairo_set_font_size(context, 120);
        cairo_move_to(context, 150, 340);
        cairo_show_text(context, std::to_string(page).c_str());
        cairo_show_page(context);
    }
    // The context holds a reference to the surface, so both must be released before the PDF is
    // finished and written out. The path is returned only after that, when a reader can open it.
    cairo_destroy(context);
    cairo_surface_destroy(surface);
    return path;
}

TEST(FullscreenViewerScreen, APdfOpensOnItsFirstPageAndTurnsPagesWithTheKeys) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    const auto root = platform::testing::makeScratchFolder("fullscreen-pdf");
    std::vector<ImageFile> images{testing::imageFile(pagedPDF(root, 4).string())};
    platform::UserDefaults defaults(root / "defaults.json");
    auto selection = SelectionManager::create(defaults);
    {
        FullscreenOverlayGate gate(*selection, nullptr, std::make_shared<DocumentSource>());
        present(gate, *selection, images, time);
        ASSERT_TRUE(gate.viewState());
        EXPECT_EQ(gate.viewState()->pageCount(), 4);
        EXPECT_EQ(gate.viewState()->pageBadge(), "Page 1 / 4");
        save(gate.grab().toImage(), "viewer-pdf-page1.png");

        QKeyEvent pageDown(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
        QApplication::sendEvent(&gate, &pageDown);
        settle(time);
        EXPECT_EQ(gate.viewState()->pageBadge(), "Page 2 / 4");
        // The label names the page, which shows that the drawn picture changed along with the
        // badge.
        EXPECT_EQ(gate.coordinator()->currentResolution(), "2048px (page 2)");
        const QImage shot = gate.grab().toImage();
        save(shot, "viewer-pdf-page2.png");
        // The page sits on white between black bars.
        EXPECT_EQ(QColor(shot.pixel(5, 300)), QColor(Qt::black));
        // Fitted to 600 high, the page is 600 * 420 / 595 = 424 wide and spans about x 238 to 662,
        // so x = 5 lies in a bar and x = 450 on the page. Height 120 is above the large digit,
        // where page 2 has a green of 0.85 * 255, about 217.
        EXPECT_GT(QColor(shot.pixel(450, 120)).green(), 200);
    }
    time.runUntilIdle();
}

TEST(FullscreenViewerScreen, ADocumentTheExternalRendererDrawsOpensOnItsContactSheet) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    const auto root = platform::testing::makeScratchFolder("fullscreen-sheet");
    std::vector<ImageFile> images{testing::imageFile(pagedPDF(root, 5).string())};
    platform::UserDefaults defaults(root / "defaults.json");
    auto selection = SelectionManager::create(defaults);
    // A stand-in for the page-layout helper, drawing the PDF's pages.
    VectorDocumentRenderer::ExternalPageRenderer external;
    // Claims files by their ending, so the PDF takes the external route. The page count is a fixed
    // 5 and has to agree with the pages written by pagedPDF above.
    external.handles = [](const platform::URL& url) { return url.path().ends_with(".pdf"); };
    external.pageCount = [](const platform::URL&) { return std::optional(5); };
    external.render = [](const platform::URL& url, int page, int size) {
        return VectorDocumentRenderer::renderPDFPage(url, page, size);
    };
    // The renderer is set through a static call, not on the gate, so it stays in force beyond this
    // gate until it is replaced. It must be in place before the gate opens the document.
    VectorDocumentRenderer::setExternalPageRenderer(external);
    {
        FullscreenOverlayGate gate(*selection, nullptr, std::make_shared<DocumentSource>());
        present(gate, *selection, images, time);
        time.runUntilIdle();
        ASSERT_TRUE(gate.viewState());
        // Page 0 stands for the contact sheet; real pages count from 1.
        EXPECT_EQ(gate.viewState()->currentPage(), 0);
        EXPECT_EQ(gate.coordinator()->currentPage(), 0);
        // rfind with position 0 can match only at the start, so this tests the prefix and leaves
        // the rest of the label open. The label is streamed so that a failure shows it.
        EXPECT_EQ(gate.coordinator()->currentResolution().rfind("sheet 5 pages · ", 0), 0u)
            << gate.coordinator()->currentResolution();
        const QImage shot = gate.grab().toImage();
        save(shot, "viewer-pdf-sheet.png");
        ASSERT_TRUE(gate.coordinator()->drawnTexture());
        // The single pages are portrait, so a picture wider than high cannot be one page alone.
        EXPECT_GT(gate.coordinator()->drawnTexture()->width,
                  gate.coordinator()->drawnTexture()->height);

        QKeyEvent toggle(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(&gate, &toggle);
        settle(time);
        EXPECT_EQ(gate.coordinator()->currentPage(), 1);
        EXPECT_EQ(gate.coordinator()->currentResolution(), "2048px (page 1)");
    }
    // Takes the renderer away once the gate that used it is gone, so that tests run later in the
    // same process draw PDFs without it.
    VectorDocumentRenderer::setExternalPageRenderer(std::nullopt);
    time.runUntilIdle();
}

// A face the people pass found, 200 pixels large.
PeopleFace foundFace(double x, double y, double width, double height) {
    // The rectangle is in fractions of the picture, measured from its upper left corner: x = 0.3
    // with width 0.2 covers 30 % to 50 % of the width.
    PeopleFace face;
    face.x = x;
    face.y = y;
    face.width = width;
    face.height = height;
    face.score = 0.9;
    face.sizePixels = 200;
    return face;
}

TEST(FullscreenViewerScreen, TheIKeyBoxesTheFacesWithTheirNamesOnlyWhenTheModelsExist) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    const auto root = platform::testing::makeScratchFolder("fullscreen-faces");
    std::vector<ImageFile> images{testing::imageFile((root / "portrait.jpg").string())};
    platform::UserDefaults defaults(root / "defaults.json");
    auto selection = SelectionManager::create(defaults);
    {
        FullscreenOverlayGate gate(*selection, nullptr, std::make_shared<InstantSource>());
        bool models = false;
        gate.faceModelsAvailable = [&] { return models; };
        gate.faceSource = [](const platform::URL&) {
            FullscreenOverlayGate::FaceData data;
            // The last argument is the person's id. Id 7 has an entry in the names below and id 8
            // has none, so the second face belongs to a person but still counts as unnamed.
            const auto named = testing::faceRow(1, 0.05, 0.1, 0.15, 0.2, 7);
            const auto unnamed = testing::faceRow(2, 0.6, 0.1, 0.15, 0.2, 8);
            data.faces = {named, unnamed};
            data.names = {{7, "Ada"}};
            // The orientation at detection and the present one agree, so the boxes are used as
            // given, without a turn.
            data.detectedOrientation = 1;
            data.current = XMPOrientation(false, 0);
            return data;
        };
        present(gate, *selection, images, time);
        auto pressI = [&] {
            QKeyEvent event(QEvent::KeyPress, Qt::Key_I, Qt::NoModifier);
            QApplication::sendEvent(&gate, &event);
            time.runUntilIdle();
            // The grab makes the gate paint between two runs of the loop, so work that painting
            // queues is also done before the checks.
            gate.grab();
            time.runUntilIdle();
        };
        pressI();  // without the models: nothing
        EXPECT_FALSE(gate.viewState()->showFaces);
        models = true;
        pressI();
        EXPECT_TRUE(gate.viewState()->showFaces);
        ASSERT_EQ(gate.faceBoxes().size(), 2u);
        EXPECT_EQ(gate.faceBoxes()[0].name, "Ada");
        EXPECT_FALSE(gate.faceBoxes()[1].name);
        const QImage shot = gate.grab().toImage();
        save(shot, "viewer-faces.png");
        // The named box's white outline at its left edge, 5 % into the 900-point-wide picture.
        const QColor edge(shot.pixel(45, 60 + 60));
        EXPECT_GT(edge.red(), 200);
        EXPECT_GT(edge.green(), 200);
        EXPECT_GT(edge.blue(), 200);
        // An unnamed face tells its size where it is known; a named one has its name.
        EXPECT_EQ(gate.buttonHelp(gate.faceRect(gate.faceBoxes()[1])->center()), "Face");
        EXPECT_EQ(gate.buttonHelp(gate.faceRect(gate.faceBoxes()[0])->center()), "");
        // A change of the people reloads the boxes; the old ones stay drawn until then.
        platform::NotificationCenter::defaultCenter().post(PeopleDidChange{});
        // Painted before the loop has run, so the reload cannot have arrived yet; the boxes must
        // not vanish in between.
        gate.grab();
        EXPECT_EQ(gate.faceBoxes().size(), 2u);
        time.runUntilIdle();
        EXPECT_EQ(gate.faceBoxes().size(), 2u);
        // Switching the boxes off ends a naming in progress.
        gate.startNaming(gate.faceBoxes()[1]);
        ASSERT_TRUE(gate.namingField()->isVisible());
        pressI();
        EXPECT_TRUE(gate.faceBoxes().empty());
        EXPECT_FALSE(gate.namingField()->isVisible());
    }
    time.runUntilIdle();
}

TEST(FullscreenViewerScreen, AFaceIsNamedFromItsTagAndTakenAwayFromItsPerson) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    const auto root = platform::testing::makeScratchFolder("fullscreen-face-names");
    const std::string path = (root / "group.jpg").string();
    std::vector<ImageFile> images{testing::imageFile(path)};
    // Declared outside the gate's block because the gate's hooks point to it; it must live longer
    // than the gate.
    SearchIndex index(root / "search.sqlite");
    index.upsertTouched({{path, root.string(), 1, 0}});
    PeopleFace found = foundFace(0.3, 0.3, 0.2, 0.3);
    found.embedding = std::vector<float>{1, 0};
    index.writePeople({{path, {{found}, 1024, 1}}}, 2);
    platform::UserDefaults defaults(root / "defaults.json");
    auto selection = SelectionManager::create(defaults);
    {
        FullscreenOverlayGate gate(*selection, nullptr, std::make_shared<InstantSource>());
        gate.faceModelsAvailable = [] { return true; };
        gate.faceSource = [&index](const platform::URL& url) {
            FullscreenOverlayGate::FaceData data;
            // The callback fills data by reference, so it must have run before data is returned.
            // Persons without a name are left out of the map, which is how a face of such a person
            // comes out unnamed.
            index.perform([&] {
                data.faces = index.faces(url.path());
                for (const auto& person : index.people(false))
                    if (!person.name.empty()) data.names[person.id] = person.name;
            });
            data.detectedOrientation = 1;
            data.current = XMPOrientation(false, 0);
            return data;
        };
        // Naming and rejecting write to this index, and faceSource reads from the same one. The
        // boxes after a refresh therefore show what was really stored.
        gate.faceActionHooks.index = &index;
        present(gate, *selection, images, time);
        const auto refresh = [&] {
            time.runUntilIdle();
            gate.grab();
            time.runUntilIdle();
        };
        QKeyEvent faces(QEvent::KeyPress, Qt::Key_I, Qt::NoModifier);
        QApplication::sendEvent(&gate, &faces);
        refresh();
        ASSERT_EQ(gate.faceBoxes().size(), 1u);
        EXPECT_FALSE(gate.faceBoxes()[0].name);

        // A click on "Who is this?" under the box opens the field; Return names the face.
        const QRectF box = *gate.faceRect(gate.faceBoxes()[0]);
        EXPECT_EQ(gate.buttonHelp(box.center()), "Face of 200 px");
        const QPointF tag(box.x() + 10, box.bottom() + 12);
        QMouseEvent press(QEvent::MouseButtonPress, tag, gate.mapToGlobal(tag), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        // The press alone opens the field; no release is sent. The point was worked out for the
        // gate and goes to the canvas unchanged, which relies on both having the same origin.
        QApplication::sendEvent(gate.canvas(), &press);
        ASSERT_TRUE(gate.namingField()->isVisible());
        EXPECT_EQ(gate.namingField()->font().pixelSize(), 12);
        EXPECT_EQ(gate.namingField()->width(), 160);
        save(gate.grab().toImage(), "viewer-face-naming.png");
        // The blanks around the name are there on purpose: the stored name must come back without
        // them.
        gate.namingField()->setText("  Ada ");
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(gate.namingField(), &enter);
        // The field closes on the key itself, while the new name reaches the boxes only with the
        // refresh that follows.
        EXPECT_FALSE(gate.namingField()->isVisible());
        refresh();
        ASSERT_EQ(gate.faceBoxes().size(), 1u);
        EXPECT_EQ(gate.faceBoxes()[0].name, "Ada");
        ASSERT_TRUE(gate.faceBoxes()[0].personID);

        // Escape closes the field unwritten; "Not this person" leaves the face unnamed.
        gate.startNaming(gate.faceBoxes()[0]);
        gate.namingField()->setText("Bea");
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(gate.namingField(), &escape);
        refresh();
        EXPECT_EQ(gate.faceBoxes()[0].name, "Ada");
        // Rejecting takes the name from the face but keeps the face: there is still one box
        // afterwards. The box passed in must belong to a person, which the check of personID above
        // has made sure of.
        gate.rejectFace(gate.faceBoxes()[0]);
        refresh();
        ASSERT_EQ(gate.faceBoxes().size(), 1u);
        EXPECT_FALSE(gate.faceBoxes()[0].name);
    }
    time.runUntilIdle();
}

// Faces found while the photo stood upright, shown after a turn to the right:
// the boxes turn with the photo.
TEST(FullscreenViewerScreen, FaceBoxesFollowATurnMadeAfterTheFacesWereFound) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    const auto root = platform::testing::makeScratchFolder("fullscreen-face-turn");
    const std::string path = (root / "turned.jpg").string();
    const platform::ImageThumbnail pixels{64, 48, std::vector<std::uint8_t>(64 * 48 * 4, 120)};
    ASSERT_TRUE(testing::writeTestJPEG(pixels, path));
    SearchIndex index(root / "search.sqlite");
    index.upsertTouched({{path, root.string(), 1, 0}});
    // The faces are stored before the file is turned below, so their rectangle describes the
    // unturned photo.
    index.writePeople({{path, {{foundFace(0.1, 0.2, 0.2, 0.3)}, 1024, 1}}}, 2);
    const auto url = platform::URL::fileURL(path);
    ASSERT_TRUE(XMPOrientationService::shared().rotate(url, 1));
    std::vector<ImageFile> images{testing::imageFile(path)};
    platform::UserDefaults defaults(root / "defaults.json");
    auto selection = SelectionManager::create(defaults);
    {
        FullscreenOverlayGate gate(*selection, nullptr, std::make_shared<InstantSource>());
        gate.faceModelsAvailable = [] { return true; };
        // faceSource is not set in this test, so the boxes come by the gate's own loading, which
        // is where the turn is taken into account.
        gate.faceActionHooks.index = &index;
        present(gate, *selection, images, time);
        QKeyEvent faces(QEvent::KeyPress, Qt::Key_I, Qt::NoModifier);
        QApplication::sendEvent(&gate, &faces);
        time.runUntilIdle();
        gate.grab();
        time.runUntilIdle();
        ASSERT_EQ(gate.faceBoxes().size(), 1u);
        // A quarter turn to the right sends (x, y, w, h) to (1 - y - h, x, h, w). The stored (0.1,
        // 0.2, 0.2, 0.3) becomes (1 - 0.2 - 0.3, 0.1, 0.3, 0.2) = (0.5, 0.1, 0.3, 0.2).
        const ViewRect box = gate.faceBoxes()[0].rect;
        EXPECT_NEAR(box.x, 0.5, 1e-9);
        EXPECT_NEAR(box.y, 0.1, 1e-9);
        EXPECT_NEAR(box.width, 0.3, 1e-9);
        EXPECT_NEAR(box.height, 0.2, 1e-9);
    }
    time.runUntilIdle();
}

TEST(FullscreenViewerScreen, ThePillSummarisesTheCameraOfTheShownPhotoOnly) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    const auto root = platform::testing::makeScratchFolder("fullscreen-pill");
    const platform::ImageThumbnail pixels{64, 48, std::vector<std::uint8_t>(64 * 48 * 4, 120)};
    // The aperture is stored as a fraction, 28/10, and must be shown as f/2.8. The second file
    // gets no camera data, so its line has to be empty.
    ASSERT_TRUE(testing::writeTestJPEG(pixels, root / "camera.jpg", 1, 90,
                                       {{"Exif.Image.Make", "Canon"},
                                        {"Exif.Image.Model", "EOS R5"},
                                        {"Exif.Photo.FNumber", "28/10"}}));
    ASSERT_TRUE(testing::writeTestJPEG(pixels, root / "plain.jpg"));
    std::vector<ImageFile> images{testing::imageFile((root / "camera.jpg").string()),
                                  testing::imageFile((root / "plain.jpg").string())};
    platform::UserDefaults defaults(root / "defaults.json");
    auto selection = SelectionManager::create(defaults);
    {
        FullscreenOverlayGate gate(*selection, nullptr, std::make_shared<InstantSource>());
        present(gate, *selection, images, time);
        EXPECT_EQ(gate.cameraLine(), "Canon EOS R5 · f/2.8");
        save(gate.grab().toImage(), "viewer-pill.png");
        EXPECT_EQ(gate.buttonHelp({28, 600 - 28}), "Canon EOS R5 · f/2.8");  // the pill's help
        selection->selectImage(images[1].url);
        // Drains the loop without stepping the clock, to catch the moment right after the change
        // of image, when the old camera text must already be gone.
        time.mainLoop().drain();
        EXPECT_EQ(gate.cameraLine(), "");  // cleared before the next facts load
        settle(time);
        // Checked again after the pauses, so that neither the first photo's facts arriving late
        // nor the plain photo's own can fill the line.
        EXPECT_EQ(gate.cameraLine(), "");
    }
    time.runUntilIdle();
}

}  // namespace
}  // namespace quillmarsh
