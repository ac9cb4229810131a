#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QScrollArea>
#include <atomic>
#include <string>

#include "app/browser/SelectionManager.hpp"
#include "app/inspector/CacheLogDefaults.hpp"
#include "app/inspector/ui/CacheLogView.hpp"
#include "app/inspector/ui/EXIFView.hpp"
#include "app/inspector/ui/InspectorWidgets.hpp"
#include "app/inspector/ui/XMPOperationsView.hpp"
#include "app/inspector/ui/tests/ShownLabels.hpp"
#include "app/xmp/XMPOperationsLogger.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/qt/Symbols.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

class CacheLogViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::qt::ensureTestApplication();
        defaults.removeObject(key);
        ports.cacheCounts = [this] {
            ++summaries;
            return std::pair<std::size_t, std::int64_t>(12, 3400);
        };
        ports.byteCount = [](std::int64_t bytes) { return std::to_string(bytes / 1000) + " KB"; };
        ports.selection = selection.get();
        ports.logger = &logger;
    }
    void TearDown() override { defaults.removeObject(key); }

    platform::testing::TestTimeScope time;
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    const std::string key = CacheLogDefaults::selectedLogTab.key();
    std::shared_ptr<SelectionManager> selection = SelectionManager::create(defaults);
    XMPOperationsLogger logger;
    std::atomic<int> summaries = 0;
    InspectorPorts ports;
};

TEST_F(CacheLogViewTest, FirstLaunchShowsCacheAndTheSummaryOnceItArrives) {
    CacheLogView view(ports);
    view.resize(600, 500);
    EXPECT_EQ(view.paneKind(), InspectorPane::cache);
    EXPECT_EQ(view.checkedPosition(), 0);
    EXPECT_TRUE(view.tabButton(0)->isChecked());
    EXPECT_FALSE(defaults.object(key));  // nothing written by showing
    view.show();
    EXPECT_EQ(view.statusText(), QString::fromUtf8("\u2026"));
    time.runUntilIdle();
    EXPECT_EQ(summaries, 1);
    EXPECT_EQ(view.statusText(), QString::fromUtf8("12 immagini \u00B7 3 KB \u00B7 nessun limite"));
    // In the caption font, as the panes' captions.
    EXPECT_DOUBLE_EQ(testing::shownPointSize(view, view.statusText()), inspectorPoints(10));

    // Staying on the tab refreshes nothing; switching back from EXIF once.
    view.chooseTab(0);
    time.runUntilIdle();
    EXPECT_EQ(summaries, 1);
    view.chooseTab(1);
    EXPECT_EQ(view.paneKind(), InspectorPane::exif);
    EXPECT_TRUE(view.statusText().isEmpty());
    EXPECT_EQ(defaults.integerForKey(key), 1);
    view.chooseTab(0);
    time.runUntilIdle();
    EXPECT_EQ(summaries, 2);

    // Hidden and shown again, as the main window does with the inspector.
    view.hide();
    view.show();
    time.runUntilIdle();
    EXPECT_EQ(summaries, 3);
}

TEST_F(CacheLogViewTest, SegmentsDrawTheirSymbolWithTheLabelAsTooltip) {
    CacheLogView view(ports);
    const struct {
        const char* symbol;
        const char* label;
    } segments[] = {
        {"internaldrive", "Cache"},
        {"photo.stack", "Thumbnails"},
        {"camera.aperture", "EXIF"},
        {"icloud", "Cloud"},
        {"globe", "Publish"},
        {"list.bullet.rectangle", "XMP Ops"},
        {"doc.text", "XMP Data"},
        {"magnifyingglass.circle", "Search Index"},
        {"rectangle.3.group", "Space Map"},
    };
    for (std::size_t i = 0; i < inspectorTabs.size(); ++i) {
        SCOPED_TRACE(segments[i].symbol);
        QAbstractButton* button = view.tabButton(i);
        EXPECT_TRUE(platform::qt::hasSymbol(segments[i].symbol));
        EXPECT_EQ(button->objectName(), segments[i].symbol);
        EXPECT_FALSE(button->icon().isNull());
        EXPECT_TRUE(button->text().isEmpty());  // only the symbol
        EXPECT_EQ(button->toolTip(), segments[i].label);
    }
}

TEST_F(CacheLogViewTest, StoredValuesChooseTheirTabAndOthersShowXMPDataUnchosen) {
    const struct {
        int stored;
        InspectorPane pane;
        int position;
    } cases[] = {
        {3, InspectorPane::xmpData, 6},       {8, InspectorPane::thumbnails, 1},
        {2, InspectorPane::xmpOperations, 5}, {9, InspectorPane::xmpData, -1},
        {-1, InspectorPane::xmpData, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        defaults.set(key, std::int64_t{c.stored});
        CacheLogView view(ports);
        EXPECT_EQ(view.paneKind(), c.pane);
        EXPECT_EQ(view.checkedPosition(), c.position);
        for (std::size_t i = 0; i < inspectorTabs.size(); ++i)
            EXPECT_EQ(view.tabButton(i)->isChecked(), int(i) == c.position) << i;
        EXPECT_EQ(defaults.integerForKey(key), c.stored);  // kept until a tab is chosen
    }
    defaults.set(key, std::int64_t{9});
    CacheLogView view(ports);
    view.tabButton(2)->click();  // EXIF
    EXPECT_EQ(defaults.integerForKey(key), 1);
    EXPECT_EQ(view.checkedPosition(), 2);
    EXPECT_NE(qobject_cast<EXIFView*>(view.pane()), nullptr);
}

TEST_F(CacheLogViewTest, OpsCountFollowsTheLogAndNarrowHeadersDropTheStatusThenScroll) {
    defaults.set(key, std::int64_t{2});
    CacheLogView view(ports);
    view.resize(600, 400);
    view.show();
    time.runUntilIdle();
    EXPECT_EQ(view.statusText(), "0 ops");
    logger.log("SET_RATING", "a.jpg", "");
    logger.log("SET_LABEL", "a.jpg", "Red");
    time.runUntilIdle();
    EXPECT_EQ(view.statusText(), "2 ops");
    EXPECT_EQ(view.headerLayout(), InspectorHeaderLayout::withStatus);
    view.resize(270, 400);
    QApplication::processEvents();
    EXPECT_EQ(view.headerLayout(), InspectorHeaderLayout::selectorOnly);
    EXPECT_TRUE(view.statusText().isEmpty());
    view.resize(150, 400);
    QApplication::processEvents();
    EXPECT_EQ(view.headerLayout(), InspectorHeaderLayout::scrolling);
}

// The column's header bar and the XMP operations pane's header are drawn on
// the control background colour.
TEST_F(CacheLogViewTest, HeadersLieOnTheControlBackground) {
    CacheLogView view(ports);
    view.resize(600, 500);
    XMPOperationsView pane(logger);
    pane.resize(300, 400);
    for (QWidget* widget : {static_cast<QWidget*>(&view), static_cast<QWidget*>(&pane)}) {
        const QImage drawn = widget->grab().toImage();
        EXPECT_EQ(drawn.pixelColor(1, 1), widget->palette().color(QPalette::Base))
            << widget->metaObject()->className();
    }
    for (auto* strip : view.findChildren<QScrollArea*>()) {
        if (strip->maximumHeight() == 54) {  // the header bar's strip of tabs
            EXPECT_EQ(strip->backgroundRole(), QPalette::Base);
        }
    }
}

TEST_F(CacheLogViewTest, XMPOperationsPaneShowsNewestFirstAndClears) {
    XMPOperationsView pane(logger);
    EXPECT_EQ(pane.rows(), nullptr);  // the empty state
    EXPECT_EQ(testing::shownSymbols(pane, "doc.text"), 1);
    EXPECT_DOUBLE_EQ(testing::shownPointSize(pane, "Rotate images to see XMP operations"),
                     inspectorPoints(10));  // the caption
    // The body text and the headline on the same scale.
    EXPECT_DOUBLE_EQ(testing::shownPointSize(pane, "No XMP operations yet"), inspectorPoints(13));
    const double headline = testing::shownPointSize(pane, "XMP Operations Log");
    EXPECT_DOUBLE_EQ(headline, inspectorPoints(13));
    for (int i = 0; i < 120; ++i) logger.log("SET_RATING", "f" + std::to_string(i) + ".jpg", "");
    time.runUntilIdle();
    ASSERT_NE(pane.rows(), nullptr);
    EXPECT_LT(pane.rows()->madeRows(), 120);  // made as they scroll into view
    pane.rows()->makeRowsThrough(119);
    auto labels = pane.rows()->widget()->findChildren<QLabel*>();
    ASSERT_FALSE(labels.isEmpty());
    EXPECT_EQ(labels[0]->text(), "SET_RATING");
    EXPECT_EQ(labels[2]->text(), "f119.jpg");  // code, time, file: no details line
    // Code, time and file name in the caption sizes, which are one size.
    EXPECT_DOUBLE_EQ(labels[1]->font().pointSizeF(), labels[0]->font().pointSizeF());
    EXPECT_DOUBLE_EQ(labels[2]->font().pointSizeF(), labels[0]->font().pointSizeF());
    // Rows lie on the control background at 30 %.
    const QColor control = pane.palette().color(QPalette::Base);
    auto* row = pane.rows()->widget()->findChild<QFrame*>("xmpOperationRow");
    ASSERT_NE(row, nullptr);
    EXPECT_NE(row->styleSheet().indexOf(QString("rgba(%1, %2, %3, 77)")
                                            .arg(control.red())
                                            .arg(control.green())
                                            .arg(control.blue())),
              -1)
        << row->styleSheet().toStdString();
    logger.clear();
    time.runUntilIdle();
    EXPECT_EQ(pane.rows(), nullptr);
}

}  // namespace
}  // namespace quillmarsh
