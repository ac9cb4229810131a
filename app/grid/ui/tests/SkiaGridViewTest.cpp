#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/browser/SelectionManager.hpp"
#include "app/browser/tests/TestImageFile.hpp"
#include "app/cache/CacheDefaults.hpp"
#include "app/cache/MultiResolutionCache.hpp"
#include "app/filecommands/AutoRotateOnThumbnail.hpp"
#include "app/filecommands/BrowserUndo.hpp"
#include "app/grid/GridCellSize.hpp"
#include "app/grid/GridDragImage.hpp"
#include "app/grid/GridFolderPreviews.hpp"
#include "app/grid/GridItemBuilder.hpp"
#include "app/grid/GridLookups.hpp"
#include "app/grid/GridNotifications.hpp"
#include "app/grid/ui/GridRemotePlaceholder.hpp"
#include "app/grid/ui/SkiaGridView.hpp"
#include "app/search/SearchNotifications.hpp"
#include "app/xmp/XMPOrientationService.hpp"
#include "app/xmp/XMPRatingService.hpp"
#include "platform/AlertSound.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

using testing::imageFile;

using platform::URL;

// Commands that offer each key to `key`.
struct KeyCommands final : GridCommands {
    std::function<bool(const GridKeyPress&)> key;
    bool handleKey(const GridKeyPress& press) override { return key && key(press); }
    void setRating(int, std::vector<URL>) override {}
    void setColorLabel(std::optional<XMPColorLabel>, std::vector<URL>) override {}
};

// A window that hands what the view reports to the test's handlers.
struct TestHost final : GridViewHost {
    std::function<void(const ImageFile&, GridModifiers)> openImage_;
    std::function<void(const URL&)> openFolder_;
    std::function<void(const URL&)> altClickImage_;
    std::function<void()> space_;
    std::function<void()> goToParent_;
    std::function<std::optional<SuiteCatalogEntry>(const URL&)> suiteEntry_;
    std::function<bool(const SuiteCatalogEntry&)> openSuiteDocument_;

    void openImage(const ImageFile& image, GridModifiers modifiers) override {
        if (openImage_) openImage_(image, modifiers);
    }
    void openFolder(const URL& folder) override {
        if (openFolder_) openFolder_(folder);
    }
    void altClickImage(const URL& image) override {
        if (altClickImage_) altClickImage_(image);
    }
    void space() override {
        if (space_) space_();
    }
    void goToParent() override {
        if (goToParent_) goToParent_();
    }
    std::optional<SuiteCatalogEntry> suiteEntry(const URL& url) const override {
        return suiteEntry_ ? suiteEntry_(url) : std::nullopt;
    }
    bool openSuiteDocument(const SuiteCatalogEntry& entry) override {
        return openSuiteDocument_ && openSuiteDocument_(entry);
    }
};

class SkiaGridViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::qt::ensureTestApplication();
        platform::UserDefaults::standard().removeObject(CacheDefaults::thumbnailSize.key());
        root = platform::testing::makeScratchFolder("grid");
        selection = SelectionManager::create(defaults);
        grid = std::make_unique<SkiaGridView>(*selection, keyCommands, host);
        grid->resize(600, 400);
        // The made-up photos under /p are there; others are looked up on disk.
        GridLookups::Services lookups;
        lookups.fileExists = [](const std::string& path) {
            std::error_code error;
            return path.starts_with("/p/") ||
                   std::filesystem::exists(std::filesystem::symlink_status(path, error));
        };
        grid->setLookupServices(std::move(lookups));
    }
    void TearDown() override {
        grid.reset();
        time.runUntilIdle();
        platform::UserDefaults::standard().removeObject(CacheDefaults::thumbnailSize.key());
    }

    std::vector<BrowserItem> items(int images, bool withFolder = true) {
        std::vector<BrowserItem> list;
        if (withFolder) list.push_back(BrowserItem::folder(URL::fileURL("/p/sub", true)));
        for (int i = 0; i < images; ++i)
            list.push_back(BrowserItem::image(imageFile("/p/img" + std::to_string(i) + ".jpg")));
        return list;
    }
    GridController& controller() const { return grid->controller(); }
    std::size_t rowCount() const { return controller().items().size(); }
    std::int64_t currentRow() const {
        const auto id = controller().selectedItemID();
        return id ? controller().indexOf(*id) : -1;
    }
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(grid.get(), &event);
    }
    // Draws the grid, installs what arrived and draws it again.
    QImage paintedGrid() {
        grid->currentFrame();
        time.advanceAndRun(0.2);
        time.runUntilIdle();
        QImage image(grid->size(), QImage::Format_RGB32);
        QPainter painter(&image);
        grid->render(&painter);
        return image;
    }

    // 50-point cells; every offset the grid reports is kept in scrollReports.
    void useSmallCellsAndRecordScrolls() {
        platform::UserDefaults::standard().set(CacheDefaults::thumbnailSize.key(), 50);
        time.runUntilIdle();
        QObject::connect(grid.get(), &SkiaGridView::scrollOffsetChanged,
                         [this](double offset) { scrollReports.push_back(offset); });
    }

    platform::testing::TestTimeScope time;
    std::filesystem::path root;
    platform::UserDefaults defaults{platform::testing::makeScratchFolder("grid-defaults") /
                                    "defaults.json"};
    KeyCommands keyCommands;
    TestHost host;
    std::shared_ptr<SelectionManager> selection;
    std::unique_ptr<SkiaGridView> grid;
    std::vector<double> scrollReports;
};

TEST_F(SkiaGridViewTest, RebuildsOnlyForANewIdentity) {
    grid->setItems(items(2), 7, {{"All", 3}});
    ASSERT_EQ(rowCount(), 3u);
    EXPECT_EQ(controller().items()[0].name, "sub");
    EXPECT_EQ(controller().items()[2].name, "img1.jpg");

    grid->setItems(items(5), 7, {{"All", 6}});
    EXPECT_EQ(rowCount(), 3u);
    EXPECT_EQ(grid->sections().front().count, 6u);
    grid->setItems(items(5), 8, {});
    EXPECT_EQ(rowCount(), 6u);
}

// The same list read again (a sidecar changed on disk) shows each photo's
// newer record without a rebuild; a photo whose record is not read yet
// keeps what it shows, unless its sidecar is gone.
TEST_F(SkiaGridViewTest, TheSameListReadAgainShowsNewerSidecarRecords) {
    auto record = [](std::int64_t rating) {
        XMPMetadata metadata;
        metadata.basic = BasicXMPMetadata{};
        metadata.basic->rating = rating;
        return XMPMetadataBox::make(std::move(metadata));
    };
    std::vector<BrowserItem> first = items(4, false);
    for (int i = 0; i < 4; ++i) {
        auto& image = std::get<ImageFile>(first[i].value);
        image.xmpBox = record(i + 1);
        image.hasXMPSidecar = true;
    }
    grid->setItems(first, 4, {});
    ASSERT_EQ(controller().items()[0].rating, 1);

    std::vector<BrowserItem> again = first;
    std::get<ImageFile>(again[0].value).xmpBox = record(5);
    std::get<ImageFile>(again[2].value).xmpBox = nullptr;
    std::get<ImageFile>(again[3].value).xmpBox = nullptr;
    std::get<ImageFile>(again[3].value).hasXMPSidecar = false;
    grid->setItems(again, 4, {});
    EXPECT_EQ(controller().items()[0].rating, 5);
    EXPECT_EQ(controller().items()[1].rating, 2) << "the same record";
    EXPECT_EQ(controller().items()[2].rating, 3) << "not read yet";
    EXPECT_EQ(controller().items()[3].rating, 0) << "its sidecar is gone";
}

TEST_F(SkiaGridViewTest, ClicksSelectAndTheSelectedImageIsShown) {
    grid->setItems(items(3), 1, {});

    controller().selectIndex(2, true);
    EXPECT_EQ(selection->selectedImageURL.get(), URL::fileURL("/p/img1.jpg"));
    controller().selectIndex(0, true);
    EXPECT_EQ(selection->selectedFolderURL.get(), URL::fileURL("/p/sub", true));
    EXPECT_FALSE(selection->selectedImageURL.get());

    // Control-click order does not matter: the multi-selection is in grid order.
    controller().selectIndex(3, true);
    controller().toggleMultiSelectIndex(1);
    EXPECT_EQ(selection->multiSelectedImageURLs.get(),
              (std::vector<URL>{URL::fileURL("/p/img0.jpg"), URL::fileURL("/p/img2.jpg")}));

    selection->selectImage(URL::fileURL("/p/img1.jpg"));
    time.runUntilIdle();
    EXPECT_EQ(currentRow(), 2);
    EXPECT_EQ(controller().selectedItemIDs().size(), 1u);
    EXPECT_TRUE(selection->multiSelectedImageURLs.get().empty());
}

TEST_F(SkiaGridViewTest, KeysAndDoubleClicksReachTheHandlers) {
    grid->setItems(items(1), 1, {});
    std::vector<std::string> calls;
    host.space_ = [&] { calls.push_back("space"); };
    host.goToParent_ = [&] { calls.push_back("parent"); };
    host.openFolder_ = [&](const URL& url) { calls.push_back("folder " + url.path()); };
    host.openImage_ = [&](const ImageFile& file, GridModifiers modifiers) {
        calls.push_back("image " + file.id + (modifiers.shift ? " shift" : ""));
    };
    controller().selectIndex(1, false);
    press(Qt::Key_Space);
    press(Qt::Key_Backspace);  // not a way to the parent folder
    press(Qt::Key_Up, Qt::ControlModifier);
    press(Qt::Key_Up);  // plain arrows move the selection only
    controller().selectIndex(0, false);
    press(Qt::Key_Return);
    controller().selectIndex(1, false);
    press(Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(calls, (std::vector<std::string>{"space", "parent", "folder /p/sub",
                                               "image /p/img0.jpg shift"}));
}

TEST_F(SkiaGridViewTest, TypedKeysGoToTheCommandKeysFirst) {
    grid->setItems(items(1), 1, {});
    controller().selectIndex(1, false);
    std::vector<std::string> offered;
    int spaces = 0;
    host.space_ = [&] { ++spaces; };
    keyCommands.key = [&](const GridKeyPress& key) {
        offered.push_back(std::string(key.text) + (key.control ? " control" : "") +
                          (key.alt ? " alt" : "") + (key.keypad ? " keypad" : ""));
        return key.text == "3";
    };
    const auto type = [&](int key, const QString& text, Qt::KeyboardModifiers modifiers = {}) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(grid.get(), &event);
    };
    type(Qt::Key_3, "3");
    type(Qt::Key_3, "3", Qt::KeypadModifier);
    type(Qt::Key_3, "3", Qt::ControlModifier | Qt::AltModifier);
    type(Qt::Key_Space, " ");
    EXPECT_EQ(offered, (std::vector<std::string>{"3", "3 keypad", "3 control alt", " "}));
    EXPECT_EQ(spaces, 1);
}

TEST_F(SkiaGridViewTest, ThumbnailsArriveOffTheMainThreadAndMissingOnesShowATile) {
    const auto path = (root / "red.png").string();
    QImage red(800, 400, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(QString::fromStdString(path)));
    platform::UserDefaults::standard().set(CacheDefaults::thumbnailSize.key(), 100);
    time.runUntilIdle();
    ASSERT_EQ(grid->cellSize(), 100);

    grid->setItems({BrowserItem::image(imageFile(path))}, 1, {});
    const QImage painted = paintedGrid();
    const GridRect cell = controller().cellRect(0);
    EXPECT_EQ(
        QColor(painted.pixel(static_cast<int>(cell.centre().x), static_cast<int>(cell.centre().y))),
        QColor(Qt::red));
    const GridDrawList shown = grid->currentFrame();
    const auto pictures = shown.find(GridDrawRole::picture, 0);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_GE(std::max(pictures[0]->image->width(), pictures[0]->image->height()),
              thumbnailPixelSize(100, grid->devicePixelRatioF()));

    // A photo that is not there keeps its placeholder tile.
    grid->setItems({BrowserItem::image(imageFile((root / "missing.png").string()))}, 3, {});
    paintedGrid();
    const GridDrawList frame = grid->currentFrame();
    EXPECT_TRUE(frame.find(GridDrawRole::picture, 0).empty());
    EXPECT_EQ(frame.find(GridDrawRole::placeholder, 0).size(), 1u);
    EXPECT_TRUE(frame.find(GridDrawRole::unreadable, 0).empty());

    // One the cache knows it cannot decode (one too large to be shown as it
    // is, whose levels the cache tried to make) gets no file-type picture: its
    // tile says it can't be read.
    const auto broken = root / "broken.jpg";
    std::ofstream(broken) << std::string(300000, 'x');
    const URL brokenURL = URL::fileURL(broken.string());
    auto& cache = MultiResolutionCache::shared();
    bool answered = false;
    cache.requestLevel(brokenURL, CacheLevel::small, MultiResolutionCache::Lane::visible, 0, false,
                       [&](auto, auto) { answered = true; });
    for (int step = 0; step < 50 && !(answered && cache.isKnownUndecodable(brokenURL)); ++step) {
        platform::DispatchQueue::waitUntilIdleOrMainWork();
        time.advanceAndRun(1);
        time.runUntilIdle();
    }
    ASSERT_TRUE(cache.isKnownUndecodable(brokenURL));
    std::vector<std::string> drawn;
    setFileTypePlaceholder([&](const URL& url, int) -> std::optional<BitmapImage> {
        drawn.push_back(url.lastPathComponent());
        BitmapImage image;
        image.width = image.height = 5;
        image.pixels = std::make_shared<const std::vector<std::uint8_t>>(100, 255);
        return image;
    });
    grid->setItems({BrowserItem::image(imageFile(broken.string()))}, 4, {});
    bool unreadable = false;
    for (int step = 0; step < 20 && !unreadable; ++step) {
        paintedGrid();
        unreadable = !grid->currentFrame().find(GridDrawRole::unreadable, 0).empty();
    }
    setFileTypePlaceholder({});
    EXPECT_TRUE(unreadable);
    EXPECT_TRUE(drawn.empty());
    EXPECT_TRUE(grid->currentFrame().find(GridDrawRole::picture, 0).empty());
}

// A photo answered before the cache knew it undecodable (a small file shown
// as it is, whose levels another request tried to make afterwards) says why
// once the cache knows, as it does when the answer comes after.
TEST_F(SkiaGridViewTest, AnUnreadableTileGainsTheReasonTheCacheLearnsAfterItsAnswer) {
    platform::UserDefaults::standard().set(CacheDefaults::thumbnailSize.key(), 200);
    time.runUntilIdle();
    const auto late = root / "late.jpg";
    std::ofstream(late) << std::string(400, 'x');
    // Written long before the test clock's now: it is not still arriving.
    const timespec written[2] = {{1'748'736'000, 0}, {1'748'736'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, late.c_str(), written, 0), 0);
    const URL url = URL::fileURL(late.string());
    auto& cache = MultiResolutionCache::shared();
    ASSERT_TRUE(cache.canUseOriginalDirectly(url));
    const auto tileTexts = [&] {
        std::vector<std::string> texts;
        const GridDrawList frame = grid->currentFrame();
        for (const GridDrawOp* op : frame.find(GridDrawRole::unreadable, 0))
            if (op->shape == GridDrawOp::Shape::text) texts.push_back(op->text);
        return texts;
    };

    grid->setItems({BrowserItem::image(imageFile(late.string()))}, 5, {});
    for (int step = 0; step < 20 && tileTexts().empty(); ++step) paintedGrid();
    EXPECT_EQ(tileTexts(), (std::vector<std::string>{"!", "Can't be read"}));
    ASSERT_FALSE(cache.isKnownUndecodable(url));

    bool made = false;
    cache.requestLevels(url, {CacheLevel::medium, CacheLevel::large},
                        MultiResolutionCache::Lane::visible, 0, true,
                        [&](const MultiResolutionCache::LevelURLs&) { made = true; });
    for (int step = 0; step < 50 && !(made && cache.isKnownUndecodable(url)); ++step) {
        platform::DispatchQueue::waitUntilIdleOrMainWork();
        time.advanceAndRun(1);
        time.runUntilIdle();
    }
    ASSERT_TRUE(cache.isKnownUndecodable(url));
    const std::string reason = cache.undecodableReason(url);
    ASSERT_FALSE(reason.empty());
    for (int step = 0; step < 20 && tileTexts().size() < 3; ++step) paintedGrid();
    const auto texts = tileTexts();
    ASSERT_GT(texts.size(), 2u) << "no reason under the words";
    EXPECT_TRUE(reason.starts_with(texts[2])) << texts[2] << " | " << reason;
}

// A folder's cell shows the sidebar's composite preview once it has one, and
// the new one after the folder's cell was invalidated.
TEST_F(SkiaGridViewTest, FolderCellsShowTheSidebarsPreviewAndFollowItsChanges) {
    const URL folder = URL::fileURL("/p/sub", true);
    const auto solid = [](int width, int height, std::array<std::uint8_t, 4> rgba) {
        BitmapImage image;
        image.width = width;
        image.height = height;
        auto bytes = std::make_shared<std::vector<std::uint8_t>>();
        for (int i = 0; i < width * height; ++i)
            bytes->insert(bytes->end(), rgba.begin(), rgba.end());
        image.pixels = std::move(bytes);
        return image;
    };
    std::optional<BitmapImage> preview;
    GridFolderPreviewSource source;
    source.cached = [&](const URL& asked) -> std::optional<BitmapImage> {
        return asked == folder ? preview : std::nullopt;
    };
    GridFolderPreviewSource::install(source);
    const auto shownPicture = [&]() -> GridTextureRef {
        paintedGrid();
        const GridDrawList frame = grid->currentFrame();
        const auto pictures = frame.find(GridDrawRole::picture, 0);
        return pictures.empty() ? nullptr : pictures[0]->image;
    };

    grid->setItems(items(1), 1, {});
    EXPECT_EQ(shownPicture(), nullptr) << "no preview yet: the folder's icon, else its glyph";
    const GridDrawList bare = grid->currentFrame();
    EXPECT_EQ(bare.find(GridDrawRole::placeholder, 0).size() +
                  bare.find(GridDrawRole::folderGlyph, 0).size(),
              1u);

    struct Step {
        BitmapImage preview;
        bool invalidated;
        int shownWidth;
    };
    for (const Step& step : {Step{solid(40, 30, {255, 0, 0, 255}), true, 40},
                             Step{solid(24, 24, {0, 0, 255, 255}), false, 40},
                             Step{solid(24, 24, {0, 0, 255, 255}), true, 24}}) {
        preview = step.preview;
        if (step.invalidated) controller().store().invalidate(folder);
        const GridTextureRef shown = shownPicture();
        ASSERT_NE(shown, nullptr) << step.shownWidth;
        EXPECT_EQ(shown->width(), step.shownWidth);
    }
    GridFolderPreviewSource::install({});
}

// A document the cache cannot draw gets the file-type picture, not an
// empty cell that is asked for again and again.
TEST_F(SkiaGridViewTest, DocumentsNothingDrawsShowTheFileTypePicture) {
    const auto file = root / "drawing.svg";
    std::ofstream(file) << "not a drawing";
    std::vector<std::string> asked;
    setFileTypePlaceholder([&](const URL& url, int size) -> std::optional<BitmapImage> {
        asked.push_back(url.lastPathComponent());
        BitmapImage image;
        image.width = image.height = 5;
        image.pixels = std::make_shared<const std::vector<std::uint8_t>>(100, 255);
        (void)size;
        return image;
    });
    grid->setItems({BrowserItem::image(imageFile(file.string()))}, 1, {});
    GridTextureRef shown;
    for (int step = 0; step < 100 && !shown; ++step) {
        paintedGrid();
        const GridDrawList frame = grid->currentFrame();
        const auto pictures = frame.find(GridDrawRole::picture, 0);
        if (!pictures.empty()) shown = pictures[0]->image;
    }
    for (int step = 0; step < 20; ++step) paintedGrid();
    setFileTypePlaceholder({});
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->width(), 5);
    EXPECT_TRUE(MultiResolutionCache::shared().isKnownUndecodable(URL::fileURL(file.string())));
    // Once, and once more only when the cache learned after that answer
    // that it cannot draw it (in a process that ran other grids first it may
    // know before): never again.
    EXPECT_GE(asked.size(), 1u);
    EXPECT_LE(asked.size(), 2u);
    EXPECT_EQ(std::ranges::count(asked, "drawing.svg"), std::ssize(asked));
    EXPECT_EQ(grid->currentFrame().find(GridDrawRole::picture, 0).size(), 1u);
}

// A photo whose cached levels changed, or that was turned, is asked for again;
// the sidecar's orientation change alone is not a new picture (the turned
// levels announce themselves).
TEST_F(SkiaGridViewTest, InvalidatedAndTurnedPhotosAreDrawnAnew) {
    const auto path = (root / "blue.png").string();
    QImage blue(300, 200, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    ASSERT_TRUE(blue.save(QString::fromStdString(path)));
    grid->setItems({BrowserItem::image(imageFile(path))}, 1, {});
    paintedGrid();
    const std::string key =
        ThumbnailStore::key(URL::fileURL(path), controller().desiredPixelSize());
    ASSERT_TRUE(controller().store().entry(key) && controller().store().entry(key)->image);
    const URL url = URL::fileURL(path);
    auto& center = platform::NotificationCenter::defaultCenter();
    center.post(XMPOrientationChanged{url, 6, 1});
    time.runUntilIdle();
    EXPECT_FALSE(controller().store().entry(key)->stale);
    const std::pair<std::string_view, std::function<void()>> posts[] = {
        {CacheInvalidated::name, [&] { center.post(CacheInvalidated{url}); }},
        {ImageRotationChanged::name, [&] { center.post(ImageRotationChanged{url}); }},
    };
    for (const auto& [name, post] : posts) {
        post();
        time.runUntilIdle();
        EXPECT_TRUE(controller().store().entry(key)->stale) << name;  // drawn, asked for again
        paintedGrid();
        EXPECT_FALSE(controller().store().entry(key)->stale) << name;
    }
}

// Ratings and labels written elsewhere reach their cell; a reset rebuilds the
// cells at the next list even when it is the same one.
TEST_F(SkiaGridViewTest, FollowsRatingLabelResetAndTurnNotifications) {
    grid->setItems(items(2, false), 1, {});
    time.runUntilIdle();
    const URL url = URL::fileURL("/p/img0.jpg");
    const auto& cell = [&] { return controller().items()[0]; };
    auto& center = platform::NotificationCenter::defaultCenter();
    struct Case {
        std::string_view name;
        std::variant<XMPRatingChanged, XMPLabelChanged> change;
        std::int64_t rating;
        std::optional<GridColor> label;
    };
    const Case cases[] = {
        {"rating", XMPRatingChanged{.imageURL = url, .rating = 3}, 3, {}},
        {"Violet", XMPLabelChanged{.imageURL = url, .label = "Violet"}, 3,
         gridLabelColor(XMPColorLabel::purple)},
        {"pink", XMPLabelChanged{.imageURL = url, .label = "pink"}, 3, {}},
    };
    for (const Case& c : cases) {
        std::visit([&](const auto& change) { center.post(change); }, c.change);
        time.runUntilIdle();
        EXPECT_EQ(cell().rating, c.rating) << c.name;
        EXPECT_EQ(cell().labelColor, c.label) << c.name;
    }

    center.post(XMPMetadataReset{});
    grid->setItems(items(2, false), 1, {});
    EXPECT_EQ(cell().rating, 3) << "a reset without an image changes nothing";
    center.post(XMPMetadataReset{url});
    time.runUntilIdle();
    grid->setItems(items(2, false), 1, {});
    EXPECT_EQ(cell().rating, 0) << "the same list is built anew after a reset";

    center.post(ImageRotationRequested{.imageURL = url, .quarterTurns = 1});
    time.runUntilIdle();
    EXPECT_TRUE(controller().store().hasPendingRotation(url.path()));
}

TEST_F(SkiaGridViewTest, CellSizeFollowsTheDefaultsWithinItsRange) {
    EXPECT_EQ(grid->cellSize(), 280);
    grid->setItems(items(1), 1, {});
    for (const auto& [stored, expected] :
         {std::pair{120.0, 120.0}, {5000.0, 1024.0}, {1.0, 50.0}}) {
        platform::UserDefaults::standard().set(CacheDefaults::thumbnailSize.key(), stored);
        time.runUntilIdle();
        EXPECT_EQ(grid->cellSize(), expected);
        EXPECT_EQ(controller().cellRect(0).width, expected);
    }
    // A running zoom keeps its course and stores where it ends.
    controller().animateZoomToSize(400);
    platform::UserDefaults::standard().set(CacheDefaults::thumbnailSize.key(), 150.0);
    time.runUntilIdle();
    EXPECT_TRUE(controller().isZoomAnimating());
    EXPECT_NE(grid->cellSize(), 150);
    time.advanceAndRun(0.35);
    EXPECT_EQ(grid->cellSize(), 400);
    EXPECT_EQ(platform::UserDefaults::standard().doubleForKey(CacheDefaults::thumbnailSize.key()),
              400);
}

// The grid's own scrolling reaches the binding once per turn of the main
// queue, with the last offset; a list that leaves nothing selected selects
// its first item on the next turn.
TEST_F(SkiaGridViewTest, ScrollsAreCoalescedAndTheFirstItemIsSelected) {
    useSmallCellsAndRecordScrolls();
    std::vector<double>& reported = scrollReports;
    grid->setItems(items(400, false), 1, {});
    grid->currentFrame();
    EXPECT_FALSE(selection->selectedImageURL.get());
    time.runUntilIdle();
    EXPECT_EQ(selection->selectedImageURL.get(), URL::fileURL("/p/img0.jpg"));
    controller().wheel(-30, true, {}, {10, 10});
    controller().wheel(-30, true, {}, {10, 10});
    EXPECT_TRUE(reported.empty());
    time.runUntilIdle();
    EXPECT_EQ(reported, std::vector<double>{60});
}

// A refresh that hands the grid the binding's old offset before the grid's
// own offset has reached it leaves the grid where it scrolled to.
TEST_F(SkiaGridViewTest, APendingOffsetIsNotPulledBackByTheOldBinding) {
    platform::UserDefaults::standard().set(CacheDefaults::thumbnailSize.key(), 50);
    time.runUntilIdle();
    double binding = 0;
    QObject::connect(grid.get(), &SkiaGridView::scrollOffsetChanged, [&](double offset) {
        binding = offset;
        grid->setScrollOffset(binding);
    });
    grid->setItems(items(400, false), 1, {});
    grid->currentFrame();
    time.runUntilIdle();  // the first item is selected
    controller().wheel(-40, true, {}, {10, 10});
    ASSERT_EQ(grid->scrollOffset(), 40);
    grid->setScrollOffset(binding);
    EXPECT_EQ(grid->scrollOffset(), 40);
    time.runUntilIdle();
    EXPECT_EQ(binding, 40);
    grid->setScrollOffset(binding);
    EXPECT_EQ(grid->scrollOffset(), 40);
    grid->setScrollOffset(0);  // the binding moved elsewhere
    EXPECT_EQ(grid->scrollOffset(), 0);
}

// A remote placeholder whose file has not arrived cannot be opened or
// previewed: the alert sound answers; once the file is there it opens.
TEST_F(SkiaGridViewTest, AMissingPlaceholderBeepsInsteadOfOpening) {
    const auto path = (root / "remote.jpg").string();
    grid->setItems({BrowserItem::image(imageFile(path, true))}, 1, {});
    int beeps = 0, opened = 0, spaces = 0;
    platform::setAlertSoundPlayer([&] { ++beeps; });
    host.openImage_ = [&](const ImageFile&, GridModifiers) { ++opened; };
    host.space_ = [&] { ++spaces; };
    MGSkiaGridViewDelegate& delegate = *controller().delegate();
    const MGGridItem item = controller().items()[0];
    delegate.openItem(item, {});
    delegate.didPressSpace(item);
    EXPECT_EQ(std::tuple(beeps, opened, spaces), std::tuple(2, 0, 0));
    std::ofstream(path) << "x";
    delegate.openItem(item, {});
    delegate.didPressSpace(item);
    EXPECT_EQ(std::tuple(beeps, opened, spaces), std::tuple(2, 1, 1));
    platform::setAlertSoundPlayer({});
}

// The grid shows the selection manager's image, else its folder, else
// nothing; a folder waiting for its cell holds the first-item fallback back.
TEST_F(SkiaGridViewTest, SelectionFollowsTheSelectionManager) {
    const URL later = URL::fileURL("/p/later", true);
    grid->setFolderToSelect(later);
    grid->setItems(items(2), 1, {});
    time.runUntilIdle();
    EXPECT_EQ(currentRow(), -1);
    EXPECT_FALSE(selection->selectedFolderURL.get());

    std::vector<BrowserItem> list = items(2);
    list.push_back(BrowserItem::folder(later));
    grid->setItems(list, 2, {});
    time.runUntilIdle();
    EXPECT_EQ(currentRow(), 3);
    EXPECT_EQ(selection->selectedFolderURL.get(), later);

    selection->clearSelection();
    time.runUntilIdle();
    EXPECT_EQ(currentRow(), -1);
    selection->selectFolder(URL::fileURL("/p/sub", true));
    time.runUntilIdle();
    EXPECT_EQ(currentRow(), 0);
    selection->selectImage(URL::fileURL("/p/img1.jpg"));
    time.runUntilIdle();
    EXPECT_EQ(currentRow(), 2);
}

// A sibling application's documents show their catalogued names, open in
// their own application (a beep when it cannot), and only those with a
// thumbnail can be previewed.
TEST_F(SkiaGridViewTest, SiblingDocumentsOpenInTheirApplication) {
    SuiteCatalogEntry poster, notes;
    poster.name = "Poster.pdf";
    poster.thumbnailURL = URL::fileURL("/thumbs/poster.heic");
    notes.name = "Notes.txt";
    host.suiteEntry_ = [&](const URL& url) -> std::optional<SuiteCatalogEntry> {
        if (url.path() == "/thumbs/poster.heic") return poster;
        if (url.path() == "/suite/notes") return notes;
        return std::nullopt;
    };
    grid->setItems({BrowserItem::image(imageFile("/thumbs/poster.heic")),
                    BrowserItem::image(imageFile("/suite/notes")),
                    BrowserItem::image(imageFile("/p/photo.jpg"))},
                   1, {});
    ASSERT_EQ(rowCount(), 3u);
    EXPECT_EQ(controller().items()[0].name, "Poster.pdf");
    EXPECT_EQ(controller().items()[0].fileType, "PDF");
    EXPECT_TRUE(controller().items()[1].isReadOnly);
    EXPECT_FALSE(controller().items()[2].isReadOnly);

    int beeps = 0, viewed = 0, spaces = 0;
    bool opens = true;
    std::vector<std::string> opened;
    platform::setAlertSoundPlayer([&] { ++beeps; });
    host.openImage_ = [&](const ImageFile&, GridModifiers) { ++viewed; };
    host.openSuiteDocument_ = [&](const SuiteCatalogEntry& entry) {
        opened.push_back(entry.name);
        return opens;
    };
    host.space_ = [&] { ++spaces; };
    MGSkiaGridViewDelegate& delegate = *controller().delegate();
    delegate.openItem(controller().items()[0], {});
    opens = false;
    delegate.openItem(controller().items()[1], {});
    EXPECT_EQ(opened, (std::vector<std::string>{"Poster.pdf", "Notes.txt"}));
    EXPECT_EQ(std::tuple(beeps, viewed), std::tuple(1, 0));
    delegate.didPressSpace(controller().items()[0]);
    delegate.didPressSpace(controller().items()[1]);
    EXPECT_EQ(std::tuple(beeps, spaces), std::tuple(2, 1));
    EXPECT_TRUE(grid->isSuiteDocumentWithoutThumbnail(controller().items()[1]));
    EXPECT_FALSE(grid->isSuiteDocumentWithoutThumbnail(controller().items()[2]));
    delegate.openItem(controller().items()[2], {});
    EXPECT_EQ(viewed, 1);
    platform::setAlertSoundPlayer({});
}

// Alt-click hands an image to the external editor; folders and read-only
// images are left alone.
TEST_F(SkiaGridViewTest, AltClickHandsOnOnlyWritableImages) {
    grid->setItems(items(1), 1, {});
    std::vector<std::string> opened;
    host.altClickImage_ = [&](const URL& image) { opened.push_back(image.lastPathComponent()); };
    std::vector<URL> folders;
    host.openFolder_ = [&](const URL& url) { folders.push_back(url); };
    MGSkiaGridViewDelegate& delegate = *controller().delegate();
    MGGridItem readOnly = controller().items()[1];
    readOnly.isReadOnly = true;
    delegate.altClickItem(controller().items()[0]);
    delegate.altClickItem(readOnly);
    delegate.altClickItem(controller().items()[1]);
    EXPECT_EQ(opened, std::vector<std::string>{"img0.jpg"});
    EXPECT_TRUE(folders.empty());
}

// A new list takes the binding's offset even while the grid's own offset of
// the list before is still on its way to the binding.
TEST_F(SkiaGridViewTest, ANewListTakesTheBindingsOffset) {
    platform::UserDefaults::standard().set(CacheDefaults::thumbnailSize.key(), 50);
    time.runUntilIdle();
    grid->setItems(items(400, false), 1, {});
    grid->currentFrame();
    time.runUntilIdle();
    controller().wheel(-40, true, {}, {10, 10});  // on its way to the binding
    ASSERT_EQ(grid->scrollOffset(), 40);
    grid->setItems(items(300, false), 2, {});
    grid->setScrollOffset(120);  // the new list's offset
    EXPECT_EQ(grid->scrollOffset(), 120);
}

// A shorter list that pulls the offset up tells the window where it is now.
TEST_F(SkiaGridViewTest, AShorterListTellsTheWindowItsOffset) {
    useSmallCellsAndRecordScrolls();
    std::vector<double>& reported = scrollReports;
    grid->setItems(items(400, false), 1, {});
    grid->currentFrame();
    time.runUntilIdle();
    grid->setScrollOffset(1000);
    ASSERT_EQ(grid->scrollOffset(), 1000);
    reported.clear();
    grid->setItems(items(100, false), 2, {});
    const double clamped = grid->scrollOffset();
    ASSERT_LT(clamped, 1000);
    grid->setScrollOffset(1000);  // the window's offset before it heard
    EXPECT_EQ(grid->scrollOffset(), clamped);
    time.runUntilIdle();
    EXPECT_EQ(reported, std::vector<double>{clamped});
}

TEST_F(SkiaGridViewTest, ScrollOffsetIsTwoWayWithoutEcho) {
    useSmallCellsAndRecordScrolls();
    std::vector<double>& reported = scrollReports;
    // Before the list is there, an offset is held within the content, and
    // the window hears where the grid is.
    grid->setScrollOffset(120);
    const double held = controller().layout().maxScroll();
    ASSERT_LT(held, 120);
    EXPECT_EQ(grid->scrollOffset(), held);
    time.runUntilIdle();
    EXPECT_EQ(reported, std::vector<double>{held});
    reported.clear();
    grid->setItems(items(400, false), 1, {});
    grid->show();
    QApplication::processEvents();
    ASSERT_GT(grid->scrollBar()->maximum(), 200);
    grid->setScrollOffset(200);
    EXPECT_EQ(grid->scrollOffset(), 200);
    EXPECT_TRUE(reported.empty());

    grid->scrollBar()->setValue(150);
    EXPECT_EQ(reported, std::vector<double>{150});

    // A selected image is scrolled to unless that is suppressed.
    grid->setAutoScrollSuppressed(true);
    selection->selectImage(URL::fileURL("/p/img399.jpg"));
    time.runUntilIdle();
    EXPECT_EQ(grid->scrollOffset(), 150);
    grid->setAutoScrollSuppressed(false);
    selection->selectImage(URL::fileURL("/p/img398.jpg"));
    time.runUntilIdle();
    EXPECT_GT(grid->scrollOffset(), 200);
    EXPECT_EQ(reported.back(), grid->scrollOffset());
}

// An overlay bar drawn by another layer replaces the plain one over the
// right edge: it follows every scroll and its drags scroll the grid.
TEST_F(SkiaGridViewTest, AnOverlayScrollbarFollowsTheGridAndScrollsIt) {
    platform::UserDefaults::standard().set(CacheDefaults::thumbnailSize.key(), 50);
    time.runUntilIdle();
    grid->resize(400, 300);
    grid->setItems(items(400, false), 1, {});
    auto* bar = new QWidget();
    std::array<double, 3> shown{};
    grid->setOverlayScrollbar(bar, [&](double content, double visible, double offset) {
        shown = {content, visible, offset};
    });
    std::vector<double> reported;
    QObject::connect(grid.get(), &SkiaGridView::scrollOffsetChanged,
                     [&](double offset) { reported.push_back(offset); });
    grid->show();
    QApplication::processEvents();
    EXPECT_EQ(bar->parentWidget(), grid.get());
    EXPECT_EQ(bar->geometry(), QRect(grid->width() - 12, 0, 12, grid->height()));
    EXPECT_FALSE(grid->scrollBar()->isVisible());
    EXPECT_EQ(shown[1], grid->height());
    EXPECT_GT(shown[0], 2000);
    grid->setScrollOffset(200);
    EXPECT_EQ(shown[2], 200);
    grid->scrollByUser(640);
    EXPECT_EQ(grid->scrollOffset(), 640);
    EXPECT_EQ(shown[2], 640);
    EXPECT_EQ(reported, std::vector<double>{640});
}

// A wheel notch scrolls by the desktop's lines per notch, 10 points a line; a
// device that reports pixels scrolls by them.
TEST_F(SkiaGridViewTest, TheWheelScrollsByTheDesktopsStep) {
    platform::UserDefaults::standard().set(CacheDefaults::thumbnailSize.key(), 50);
    time.runUntilIdle();
    grid->setItems(items(400, false), 1, {});
    grid->show();
    QApplication::processEvents();
    const int lines = QApplication::wheelScrollLines();
    struct Case {
        int linesPerNotch;
        QPoint pixels, angle;
        double moved;  // points the offset goes down by
    };
    for (const Case& c : {Case{3, {}, {0, 120}, 30}, Case{5, {}, {0, -240}, -100},
                          Case{3, {0, 45}, {0, 120}, 45}}) {
        QApplication::setWheelScrollLines(c.linesPerNotch);
        controller().setScrollOffset(300);
        QWheelEvent wheel(QPointF(20, 20), grid->mapToGlobal(QPointF(20, 20)), c.pixels, c.angle,
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(grid.get(), &wheel);
        EXPECT_DOUBLE_EQ(grid->scrollOffset(), 300 - c.moved) << c.linesPerNotch;
    }
    QApplication::setWheelScrollLines(lines);
}

// Installed as the shared cache for a test: records each request, where it
// was made, and answers it with nothing.
struct RecordingCache : MultiResolutionCache {
    using MultiResolutionCache::MultiResolutionCache;
    void requestLevel(const URL& url, Resolution, Lane, int, bool,
                      LevelCompletion completion) override {
        {
            std::lock_guard guard(lock);
            asked.push_back(url.lastPathComponent());
            (platform::DispatchQueue::isMainThread() ? onMain : offMain) += 1;
        }
        completion(std::nullopt, std::nullopt);
    }
    std::mutex lock;
    std::vector<std::string> asked;
    int onMain = 0, offMain = 0;

    static std::shared_ptr<RecordingCache> install(const std::filesystem::path& root) {
        MultiResolutionCache::Collaborators collaborators;
        collaborators.cacheDirectory = root / "cache";
        auto recording = std::make_shared<RecordingCache>(collaborators);
        recording->previous = MultiResolutionCache::sharedPointer();
        platform::SharedInstance<MultiResolutionCache>::replace(recording);
        return recording;
    }
    void uninstall() { platform::SharedInstance<MultiResolutionCache>::replace(previous); }
    std::shared_ptr<MultiResolutionCache> previous;
};

// The cache is asked for a cell's picture off the main thread: its look-ups
// and the decoding of a stored level never hold up a frame.
TEST_F(SkiaGridViewTest, PicturesAreAskedForOffTheMainThread) {
    auto recording = RecordingCache::install(root);
    grid->setItems(items(2, false), 1, {});  // both in view
    grid->currentFrame();
    time.runUntilIdle();
    recording->uninstall();
    EXPECT_EQ(recording->onMain, 0);
    EXPECT_EQ(recording->offMain, 2);
}

// A jump from the top to the middle before the requests of the top's cells
// had their turn: every request made reaches the cache, the top's as well as
// the middle's.
TEST_F(SkiaGridViewTest, CellsScrolledPastBeforeTheirTurnAreStillAskedFor) {
    platform::UserDefaults::standard().set(CacheDefaults::thumbnailSize.key(), 50);
    time.runUntilIdle();
    auto recording = RecordingCache::install(root);
    const platform::DispatchQueue held("grid-requests-held");
    platform::Semaphore release;
    grid->setRequestQueue(held);
    held.async([&] { release.wait(); });
    grid->setItems(items(4000, false), 1, {});
    grid->currentFrame();
    controller().setScrollOffset(controller().layout().maxScroll() / 2);
    grid->currentFrame();
    const auto [first, last] = controller().layout().visibleRange();
    release.signal();
    time.runUntilIdle();
    const auto asked = [&](std::int64_t index) {
        std::lock_guard guard(recording->lock);
        return std::ranges::count(recording->asked,
                                  controller().items()[index].url.lastPathComponent()) > 0;
    };
    EXPECT_TRUE(asked(0));
    EXPECT_TRUE(asked((first + last) / 2));
    recording->uninstall();
}

TEST_F(SkiaGridViewTest, CommandsSelectAllImagesRestoreFocusAndSelectTheFolder) {
    grid->setItems(items(3), 1, {});
    platform::NotificationCenter::defaultCenter().post(SelectAllImages{});
    time.runUntilIdle();
    EXPECT_EQ(selection->multiSelectedImageURLs.get(),
              (std::vector<URL>{URL::fileURL("/p/img0.jpg"), URL::fileURL("/p/img1.jpg"),
                                URL::fileURL("/p/img2.jpg")}));
    EXPECT_EQ(selection->selectedImageURL.get(), URL::fileURL("/p/img0.jpg"));

    grid->setFolderToSelect(URL::fileURL("/p/sub", true));
    EXPECT_EQ(currentRow(), 0);  // at once
    EXPECT_NE(selection->selectedFolderURL.get(), URL::fileURL("/p/sub", true));
    time.runUntilIdle();  // the selection manager on the next turn
    EXPECT_EQ(selection->selectedFolderURL.get(), URL::fileURL("/p/sub", true));

    grid->show();
    grid->activateWindow();
    grid->clearFocus();
    platform::NotificationCenter::defaultCenter().post(RestoreGridFocus{});
    time.advanceAndRun(0.05);
    EXPECT_FALSE(grid->hasFocus());
    time.advanceAndRun(0.05);
    QApplication::processEvents();
    EXPECT_TRUE(grid->hasFocus());
}

// A window that becomes the active one gives the grid the keyboard, unless a
// text is being edited in it (or the sidebar's key view has it).
TEST_F(SkiaGridViewTest, TheActivatedWindowGivesTheGridTheKeyboardUnlessATextIsEdited) {
    QWidget window;
    auto* field = new QLineEdit(&window);
    auto* button = new QPushButton("OK", &window);
    auto* other = new QWidget;
    grid->setParent(&window);
    grid->setItems(items(2), 1, {});
    window.show();
    other->show();
    QApplication::processEvents();
    const auto activate = [](QWidget& shown) {
        shown.activateWindow();
        QApplication::processEvents();
    };
    struct Case {
        QWidget* focused;  // null: none
        bool gridTakesIt;
    };
    for (const Case& c : {Case{field, false}, {button, true}, {nullptr, true}}) {
        SCOPED_TRACE(c.focused ? c.focused->metaObject()->className() : "none");
        activate(window);
        if (c.focused)
            c.focused->setFocus(Qt::OtherFocusReason);
        else if (QWidget* focus = window.focusWidget())
            focus->clearFocus();
        activate(*other);
        ASSERT_FALSE(grid->hasFocus());
        activate(window);
        EXPECT_EQ(grid->hasFocus(), c.gridTakesIt);
        if (!c.gridTakesIt) {
            EXPECT_TRUE(c.focused->hasFocus());
        }
    }
    grid->setParent(nullptr);
    delete other;
}

// The grid in the accessibility tree: a list of its visible cells, which
// select when pressed and open when confirmed.
TEST_F(SkiaGridViewTest, AccessibleCellsSelectAndOpen) {
    grid->setItems(items(3), 1, {});
    controller().setThumbnailSize(100);
    grid->currentFrame();  // lays the hidden widget out
    std::vector<std::string> opened;
    host.openImage_ = [&](const ImageFile& image, GridModifiers modifiers) {
        EXPECT_EQ(modifiers, GridModifiers{});
        opened.push_back(image.url.lastPathComponent());
    };
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(grid.get());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->text(QAccessible::Name), "Thumbnails");
    ASSERT_EQ(list->childCount(), 4);
    QAccessibleInterface* folder = list->child(0);
    QAccessibleInterface* photo = list->child(2);
    ASSERT_TRUE(folder && photo);
    EXPECT_EQ(folder->role(), QAccessible::Grouping);
    EXPECT_EQ(folder->text(QAccessible::Name), "Folder sub");
    EXPECT_EQ(photo->role(), QAccessible::Graphic);
    EXPECT_EQ(photo->text(QAccessible::Name), "img1.jpg");
    EXPECT_EQ(photo->text(QAccessible::Value), "JPG");
    EXPECT_EQ(list->child(2), photo);  // the same interface while the cell is in view
    EXPECT_EQ(list->indexOfChild(photo), 2);

    auto* actions = photo->actionInterface();
    ASSERT_NE(actions, nullptr);
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(selection->selectedImageURL.get(), URL::fileURL("/p/img1.jpg"));
    EXPECT_TRUE(photo->state().selected);
    EXPECT_EQ(list->focusChild(), photo);
    list->child(3)->actionInterface()->doAction("Open");
    EXPECT_EQ(opened, std::vector<std::string>{"img2.jpg"});
    EXPECT_FALSE(photo->state().selected);
}

}  // namespace
}  // namespace quillmarsh
