// The views in the grid's place while a suite application's documents or a
// Zelko collection are open: each empty state's symbol, and the document bar
// with its symbol, details and tooltip.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <filesystem>
#include <memory>

#include "app/browser/SelectionManager.hpp"
#include "app/folders/SuiteDocumentGrid.hpp"
#include "app/siblings/SuiteApp.hpp"
#include "app/siblings/SuiteAppsCatalog.hpp"
#include "app/sidebarsections/ui/SuiteAppViews.hpp"
#include "app/sidebarsections/ui/ZelkoCollectionViews.hpp"
#include "app/xmp/XMPWriteGuard.hpp"
#include "platform/L10n.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;

// The symbols a view shows, by name, each drawn.
std::vector<QString> symbolsShown(const QWidget& view) {
    std::vector<QString> names;
    // The search by object name goes through the whole tree under the view. isVisibleTo asks
    // whether the label would show if the view did, so views that are never shown can be checked
    // too.
    for (const auto* label : view.findChildren<QLabel*>("symbol"))
        if (label->isVisibleTo(&view) && !label->pixmap().isNull())
            names.push_back(label->property("symbol").toString());
    return names;
}

// Source and documents in one object, holding a single entry, so a test decides exactly what the
// grid can look up.
class OneDocumentCatalog final : public SuiteCatalogSource, public BrowserSuiteDocuments {
public:
    explicit OneDocumentCatalog(SuiteCatalogEntry entry) : entry_(std::move(entry)) {}
    bool isRunning() const override { return true; }
    std::shared_ptr<BrowserSuiteDocuments> catalog() const override {
        // Built from an empty owner, this pointer is non-null but owns nothing and never deletes
        // the object, which sits on the test's stack. The catalogue must therefore outlive whoever
        // keeps the pointer. The cast is needed because this method is const and the returned type
        // is not.
        return std::shared_ptr<BrowserSuiteDocuments>(std::shared_ptr<void>(),
                                                      const_cast<OneDocumentCatalog*>(this));
    }
    // The callback is dropped, so no revision is ever announced; the entry has to be in place
    // before the grid asks.
    platform::Subscription onRevision(std::function<void()>) override { return {}; }
    SuiteCatalogEntries entries(std::string_view appKey) const override {
        // Another application's key gets an empty list, not a null pointer.
        return std::make_shared<const std::vector<SuiteCatalogEntry>>(
            appKey == entry_.appKey ? std::vector{entry_} : std::vector<SuiteCatalogEntry>{});
    }

private:
    SuiteCatalogEntry entry_;
};

TEST(SuiteAppViewsTest, EmptyStatesShowTheirSymbols) {
    // Qt needs its application object before the first widget is built, so this comes first.
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    EXPECT_EQ(symbolsShown(ZelkoCollectionEmptyState(ZelkoCollectionListing{})),
              std::vector<QString>{"rectangle.stack"});
    EXPECT_EQ(symbolsShown(SuiteAppEmptyState("zelko")), std::vector<QString>{"camera.aperture"});
    EXPECT_EQ(symbolsShown(SuiteAppEmptyState("tamberly")), std::vector<QString>{"doc.richtext"});
    // A key that names no application falls back to the plain document symbol instead of showing
    // none.
    EXPECT_EQ(symbolsShown(SuiteAppEmptyState("no-such-application")), std::vector<QString>{"doc"});
    const auto shots = fs::path(QM_BINARY_DIR) / "screenshots";
    fs::create_directories(shots);
    ZelkoCollectionListing missing;
    // A total with nothing else set is the state that also carries a hint, so the picture includes
    // that line.
    missing.total = 40;
    ZelkoCollectionEmptyState collection(missing);
    SuiteAppEmptyState suite("zelko");
    // The first pair spells out its type, and the second brace takes its type from it.
    for (auto [view, name] :
         {std::pair<QWidget*, const char*>{&collection, "zelko-collection-empty.png"},
          {&suite, "suite-app-empty.png"}}) {
        // Neither view is ever shown or laid out by a parent, so the size is set by hand before
        // grab renders it.
        view->resize(480, 360);
        EXPECT_TRUE(view->grab().save(QString::fromStdString((shots / name).string())));
    }
    time.runUntilIdle();
}

// The hint under an empty state's title: its text, a step smaller than the
// title and fainter than the secondary colour; none is "".
QString hintShown(const QWidget& view) {
    const auto* hint = view.findChild<QLabel*>("hint");
    // A null QString compares equal to "", which lets callers expect "" for a view without a hint.
    if (!hint) return {};
    const QColor secondary = hint->palette().color(QPalette::PlaceholderText);
    // Qt gives -1 as the point size of a font set in pixels, so this comparison only means
    // something while both fonts are sized in points.
    EXPECT_LT(hint->font().pointSizeF(), view.font().pointSizeF()) << hint->text().toStdString();
    // With a secondary alpha of 0.5, for example, the hint must lie between 0.39 and 0.41.
    EXPECT_NEAR(hint->palette().color(QPalette::WindowText).alphaF(), secondary.alphaF() * 0.8,
                0.01);
    return hint->text();
}

TEST(SuiteAppViewsTest, EmptyStatesPutTheirHintInAFainterCallout) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    ZelkoCollectionListing none;
    none.total = 40;
    EXPECT_EQ(hintShown(ZelkoCollectionEmptyState(none)),
              "Previews appear here as they arrive from the cloud");
    EXPECT_EQ(hintShown(ZelkoCollectionEmptyState(ZelkoCollectionListing{})), "");
    EXPECT_EQ(hintShown(SuiteAppEmptyState("zelko")),
              "Put photos online from Zelko to see them here");
    EXPECT_EQ(hintShown(SuiteAppEmptyState("no-such-application")), "");
    time.runUntilIdle();
}

// The toolbar count is the catalogue's node for the application: its count,
// or nothing once the application is no longer catalogued.
TEST(SuiteAppViewsTest, TheToolbarCountReadsTheApplicationsNode) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    SuiteAppsCatalog catalog;
    catalog.nodes.set({{*SuiteApp::forKey("orvel"), 7, 1'000}});
    // The count is declared after the catalogue it reads, so it is destroyed first.
    SuiteNodeToolbarCount count("orvel", catalog);
    EXPECT_EQ(count.text(), "7 documents");
    EXPECT_FALSE(count.isHidden());
    catalog.nodes.set({{*SuiteApp::forKey("orvel"), 8, 1'000}});
    // The first text was there on construction, but a later change reaches the label only once the
    // loop has run.
    time.runUntilIdle();
    EXPECT_EQ(count.text(), "8 documents");
    // Setting the nodes replaces the whole list, so "orvel" is gone, and the 3 belonging to
    // "zelko" must not appear in its place.
    catalog.nodes.set({{*SuiteApp::forKey("zelko"), 3, 0}});
    time.runUntilIdle();
    EXPECT_TRUE(count.text().isEmpty());
    EXPECT_TRUE(count.isHidden());
}

// Looking the application up makes sure the shared catalogue, which watches
// the sibling applications' launches, exists; a key naming none asks nothing.
TEST(SuiteAppViewsTest, TheBannersLookupMakesTheSharedCatalogue) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    // Start without a shared catalogue, or one left by an earlier test would decide the checks
    // below.
    platform::SharedInstance<SuiteAppsCatalog>::replace(nullptr);
    // The unknown key has to go first: once the "orvel" banner has made the catalogue, its absence
    // can no longer be checked.
    SuiteAppAvailabilityBanner unknown("no-such-application");
    unknown.refresh();
    EXPECT_EQ(platform::SharedInstance<SuiteAppsCatalog>::existing(), nullptr);
    SuiteAppAvailabilityBanner banner("orvel");
    banner.refresh();
    EXPECT_NE(platform::SharedInstance<SuiteAppsCatalog>::existing(), nullptr);
    EXPECT_FALSE(banner.text().isEmpty()) << "not installed here";
    platform::SharedInstance<SuiteAppsCatalog>::replace(nullptr);
    time.runUntilIdle();
}

TEST(SuiteAppViewsTest, TheDocumentBarShowsTheSelectedDocument) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    SuiteCatalogEntry entry;
    entry.id = platform::UUID::random();
    entry.appKey = "penwhistle";
    entry.name =
        "Poster final for the spring exhibition of the harbour museum and the old town hall.penw";
    entry.relativePath = "Posters/2026/Poster final.penw";
    // Sizes are shown in decimal units: 2,500,000 bytes reads "2.5 MB".
    entry.byteSize = 2'500'000;
    entry.modifiedAt = platform::Date::fromUnixTime(1'767'614'700);
    entry.deviceName = "Studio";
    OneDocumentCatalog catalog(entry);
    SuiteDocumentGrid::installShared(catalog);
    (void)SuiteDocumentGrid::shared().listing("penwhistle");
    auto selection = SelectionManager::create();
    {
        // The inner block ends the bar's life before the shared grid is dropped and the selection
        // goes.
        SuiteDocumentInfoBar bar(*selection);
        bar.resize(900, SuiteDocumentInfoBar::barHeight);
        bar.show();
        EXPECT_TRUE(bar.text().isEmpty());
        EXPECT_TRUE(bar.toolTip().isEmpty());
        EXPECT_TRUE(symbolsShown(bar).empty());

        selection->selectedImageURL.set(SuiteDocumentGrid::gridURL(entry));
        // Two queues are drained: first the test main loop's work, then Qt's own events.
        time.runUntilIdle();
        QCoreApplication::processEvents();
        // Formatting the date with the same function keeps the expected text right in any locale
        // or time zone.
        const QString when =
            QString::fromStdString(platform::L10n::abbreviatedDateTime(entry.modifiedAt));
        EXPECT_EQ(bar.text(),
                  "Poster final for the spring exhibition of the harbour museum and the old town "
                  "hall.penw · Studio · " +
                      when + " · 2.5 MB");
        // The path's file name is shorter than the entry's name, so this shows that the tooltip
        // reads the path and the bar text the name.
        EXPECT_EQ(bar.toolTip(), "Posters/2026/Poster final.penw");
        EXPECT_EQ(symbolsShown(bar), std::vector<QString>{"doc"});
        // A narrow bar cuts the name in the middle; a wide one shows it whole.
        bar.resize(300, SuiteDocumentInfoBar::barHeight);
        const QString narrow = bar.text();
        EXPECT_TRUE(narrow.startsWith("Pos")) << narrow.toStdString();
        // Cutting in the middle keeps the extension and the device name readable after the
        // ellipsis, U+2026.
        EXPECT_TRUE(narrow.contains(QChar(0x2026)) && narrow.contains(".penw · Studio"))
            << narrow.toStdString();
        bar.resize(900, SuiteDocumentInfoBar::barHeight);
        const auto shots = fs::path(QM_BINARY_DIR) / "screenshots";
        fs::create_directories(shots);
        EXPECT_TRUE(
            bar.grab().save(QString::fromStdString((shots / "suite-document-bar.png").string())));

        selection->selectedImageURL.set(std::nullopt);
        time.runUntilIdle();
        EXPECT_TRUE(bar.text().isEmpty());
        EXPECT_TRUE(bar.toolTip().isEmpty());
    }
    // The shared grid goes while the local catalogue still exists, since the grid was installed on
    // an object it does not own.
    platform::SharedInstance<SuiteDocumentGrid>::replace(nullptr);
    XMPWriteGuard::resetForTesting();
    time.runUntilIdle();
}

}  // namespace
}  // namespace quillmarsh
