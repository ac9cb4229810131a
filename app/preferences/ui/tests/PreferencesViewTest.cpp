#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontInfo>
#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "app/preferences/PreferencesTexts.hpp"
#include "app/preferences/ui/OpenWithIcons.hpp"
#include "app/preferences/ui/PreferencesView.hpp"
#include "app/preferences/ui/SettingsWindow.hpp"
#include "app/search/SearchTexts.hpp"
#include "platform/L10n.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/qt/ApplicationIcons.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/qt/ShownTexts.hpp"
#include "platform/qt/Symbols.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

PreferencesServices viewTestServices(platform::UserDefaults& defaults) {
    PreferencesServices s;
    s.defaults = &defaults;
    s.searchProgress = [] {
        SearchIndexer::Progress p;
        p.total = 120;
        p.available = 118;
        p.done = 100;
        p.visionDone = 40;
        return p;
    };
    s.faceModelsAvailable = [] { return false; };
    s.modelAvailability = [] { return SearchModelAvailability::deviceNotEligible; };
    s.clearCache = [] {};
    s.scanPlugins = [] { return std::string("No OFX plugins found in /usr/OFX/Plugins."); };
    s.lastFolderPath = [] { return std::optional<std::string>("/home/ann/Pictures/2024"); };
    s.favoriteFolders = [] {
        return std::vector<platform::URL>{platform::URL::fileURL("/home/ann/Pictures", true),
                                          platform::URL::fileURL("/media/ann/Card/DCIM", true)};
    };
    s.isReadable = [](const platform::URL& url) { return !url.path().starts_with("/media"); };
    s.applicationDataPath = [] {
        return std::optional<std::string>("/home/ann/.local/share/Mossgardener");
    };
    s.contentFilter = [] { return std::optional{ContentFilterUnavailable::notEntitled}; };
    s.candidates = [](OpenWithFamily) {
        return std::vector<OpenWithPreferences::Candidate>{
            {platform::URL::fileURL("/usr/share/applications/viewer.desktop"), "viewer.desktop",
             "Image Viewer"}};
    };
    return s;
}

// The preferences content made with these services, shown at the window's size.
std::unique_ptr<QWidget> preferencesViewShownContent(std::function<PreferencesServices()> services) {
    setPreferencesServicesFactory(std::move(services));
    std::unique_ptr<QWidget> content(makePreferencesContent([] {}));
    setPreferencesServicesFactory(nullptr);
    content->resize(640, 525);
    content->show();
    return content;
}

// The data folder's path is drawn like the remembered folders' paths, on at
// most two lines; a longer one keeps its end.
TEST(PreferencesViewTest, TheDataFolderPathTakesAtMostTwoLinesAndKeepsItsEnd) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    platform::UserDefaults defaults(platform::testing::makeScratchFolder("view") / "d.json");
    const std::string deep = "/home/ann/" + std::string(200, 'd') + "/.local/share/Mossgardener";
    const auto content = preferencesViewShownContent([&defaults, deep] {
        auto s = viewTestServices(defaults);
        s.applicationDataPath = [deep] { return std::optional<std::string>(deep); };
        return s;
    });
    auto& view = *content->findChild<PreferencesView*>();
    view.selectPane(PreferencesPane::folders);
    QApplication::processEvents();
    auto* data = view.findChild<QLabel*>("pathValue");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->toolTip().toStdString(), deep);
    const QFontMetrics metrics(data->font());
    EXPECT_GT(metrics.horizontalAdvance(data->text()), data->width());
    EXPECT_EQ(data->height(), 2 * metrics.lineSpacing());
    // Its font is the remembered folders' path font.
    const auto labels = view.findChildren<QLabel*>();
    const auto path = std::find_if(labels.begin(), labels.end(), [](QLabel* label) {
        return label->toolTip() == "/home/ann/Pictures";
    });
    ASSERT_NE(path, labels.end());
    EXPECT_EQ(data->font().pointSizeF(), (*path)->font().pointSizeF());
    EXPECT_TRUE(QFontInfo(data->font()).fixedPitch());
    // What is drawn ends with the path's end.
    const QImage drawn = data->grab().toImage();
    bool inkOnTheRight = false;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = drawn.width() - 10; x < drawn.width(); ++x)
            inkOnTheRight |= drawn.pixelColor(x, y) != drawn.pixelColor(0, 0);
    EXPECT_TRUE(inkOnTheRight);
}

// "Done" is the prominent button of a bar outside the view's amber tint:
// filled with the desktop's accent under a white title.
TEST(PreferencesViewTest, DoneIsProminentInTheDesktopsAccent) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    platform::UserDefaults defaults(platform::testing::makeScratchFolder("view") / "d.json");
    const auto content =
        preferencesViewShownContent([&defaults] { return viewTestServices(defaults); });
    QPushButton* done = nullptr;
    for (auto* button : content->findChildren<QPushButton*>())
        if (button->text() == "Done") done = button;
    ASSERT_NE(done, nullptr);
    EXPECT_FALSE(content->findChild<PreferencesView*>()->isAncestorOf(done));
    EXPECT_EQ(done->palette().color(QPalette::Button),
              QGuiApplication::palette().color(QPalette::Highlight));
    EXPECT_EQ(done->palette().color(QPalette::ButtonText), QColor(Qt::white));
    EXPECT_NE(done->palette().color(QPalette::Button), PreferencesView::accent());
}

// The search languages stand under their heading, 8 below it, as one column
// whose parts are 6 apart.
TEST(PreferencesViewTest, TheSearchLanguagesAreAColumnUnderTheirHeading) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    platform::UserDefaults defaults(platform::testing::makeScratchFolder("view") / "d.json");
    const auto content = preferencesViewShownContent([&defaults] {
        auto s = viewTestServices(defaults);
        s.searchLanguageNames = [] { return std::vector<std::string>{"English", "Italiano"}; };
        return s;
    });
    auto& view = *content->findChild<PreferencesView*>();
    view.selectPane(PreferencesPane::search);
    QApplication::processEvents();
    QLabel *heading = nullptr, *caption = nullptr;
    for (auto* label : view.findChildren<QLabel*>()) {
        if (label->text() == "Search languages") heading = label;
        if (label->text().startsWith("The picture labels the analysis finds")) caption = label;
    }
    QCheckBox *english = nullptr, *italian = nullptr;
    for (auto* box : view.findChildren<QCheckBox*>()) {
        if (box->text() == "English") english = box;
        if (box->text() == "Italiano") italian = box;
    }
    ASSERT_TRUE(heading && caption && english && italian);
    const QWidget* languages = english->parentWidget();
    ASSERT_EQ(italian->parentWidget(), languages);
    ASSERT_EQ(caption->parentWidget(), languages);
    ASSERT_EQ(languages->parentWidget(), heading->parentWidget());
    EXPECT_EQ(languages->geometry().top() - heading->geometry().bottom() - 1, 8);
    EXPECT_EQ(italian->geometry().top() - english->geometry().bottom() - 1, 6);
    EXPECT_EQ(caption->geometry().top() - italian->geometry().bottom() - 1, 6);
    EXPECT_FALSE(english->isEnabled());
    EXPECT_TRUE(english->isChecked());
}

// A remembered folder's path loses its head only where the row has no room for it.
TEST(PreferencesViewTest, AFolderPathIsCutAtTheRoomItsRowGivesIt) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    platform::UserDefaults defaults(platform::testing::makeScratchFolder("view") / "d.json");
    const std::string long_ = "/home/ann/Pictures/" + std::string(48, 'p') + "/end";
    const auto content = preferencesViewShownContent([&defaults, long_] {
        auto s = viewTestServices(defaults);
        s.favoriteFolders = [long_] {
            return std::vector<platform::URL>{platform::URL::fileURL(long_, true)};
        };
        return s;
    });
    auto& view = *content->findChild<PreferencesView*>();
    view.selectPane(PreferencesPane::folders);
    QApplication::processEvents();
    const auto labels = view.findChildren<QLabel*>();
    const auto path = std::find_if(labels.begin(), labels.end(), [&](QLabel* label) {
        return label->toolTip().toStdString() == long_;
    });
    ASSERT_NE(path, labels.end());
    const QFontMetrics metrics((*path)->font());
    ASSERT_GT(metrics.horizontalAdvance(QString::fromStdString(long_)), 330);
    EXPECT_EQ((*path)->text().toStdString(), long_);
    // Longer than its row, it is cut to the row's width, not to a fixed one:
    // its end reaches the label's right edge.
    ASSERT_LT((*path)->width(), metrics.horizontalAdvance(QString::fromStdString(long_)));
    ASSERT_GT((*path)->width(), 400);
    const QImage drawn = (*path)->grab().toImage();
    bool inkOnTheRight = false;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = drawn.width() - 40; x < drawn.width(); ++x)
            inkOnTheRight |= drawn.pixelColor(x, y) != drawn.pixelColor(0, 0);
    EXPECT_TRUE(inkOnTheRight);
}

TEST(PreferencesViewTest, EveryPaneDrawsItsRowsAndTheSelectedRowIsAmber) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    platform::UserDefaults defaults(platform::testing::makeScratchFolder("view") / "d.json");
    const auto content =
        preferencesViewShownContent([&defaults] { return viewTestServices(defaults); });
    auto& view = *content->findChild<PreferencesView*>();
    const QString folder = QDir::currentPath() + "/preferences-panes";
    QDir().mkpath(folder);
    for (const auto& info : preferencesPanes) {
        view.selectPane(info.pane);
        const QImage shot = content->grab().toImage();
        shot.save(folder + "/" + QString::fromUtf8(info.title.data(), qsizetype(info.title.size())) + ".png");
        // The end of a pane that scrolls.
        if (auto* bar = view.findChild<QScrollArea*>()->verticalScrollBar(); bar->maximum() > 0) {
            bar->setValue(bar->maximum());
            content->grab().save(folder + "/" +
                                 QString::fromUtf8(info.title.data(), qsizetype(info.title.size())) +
                                 "-end.png");
            bar->setValue(0);
        }
        // The selected row of the list is filled with the amber.
        const auto buttons = view.findChildren<QPushButton*>();
        const auto selected = std::find_if(buttons.begin(), buttons.end(), [](QPushButton* b) {
            return b->isCheckable() && b->isChecked();
        });
        ASSERT_NE(selected, buttons.end());
        // The list is 150 wide on every pane; the pane's title is 15 points
        // on the scale of the list's 12-point rows, with nothing added under it.
        EXPECT_EQ((*selected)->parentWidget()->width(), 150) << info.title;
        EXPECT_EQ((*selected)->font().pixelSize(), 12);
        auto* title = view.findChild<QLabel*>("paneTitle");
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->text(), (*selected)->text().trimmed());
        EXPECT_EQ(title->font().pixelSize(), 15);
        EXPECT_EQ(title->contentsMargins(), QMargins(18, 14, 18, 0));
        const QPoint inside = (*selected)->mapTo(content.get(), QPoint(4, (*selected)->height() / 2));
        EXPECT_EQ(shot.pixelColor(inside * shot.devicePixelRatio()).name(),
                  PreferencesView::accent().name())
            << info.title;
        // The selected title is shown whole, over more lines where it needs
        // them, between the icon's 9 + 20 + 8 and the flexible space's 8 + 9.
        const QFontMetrics metrics((*selected)->font());
        const int room = (*selected)->width() - 54;
        const QString shown = (*selected)->text();
        for (const QString& word : shown.split(' '))
            EXPECT_LE(metrics.horizontalAdvance(word), room) << info.title;
        const QRect lines = metrics.boundingRect(QRect(0, 0, room, 1000), Qt::TextWordWrap, shown);
        EXPECT_GE((*selected)->height(), std::max(20, lines.height()) + 12) << info.title;
    }
    EXPECT_TRUE(defaults.keys().empty());  // drawing writes nothing

    // Each row's icon is its symbol in a 20-point square, black at 20 % on
    // the selected row and white at 8 % on the others; the symbol is drawn
    // black on the selected row and in the secondary grey on the others,
    // whatever icon theme the desktop has.
    view.selectPane(PreferencesPane::folders);
    for (const auto& info : preferencesPanes)
        EXPECT_TRUE(platform::qt::hasSymbol(info.symbol)) << info.symbol;
    for (auto* button : view.findChildren<QPushButton*>()) {
        if (!button->isCheckable()) continue;
        EXPECT_EQ(button->iconSize(), QSize(20, 20));
        const QImage square = button->icon().pixmap(QSize(20, 20), 2).toImage();
        ASSERT_FALSE(square.isNull());
        const QColor inside = square.pixelColor(square.width() / 2, 1);
        const QColor ink = button->isChecked() ? QColor(0, 0, 0) : QColor(160, 160, 166);
        int inked = 0;
        for (int y = 0; y < square.height(); ++y)
            for (int x = 0; x < square.width(); ++x) {
                const QColor pixel = square.pixelColor(x, y);
                inked += pixel.alpha() == 255 && pixel.rgb() == ink.rgb();
            }
        EXPECT_GT(inked, 10) << button->text().toStdString();
        if (button->isChecked()) {
            EXPECT_EQ(inside, QColor(0, 0, 0, 51)) << button->text().toStdString();
        } else {
            EXPECT_EQ(inside, QColor(255, 255, 255, 20)) << button->text().toStdString();
        }
        // The title is in the icon's ink: black when selected, the
        // secondary grey otherwise.
        const QImage row = button->grab().toImage();
        int titleInked = 0;
        for (int y = 0; y < row.height(); ++y)
            for (int x = int((9 + 20 + 8) * row.devicePixelRatio()); x < row.width(); ++x)
                titleInked += row.pixelColor(x, y).rgb() == ink.rgb();
        EXPECT_GT(titleInked, 0) << button->text().toStdString();
    }

    // A scan ends with its report under the button.
    view.selectPane(PreferencesPane::plugins);
    ASSERT_TRUE(view.model().scanPlugins([&view] { view.redraw(); }));
    time.runUntilIdle();
    QApplication::processEvents();
    EXPECT_EQ(view.model().pluginsReport(), "No OFX plugins found in /usr/OFX/Plugins.");
    // The report's area is as tall as its one line, not the 220 that caps it.
    {
        content->grab();
        auto* report = view.findChild<QPlainTextEdit*>();
        ASSERT_NE(report, nullptr);
        EXPECT_LT(report->height(), 3 * report->fontMetrics().lineSpacing() + 16)
            << report->height();
        EXPECT_LE(report->height(), 220);
    }
    content->grab().save(folder + "/Plugins-report.png");

    // The publishing status line starts with its shield, here the warning one.
    view.selectPane(PreferencesPane::cloud);
    QApplication::processEvents();
    auto* shield = view.findChild<QLabel*>("captionSymbol");
    ASSERT_NE(shield, nullptr);
    EXPECT_EQ(shield->property("symbol").toString(), "exclamationmark.shield.fill");
    EXPECT_FALSE(shield->pixmap().isNull());
    // Only the shield is orange; its text keeps the text colour.
    const QImage shieldImage = shield->pixmap().toImage();
    bool orange = false;
    for (int y = 0; y < shieldImage.height(); ++y)
        for (int x = 0; x < shieldImage.width(); ++x)
            if (QColor c = shieldImage.pixelColor(x, y); c.alpha() > 200)
                orange |= c.red() > 200 && c.green() > 100 && c.green() < 200 && c.blue() < 80;
    EXPECT_TRUE(orange);
    for (auto* label : shield->parentWidget()->findChildren<QLabel*>()) {
        if (label == shield) continue;
        EXPECT_NE(label->palette().color(QPalette::WindowText), QColor(255, 149, 0));
        // The status line is in the regular font; the captions under it are smaller.
        EXPECT_EQ(label->font().pointSizeF(), view.font().pointSizeF());
    }

    // A favourite folder is drawn with the folder symbol, one that cannot be
    // read with the filled padlock; the system default's label with the
    // dashed application.
    view.selectPane(PreferencesPane::folders);
    QApplication::processEvents();
    QStringList drawn;
    for (auto* label : view.findChildren<QLabel*>())
        if (label->isVisibleTo(&view) && !label->property("symbol").toString().isEmpty() &&
            !label->pixmap().isNull())
            drawn << label->property("symbol").toString();
    EXPECT_TRUE(drawn.contains("folder")) << drawn.join(' ').toStdString();
    EXPECT_TRUE(drawn.contains("lock.fill")) << drawn.join(' ').toStdString();
    // A location row lines its icon and trailing text up with the title's
    // line, not with the middle of title and path.
    content->grab();
    int locations = 0;
    for (auto* icon : view.findChildren<QLabel*>()) {
        const QString symbol = icon->property("symbol").toString();
        if (symbol != "folder" && symbol != "lock.fill") continue;
        QLabel* title = nullptr;
        QLabel* path = nullptr;
        for (auto* label : icon->parentWidget()->findChildren<QLabel*>()) {
            if (label == icon) continue;
            if (!label->toolTip().isEmpty())
                path = label;
            else if (!title)
                title = label;
        }
        if (!title || !path) continue;
        ++locations;
        EXPECT_LT(icon->geometry().center().y(), title->geometry().bottom())
            << title->text().toStdString();
        for (auto* label : icon->parentWidget()->findChildren<QLabel*>())
            if (label->text() == "missing") {
                EXPECT_LT(label->geometry().center().y(), title->geometry().bottom());
            }
    }
    EXPECT_GE(locations, 2);
    for (const char* name : {"folder", "lock.fill", "app.dashed", "exclamationmark.triangle"})
        EXPECT_TRUE(platform::qt::hasSymbol(name)) << name;
    view.selectPane(PreferencesPane::openWith);
    QApplication::processEvents();
    int dashed = 0;
    for (auto* button : view.findChildren<QToolButton*>())
        if (button->property("symbol").toString() == "app.dashed") {
            ++dashed;
            // The label's text stands 5 points right of its 16-point icon
            // (the text's own side bearing aside): the symbol sits centred in
            // its square, so the square ends as far right of the symbol's
            // last grey column as it begins left of its first.
            const QImage shot = button->grab().toImage();
            const qreal ratio = shot.devicePixelRatio();
            int iconStart = -1, iconEnd = -1, textStart = -1;
            for (int x = 0; x < shot.width() && textStart < 0; ++x)
                for (int y = 0; y < shot.height(); ++y) {
                    const QColor c = shot.pixelColor(x, y);
                    if (c.red() > 215 && c.green() > 215) {
                        textStart = x;
                        break;
                    }
                    if (std::abs(c.red() - 160) < 12 && std::abs(c.blue() - 166) < 12) {
                        if (iconStart < 0) iconStart = x;
                        iconEnd = x;
                    }
                }
            ASSERT_GE(iconStart, 0);
            ASSERT_GT(textStart, iconEnd);
            const int margin = (int(16 * ratio) - (iconEnd - iconStart + 1)) / 2;
            const double gap = (textStart - (iconEnd + margin) - 1) / ratio;
            EXPECT_GE(gap, 5) << gap;
            EXPECT_LE(gap, 7) << gap;
        }
    EXPECT_GT(dashed, 0);
    // A row's texts end 8, a flexible space of at least 12 and another 8
    // before its menu's box, however narrow the pane.
    int menuRows = 0;
    for (auto* button : view.findChildren<QToolButton*>()) {
        if (button->popupMode() != QToolButton::InstantPopup || !button->menu()) continue;
        QWidget* box = button->parentWidget();
        QWidget* holder = box ? box->parentWidget() : nullptr;
        if (!holder || !holder->isVisible() || box->width() != 220) continue;
        int textsRight = -1;
        for (auto* label : holder->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
            textsRight = std::max(textsRight, label->geometry().right());
        ASSERT_GE(textsRight, 0);
        EXPECT_EQ(box->geometry().left() - textsRight - 1, 8 + 12 + 8);
        ++menuRows;
    }
    EXPECT_GT(menuRows, 0);

    // Each ink's reset button is the counter-clockwise arrow, idle at 1.00.
    view.selectPane(PreferencesPane::print);
    QApplication::processEvents();
    int resets = 0;
    for (auto* button : view.findChildren<QToolButton*>()) {
        if (button->toolTip() != "Reset to 1.00") continue;
        ++resets;
        EXPECT_EQ(button->property("symbol").toString(), "arrow.counterclockwise");
        EXPECT_FALSE(button->icon().isNull());
        EXPECT_TRUE(button->text().isEmpty());
        EXPECT_FALSE(button->isEnabled());
        // A disabled arrow is drawn in the disabled text colour.
        const QImage arrow = button->icon().pixmap(QSize(13, 13), 2, QIcon::Disabled).toImage();
        const QColor dimmed = button->palette().color(QPalette::Disabled, QPalette::WindowText);
        int dim = 0, bright = 0;
        for (int y = 0; y < arrow.height(); ++y)
            for (int x = 0; x < arrow.width(); ++x) {
                const QColor c = arrow.pixelColor(x, y);
                if (c.alpha() < 250) continue;
                dim += c.rgb() == dimmed.rgb();
                bright += c.lightness() > dimmed.lightness() + 40;
            }
        EXPECT_GT(dim, 0);
        EXPECT_EQ(bright, 0);
    }
    EXPECT_EQ(resets, 4);

    // A control writes its key at once and the pane follows.
    view.selectPane(PreferencesPane::display);
    auto* depth = view.findChild<QComboBox*>();
    ASSERT_NE(depth, nullptr);
    depth->activated(1);
    time.runUntilIdle();
    QApplication::processEvents();
    EXPECT_EQ(defaults.stringForKey("RawPreviewColorDepth"), "8bit");
    EXPECT_EQ(view.findChild<QCheckBox*>(), nullptr);  // the EDR switch is hidden
}

}  // namespace
}  // namespace quillmarsh

namespace quillmarsh {
namespace {

// Library sync with a list of excluded folders and nothing else.
class ExclusionsOnlySync final : public LibrarySyncPreferences {
public:
    std::vector<std::string> excluded;
    std::vector<std::string> removed, added;
    bool enabled = true;
    bool isSyncEnabled() const override { return enabled; }
    void pause() override {}
    void resume() override {}
    SyncStatusPresentation status() const override {
        return SyncStatusPresentation(LibrarySyncStatus::idle());
    }
    bool isIdle() const override { return true; }
    platform::Subscription observeChanges(std::function<void()>) override { return {}; }
    std::optional<std::string> lastError() const override { return std::nullopt; }
    std::optional<std::string> accountText() const override { return std::nullopt; }
    bool accountAvailable() const override { return false; }
    // An earlier session's database whose estimate the test hands over.
    bool database = false;
    std::function<void(LibraryStorageEstimate)> pendingEstimate;
    bool hasLibraryDatabase() const override { return database; }
    void estimateStorage(std::function<void(LibraryStorageEstimate)> done) override {
        pendingEstimate = std::move(done);
    }
    std::vector<std::string> excludedFolders() const override { return excluded; }
    bool isExcluded(const platform::URL&) const override { return false; }
    void addExcludedFolder(const platform::URL& folder) override { added.push_back(folder.path()); }
    void removeExcludedFolder(const std::string& path) override { removed.push_back(path); }
    void enrollBrowsedFolder(const platform::URL&, const std::vector<ImageFile>&) override {}
};

// The settings shown over `sync`.
auto shownOverSync(platform::UserDefaults& defaults, std::shared_ptr<ExclusionsOnlySync> sync) {
    return preferencesViewShownContent([&defaults, sync] {
        auto s = viewTestServices(defaults);
        s.sync = sync;
        return s;
    });
}

// The storage figures' Refresh stands at the right; each excluded folder is
// one line with the home as "~" and the whole path in its tooltip; a long
// list scrolls within 120 points.
// The print sliders are as fine as continuous ones: an ink moved to 0.999
// stores 0.999, shows "1.00" and can be reset.
// An Italian session shows every pane and the list of panes in Italian only.
TEST(PreferencesViewTest, AnItalianSessionShowsEveryPaneInItalianOnly) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    platform::UserDefaults defaults(platform::testing::makeScratchFolder("italian") / "d.json");
    const auto shownIn = [&defaults](const char* language, const platform::L10n::Table& menus = {},
                                     PreferencesPane pane = PreferencesPane::search) {
        platform::L10n::resetForTesting();
        SearchTexts::registerTranslations();
        PreferencesTexts::registerTranslations();
        platform::L10n::addTexts("it", menus);
        platform::L10n::setLanguage(language);
        const auto content =
            preferencesViewShownContent([&defaults] { return viewTestServices(defaults); });
        content->findChild<PreferencesView*>()->selectPane(pane);
        return platform::qt::shownTexts(*content);
    };
    const auto english = shownIn("en");
    const auto italian = shownIn("it_IT");
    EXPECT_NE(std::ranges::count(english, "Index photos in the background"), 0);
    EXPECT_NE(std::ranges::count(italian, "Indicizza le foto in background"), 0);
    for (const auto pane :
         {PreferencesPane::cloud, PreferencesPane::folders, PreferencesPane::openWith,
          PreferencesPane::search, PreferencesPane::cache, PreferencesPane::display,
          PreferencesPane::editor, PreferencesPane::print, PreferencesPane::plugins}) {
        auto leftovers =
            platform::qt::englishLeftovers(shownIn("it_IT", {}, pane), shownIn("en", {}, pane),
                                           {"Cloud", "Cache", "Editor", "NanoVG", "Magenta", "PDF",
                                            "InDesign", "Quillmarsh", "Pictures", "DCIM"});
        std::erase_if(leftovers, [](const std::string& text) { return text.starts_with('/'); });
        EXPECT_EQ(leftovers, std::vector<std::string>{}) << int(pane);
    }
    platform::L10n::resetForTesting();
    // The pane names the menu command as the menu bar shows it, in the menus'
    // own words while they have no Italian of their own.
    const auto namesTheMenu = [](const std::vector<std::string>& shown, std::string_view path) {
        return std::ranges::any_of(shown, [path](const std::string& text) {
            return text.contains(path) && text.starts_with("Le etichette riconosciute");
        });
    };
    EXPECT_TRUE(namesTheMenu(italian, "Photo ▸ Export Recognized Tags to XMP…"));
    const auto translatedMenus = shownIn(
        "it_IT", {{"Photo", "Foto"}, {"Export Recognized Tags to XMP…", "Esporta in XMP…"}});
    platform::L10n::resetForTesting();
    EXPECT_TRUE(namesTheMenu(translatedMenus, "Foto ▸ Esporta in XMP…"));
}

TEST(PreferencesViewTest, APrintSliderSetsTheNumberAtItsPosition) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    platform::UserDefaults defaults(platform::testing::makeScratchFolder("print") / "d.json");
    const auto content =
        preferencesViewShownContent([&defaults] { return viewTestServices(defaults); });
    auto& view = *content->findChild<PreferencesView*>();
    view.selectPane(PreferencesPane::print);
    const auto sliders = view.findChildren<QSlider*>();
    ASSERT_EQ(sliders.size(), 7);
    QSlider* cyan = sliders[3];  // black start, gamma, maximum, then the inks
    auto* row = cyan->parentWidget();
    cyan->setValue(int(std::lround(0.999 / 2.0 * cyan->maximum())));
    EXPECT_NEAR(defaults.value(PreferencesDefaults::cmykInkCyan), 0.999, 1e-9);
    const auto labels = row->findChildren<QLabel*>();
    EXPECT_TRUE(std::ranges::any_of(labels, [](QLabel* l) { return l->text() == "1.00"; }));
    auto* reset = row->findChild<QToolButton*>();
    ASSERT_NE(reset, nullptr);
    EXPECT_TRUE(reset->isEnabled());
    time.runUntilIdle();
}

TEST(PreferencesViewTest, CloudStorageAndExcludedFoldersAreLaidOutAndFoldersAreAddedSeveralAtOnce) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    platform::UserDefaults defaults(platform::testing::makeScratchFolder("excluded") / "d.json");
    auto sync = std::make_shared<ExclusionsOnlySync>();
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "/root";
    for (int i = 0; i < 12; ++i)
        sync->excluded.push_back(home + "/Pictures/Private " + std::to_string(i));
    const auto content = preferencesViewShownContent([&defaults, sync] {
        auto s = viewTestServices(defaults);
        s.sync = sync;
        s.openFolder = [] { return std::optional(platform::URL::fileURL("/srv/shoot", true)); };
        return s;
    });
    auto& view = *content->findChild<PreferencesView*>();
    view.selectPane(PreferencesPane::cloud);
    QApplication::processEvents();
    // The storage figures' small Refresh button is in the Storage row, in its
    // right-aligned column 2 under the figures.
    QPushButton* refresh = nullptr;
    for (auto* button : view.findChildren<QPushButton*>())
        if (button->text() == "Refresh") refresh = button;
    ASSERT_NE(refresh, nullptr);
    EXPECT_FALSE(refresh->isEnabled());  // no library database yet
    QWidget* storageRow = refresh->parentWidget();
    QLabel* figures = nullptr;
    bool titled = false;
    for (auto* label : storageRow->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        titled |= label->text() == "Storage";
        if (label->text().startsWith("No library database yet")) figures = label;
    }
    EXPECT_TRUE(titled);
    ASSERT_NE(figures, nullptr);
    EXPECT_EQ(refresh->geometry().top() - figures->geometry().bottom() - 1, 2);
    EXPECT_EQ(refresh->geometry().right(), figures->geometry().right());
    const auto* pane = storageRow->parentWidget();
    EXPECT_GT(refresh->mapTo(pane, QPoint(0, 0)).x(), pane->width() / 2);
    EXPECT_LT(refresh->font().pointSizeF(), view.font().pointSizeF());
    // The figures are a caption; the account text is in the regular font.
    QLabel *accountTitle = nullptr, *account = nullptr;
    for (auto* label : view.findChildren<QLabel*>()) {
        if (label->text() == "Cloud account") accountTitle = label;
        if (label->text() == "Checking…") account = label;
    }
    ASSERT_NE(accountTitle, nullptr);
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(account->font().pointSizeF(), accountTitle->font().pointSizeF());
    EXPECT_TRUE(account->wordWrap());
    EXPECT_LT(figures->font().pointSizeF(), accountTitle->font().pointSizeF());
    // "Add Folder…" and "Exclude “shoot”" are small buttons of one row; the
    // second names the folder's whole path.
    QPushButton *addFolder = nullptr, *excludeOpen = nullptr;
    for (auto* button : view.findChildren<QPushButton*>()) {
        if (button->text() == "Add Folder…") addFolder = button;
        if (button->text() == "Exclude “shoot”") excludeOpen = button;
    }
    ASSERT_NE(addFolder, nullptr);
    ASSERT_NE(excludeOpen, nullptr);
    EXPECT_EQ(addFolder->parentWidget(), excludeOpen->parentWidget());
    EXPECT_EQ(excludeOpen->toolTip(), "/srv/shoot");
    EXPECT_LT(addFolder->font().pointSizeF(), view.font().pointSizeF());
    EXPECT_EQ(excludeOpen->font(), addFolder->font());

    auto* area = view.findChild<QScrollArea*>("excludedFolders");
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->height(), 120);
    int rows = 0;
    for (auto* label : area->findChildren<QLabel*>()) {
        if (label->toolTip().isEmpty()) continue;
        ++rows;
        EXPECT_TRUE(label->text().startsWith("~/Pictures/Private ")) << label->text().toStdString();
        EXPECT_TRUE(label->toolTip().startsWith(QString::fromStdString(home)));
        EXPECT_FALSE(label->wordWrap());
    }
    EXPECT_EQ(rows, 12);
    QToolButton* remove = nullptr;
    for (auto* button : area->findChildren<QToolButton*>())
        if (button->toolTip() == "Stop excluding this folder") remove = button;
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->property("symbol").toString(), "minus.circle");
    EXPECT_FALSE(remove->icon().isNull());
    remove->click();
    EXPECT_EQ(sync->removed, std::vector<std::string>{sync->excluded.back()});

    // "Add Folder…" opens a panel that stays out of the way, chooses several
    // folders at once and excludes each in the panel's order.
    QPushButton* add = nullptr;
    for (auto* button : view.findChildren<QPushButton*>())
        if (button->text() == "Add Folder…") add = button;
    ASSERT_NE(add, nullptr);
    QTimer::singleShot(0, [] {  // a modal panel would hold the test: close it
        if (auto* modal = QApplication::activeModalWidget()) modal->close();
    });
    add->click();
    QApplication::processEvents();
    auto* panel = view.findChild<QFileDialog*>("excludeFoldersPanel");
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->isModal());
    EXPECT_EQ(panel->fileMode(), QFileDialog::Directory);
    EXPECT_EQ(panel->labelText(QFileDialog::Accept), "Exclude");
    EXPECT_EQ(panel->windowTitle(), "Folders to leave out of the cloud library");
    const auto lists = panel->findChildren<QAbstractItemView*>();
    EXPECT_FALSE(lists.isEmpty());
    for (auto* list : lists) {
        EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    }
    panel->filesSelected({"/srv/b", "/srv/a"});
    EXPECT_EQ(sync->added, (std::vector<std::string>{"/srv/b", "/srv/a"}));
    panel->close();
}

// An excluded folder's path loses its middle only where its row has no room:
// one that fits is drawn whole, a longer one keeps both of its ends.
TEST(PreferencesViewTest, AnExcludedPathIsCutInTheMiddleAtTheRoomItsRowGivesIt) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    platform::UserDefaults defaults(platform::testing::makeScratchFolder("excluded") / "d.json");
    auto sync = std::make_shared<ExclusionsOnlySync>();
    // Wider than 360 pixels in the caption font, narrower than the row.
    QFont caption = QApplication::font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    const QFontMetrics metrics(caption);
    std::string fits = "/srv/";
    while (metrics.horizontalAdvance(QString::fromStdString(fits + "/end")) <= 370) fits += 'q';
    fits += "/end";
    const std::string longer = "/srv/head" + std::string(200, 'w') + "/end";
    sync->excluded = {fits, longer};
    const auto content = shownOverSync(defaults, sync);
    auto& view = *content->findChild<PreferencesView*>();
    view.selectPane(PreferencesPane::cloud);
    QApplication::processEvents();
    auto* area = view.findChild<QScrollArea*>("excludedFolders");
    ASSERT_NE(area, nullptr);
    const auto pathLabel = [area](const std::string& path) -> QLabel* {
        for (auto* label : area->findChildren<QLabel*>())
            if (label->toolTip().toStdString() == path) return label;
        return nullptr;
    };
    auto* whole = pathLabel(fits);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->text().toStdString(), fits);
    EXPECT_GE(whole->width(), QFontMetrics(whole->font()).horizontalAdvance(whole->text()));
    auto* cut = pathLabel(longer);
    ASSERT_NE(cut, nullptr);
    ASSERT_LT(cut->width(), QFontMetrics(cut->font()).horizontalAdvance(cut->text()));
    EXPECT_GT(cut->width(), 370);
    // Drawn from its left edge to its right: both ends are there.
    const QImage drawn = cut->grab().toImage();
    const auto inkBetween = [&drawn](int from, int to) {
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = from; x < to; ++x)
                if (drawn.pixelColor(x, y) != drawn.pixelColor(0, 0)) return true;
        return false;
    };
    EXPECT_TRUE(inkBetween(1, 20));
    EXPECT_TRUE(inkBetween(drawn.width() - 20, drawn.width()));
    // The whole row is in the caption font: its folder and its remove symbol
    // are the caption's size.
    const int side = QFontInfo(cut->font()).pixelSize();
    ASSERT_LT(side, 14);
    QLabel* folder = nullptr;
    for (auto* label : cut->parentWidget()->findChildren<QLabel*>())
        if (label->property("symbol").toString() == "folder") folder = label;
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->pixmap().deviceIndependentSize().toSize(), QSize(side, side));
    auto* remove = cut->parentWidget()->findChild<QToolButton*>();
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->iconSize(), QSize(side, side));

    // The excluded folders' block is a column of its own, its parts 6 apart;
    // the pane's rows stay 8 apart.
    QLabel* heading = nullptr;
    for (auto* label : view.findChildren<QLabel*>())
        if (label->text() == "Excluded folders") heading = label;
    ASSERT_NE(heading, nullptr);
    QWidget* headingRow = heading->parentWidget();
    ASSERT_EQ(headingRow->parentWidget(), area->parentWidget());
    EXPECT_EQ(area->geometry().top() - headingRow->geometry().bottom() - 1, 6);
    QCheckBox* pause = nullptr;
    for (auto* box : view.findChildren<QCheckBox*>())
        if (box->text() == "Pause uploads") pause = box;
    ASSERT_NE(pause, nullptr);
    const QWidget* pane = pause->parentWidget();
    const QWidget* next = nullptr;
    for (auto* child : pane->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isVisible() && child->geometry().top() > pause->geometry().bottom() &&
            (!next || child->geometry().top() < next->geometry().top()))
            next = child;
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->geometry().top() - pause->geometry().bottom() - 1, 8);
}

// A measured library's four lines of figures wrap at the row's width and are
// shown whole, in English and in Italian, the last one ("Local database")
// included.
TEST(PreferencesViewTest, TheStorageFiguresShowAllTheirLines) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    for (const char* language : {"en", "it_IT"}) {
        platform::L10n::resetForTesting();
        PreferencesTexts::registerTranslations();
        platform::L10n::setLanguage(language);
        platform::UserDefaults defaults(platform::testing::makeScratchFolder("figures") / "d.json");
        auto sync = std::make_shared<ExclusionsOnlySync>();
        sync->database = true;
        const auto content = shownOverSync(defaults, sync);
        auto& view = *content->findChild<PreferencesView*>();
        ASSERT_TRUE(sync->pendingEstimate);
        LibraryStorageEstimate measured{};
        measured.folders = 1;
        measured.assets = 4;
        measured.uploadedThumbs = 4;
        measured.uploadedTiers = 8;
        measured.uploadedProxies = 2;
        measured.originalsBytes = 1'100'000;
        measured.estimatedCloudBytes = 5'000'000;
        measured.predictedCloudBytes = 16'800'000;
        measured.localStoreBytes = 634'000;
        sync->pendingEstimate(measured);
        time.runUntilIdle();
        view.redraw();
        QApplication::processEvents();
        QLabel* figures = nullptr;
        for (auto* label : view.findChildren<QLabel*>())
            if (label->text().count('\n') == 3) figures = label;
        ASSERT_NE(figures, nullptr) << language;
        EXPECT_GE(figures->height(), figures->heightForWidth(figures->width()))
            << language << ": " << figures->text().toStdString();
    }
    platform::L10n::resetForTesting();
}

// Switching sync on asks first: a sheet headed by the upload symbol and its
// question, whose Cancel writes nothing and whose Turn On writes the switch.
TEST(PreferencesViewTest, TurningSyncOnAsksUnderTheUploadSymbolFirst) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    platform::UserDefaults defaults(platform::testing::makeScratchFolder("asks") / "d.json");
    auto sync = std::make_shared<ExclusionsOnlySync>();
    sync->enabled = false;
    const auto content = shownOverSync(defaults, sync);
    auto& view = *content->findChild<PreferencesView*>();
    const auto syncSwitch = [&] {
        for (auto* box : view.findChildren<QCheckBox*>())
            if (box->text() == "Sync library with the cloud") return box;
        return static_cast<QCheckBox*>(nullptr);
    };
    for (const bool turnOn : {false, true}) {
        QString heading, symbol;
        bool iconShown = false;
        int width = 0, bulletDots = 0, bulletTexts = 0;
        QColor turnOnFill, turnOnTitle;
        QTimer::singleShot(0, [&] {
            auto* ask = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!ask) return;
            // The symbol and the question in a row over the bullets, 460 wide.
            auto* title = ask->findChild<QLabel*>("confirmationTitle");
            auto* picture = ask->findChild<QLabel*>("confirmationSymbol");
            if (!title || !picture) return;
            heading = title->text();
            symbol = picture->property("symbol").toString();
            iconShown = !picture->pixmap().isNull();
            width = ask->width();
            for (auto* label : ask->findChildren<QLabel*>()) {
                bulletDots += label->text() == QString::fromUtf8("\u2022");
                bulletTexts += label->objectName() == "confirmationBullet";
            }
            for (auto* button : ask->findChildren<QPushButton*>()) {
                if (button->text() == "Turn On") {
                    turnOnFill = button->palette().color(QPalette::Button);
                    turnOnTitle = button->palette().color(QPalette::ButtonText);
                }
                if ((button->text() == "Turn On") == turnOn) button->click();
            }
        });
        ASSERT_NE(syncSwitch(), nullptr);
        syncSwitch()->click();
        QApplication::processEvents();
        EXPECT_EQ(heading, "Turn on cloud sync?");
        EXPECT_EQ(symbol, "icloud.and.arrow.up");
        EXPECT_TRUE(iconShown);
        EXPECT_EQ(width, 460);
        // "Turn On" is the prominent button, filled with the amber tint.
        EXPECT_EQ(turnOnFill, PreferencesView::accent());
        EXPECT_EQ(turnOnTitle, QColor(Qt::white));
        EXPECT_GE(bulletTexts, 5);
        EXPECT_EQ(bulletDots, bulletTexts);
        EXPECT_EQ(bool(defaults.object("BTLibrarySyncEnabled")), turnOn);
    }
    time.runUntilIdle();
}

// An earlier session's figures arrive while the sheet is open: the sheet grows
// to its new bullets, each shown in all its lines.
TEST(PreferencesViewTest, TheSyncSheetGrowsToBulletsThatArriveWhileItIsOpen) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    platform::UserDefaults defaults(platform::testing::makeScratchFolder("grows") / "d.json");
    auto sync = std::make_shared<ExclusionsOnlySync>();
    sync->enabled = false;
    sync->database = true;
    const auto content = shownOverSync(defaults, sync);
    auto& view = *content->findChild<PreferencesView*>();
    int bulletsBefore = -1, bulletsAfter = -1;
    QStringList clipped;
    QTimer::singleShot(0, [&] {
        auto* ask = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!ask || !sync->pendingEstimate) return;
        bulletsBefore = int(ask->findChildren<QLabel*>("confirmationBullet").size());
        LibraryStorageEstimate earlier{};
        earlier.folders = 3;
        earlier.assets = 120;
        sync->pendingEstimate(earlier);
        QApplication::processEvents();
        const auto bullets = ask->findChildren<QLabel*>("confirmationBullet");
        bulletsAfter = int(bullets.size());
        for (auto* bullet : bullets)
            if (bullet->height() < bullet->heightForWidth(bullet->width()) ||
                !ask->rect().contains(QRect(bullet->mapTo(ask, QPoint()), bullet->size())))
                clipped << bullet->text();
        ask->reject();
    });
    for (auto* box : view.findChildren<QCheckBox*>())
        if (box->text() == "Sync library with the cloud") box->click();
    QApplication::processEvents();
    EXPECT_EQ(bulletsAfter, bulletsBefore + 1);
    EXPECT_TRUE(clipped.isEmpty()) << clipped.join(" | ").toStdString();
    time.runUntilIdle();
}

// The installed applications are listed each time the Open With pane is
// shown, once for all six families, and an application picked with "Other…"
// stays only while the pane does.
TEST(PreferencesViewTest, OpenWithListsTheApplicationsAnewEachTimeItIsShown) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    platform::UserDefaults defaults(platform::testing::makeScratchFolder("listing") / "d.json");
    auto listings = std::make_shared<int>(0);
    const auto content = preferencesViewShownContent([&defaults, listings] {
        auto s = viewTestServices(defaults);
        s.candidates = [listings](OpenWithFamily) {
            ++*listings;
            return std::vector<OpenWithPreferences::Candidate>{};
        };
        return s;
    });
    auto& view = *content->findChild<PreferencesView*>();
    EXPECT_EQ(*listings, 0);  // the first pane is the cloud's
    view.selectPane(PreferencesPane::openWith);
    EXPECT_EQ(*listings, 6);
    const auto program = platform::testing::makeScratchFolder("other") / "tool";
    std::ofstream(program) << "#!/bin/sh\n";
    ::chmod(program.c_str(), 0755);
    ASSERT_TRUE(view.model().chooseOtherApplication(OpenWithFamily::pdf, program.string()));
    view.redraw();
    EXPECT_EQ(*listings, 6);  // a redraw lists nothing
    EXPECT_EQ(view.model().openWithEntries(OpenWithFamily::pdf).size(), 3u);
    view.selectPane(PreferencesPane::search);
    view.selectPane(PreferencesPane::openWith);
    EXPECT_EQ(*listings, 12);
    EXPECT_EQ(view.model().openWithEntries(OpenWithFamily::pdf).size(), 2u);
    platform::UserDefaults::standard().removeObject("BTOpenWith.pdf");
    platform::UserDefaults::standard().removeObject("BTOpenWith.pdf.path");
}

TEST(PreferencesViewTest, TheSettingsWindowKeepsItsPaneAndNewContentOpensOnTheFirst) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    // The window lives for the process, and so must what its view reads.
    static platform::UserDefaults defaults(platform::testing::makeScratchFolder("window") / "d.json");
    setPreferencesServicesFactory([] { return viewTestServices(defaults); });
    showSettingsWindow();
    QWidget* window = settingsWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Settings"));
    EXPECT_EQ(window->size(), QSize(640, 525));
    auto* view = window->findChild<PreferencesView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->pane(), PreferencesPane::cloud);
    view->selectPane(PreferencesPane::print);
    window->close();
    showSettingsWindow();
    EXPECT_EQ(settingsWindow(), window);
    EXPECT_EQ(window->findChild<PreferencesView*>()->pane(), PreferencesPane::print);
    window->close();

    std::unique_ptr<QWidget> fresh(makePreferencesContent([] {}));
    EXPECT_EQ(fresh->findChild<PreferencesView*>()->pane(), PreferencesPane::cloud);
    setPreferencesServicesFactory(nullptr);
}

}  // namespace
}  // namespace quillmarsh

namespace quillmarsh {
namespace {

// "Other…" lists only what can be chosen: folders to walk, desktop entries
// and executable files.
TEST(PreferencesViewTest, TheOtherApplicationPanelListsOnlyApplications) {
    namespace fs = std::filesystem;
    const fs::path folder = platform::testing::makeScratchFolder("other-application");
    fs::create_directories(folder / "apps");
    for (const char* name : {"viewer.desktop", "tool", "photo.jpg", "notes.txt"})
        std::ofstream(folder / name) << "x";
    fs::permissions(folder / "tool", fs::perms::owner_all);
    const struct {
        const char* name;
        bool listed;
    } cases[] = {{"apps", true},
                 {"viewer.desktop", true},
                 {"tool", true},
                 {"photo.jpg", false},
                 {"notes.txt", false}};
    for (const auto& c : cases)
        EXPECT_EQ(preferencesListsAsApplication(
                      QFileInfo(QString::fromStdString((folder / c.name).string()))),
                  c.listed)
            << c.name;
}

TEST(OpenWithIconsTest, IconsAreKeptByPathAndSizeAndEditsHereHaveNone) {
    platform::qt::ensureTestApplication();
    EXPECT_EQ(platform::qt::ApplicationIcons::key(platform::URL::fileURL("/a/viewer.desktop"), 16),
              "/a/viewer.desktop@16.0");
    auto& defaults = platform::UserDefaults::standard();
    defaults.removeObject("BTOpenWith.raw");
    OpenWithPreferences::applicationsChanged();
    EXPECT_EQ(editTargetIcon(platform::URL::fileURL("/photos/IMG_1.CR3")), std::nullopt);
}

// An entry whose icon names a FIFO or a device gets the fallback icon at
// once: nothing opens them.
TEST(OpenWithIconsTest, AnIconThatIsNoRegularFileIsNeverOpened) {
    platform::qt::ensureTestApplication();
    const auto folder = platform::testing::makeScratchFolder("openwith-fifo-icon");
    ASSERT_EQ(::mkfifo((folder / "icon.png").c_str(), 0600), 0);
    for (const std::string& icon : {(folder / "icon.png").string(), std::string("/dev/zero")}) {
        SCOPED_TRACE(icon);
        const auto entry = folder / ("fifo" + std::to_string(icon.size()) + ".desktop");
        std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Odd\nExec=/bin/true\n"
                             << "Icon=" << icon << "\n";
        (void)platform::qt::ApplicationIcons::icon(platform::URL::fileURL(entry.string()), 16);
    }
}

TEST(OpenWithIconsTest, OpenWithMenusShowEachApplicationsIcon) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    const auto folder = platform::testing::makeScratchFolder("openwith-icons");
    QImage square(32, 32, QImage::Format_ARGB32);
    square.fill(QColor(30, 140, 220));
    const std::string iconPath = (folder / "viewer.png").string();
    ASSERT_TRUE(square.save(QString::fromStdString(iconPath)));
    const auto entry = folder / "viewer.desktop";
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Image Viewer\nExec=/bin/true\n"
                         << "Icon=" << iconPath << "\n";
    platform::UserDefaults defaults(folder / "d.json");
    const auto content = preferencesViewShownContent([&defaults, entry] {
        auto s = viewTestServices(defaults);
        s.candidates = [entry](OpenWithFamily) {
            return std::vector<OpenWithPreferences::Candidate>{
                {platform::URL::fileURL(entry.string()), "viewer.desktop", "Image Viewer"}};
        };
        return s;
    });
    auto& view = *content->findChild<PreferencesView*>();
    view.selectPane(PreferencesPane::openWith);
    QApplication::processEvents();
    // Each family's title stands over its subtitle, a secondary caption of
    // at most two lines.
    QLabel* subtitle = nullptr;
    for (auto* label : view.findChildren<QLabel*>("menuSubtitle"))
        if (label->text() == "JPEG, PNG, TIFF, HEIC and every other photo the grid shows")
            subtitle = label;
    ASSERT_NE(subtitle, nullptr);
    EXPECT_LT(subtitle->font().pointSizeF(), view.font().pointSizeF());
    EXPECT_EQ(subtitle->palette().color(QPalette::WindowText), QColor(160, 160, 166));
    EXPECT_LE(subtitle->maximumHeight(), 2 * subtitle->fontMetrics().lineSpacing());
    const auto buttons = view.findChildren<QToolButton*>();
    const auto images = std::ranges::find_if(
        buttons, [](QToolButton* b) { return b->menu() && b->text() == "System Default"; });
    ASSERT_NE(images, buttons.end());
    QMenu* menu = (*images)->menu();
    const auto actions = menu->actions();
    QStringList texts;
    for (QAction* action : actions) {
        texts << (action->isSeparator() ? QStringLiteral("—") : action->text());
        EXPECT_FALSE(action->isCheckable());  // the label alone shows the choice
    }
    EXPECT_EQ(texts, (QStringList{"System Default", "Quillmarsh", "—", "Image Viewer", "—", "Other…"}));
    QAction* viewer = actions[3];
    EXPECT_EQ(viewer->icon().pixmap(16, 16).toImage().pixelColor(8, 8), QColor(30, 140, 220));
    EXPECT_TRUE(actions[0]->icon().isNull());                    // "System Default"
    EXPECT_TRUE(actions.back()->icon().isNull());                // "Other…"
    EXPECT_FALSE((*images)->icon().isNull());                    // the label's dashed symbol
    const QString shots = QDir::currentPath() + "/preferences-panes";
    QDir().mkpath(shots);
    menu->popup(QPoint(0, 0));
    QApplication::processEvents();
    menu->grab().save(shots + "/Open With-menu.png");
    menu->hide();

    // Choosing the viewer makes the label show it with its icon.
    viewer->trigger();
    QApplication::processEvents();
    const auto relabelled = view.findChildren<QToolButton*>();
    const auto chosen = std::ranges::find_if(
        relabelled, [](QToolButton* b) { return b->menu() && b->text() == "Image Viewer"; });
    ASSERT_NE(chosen, relabelled.end());
    EXPECT_EQ((*chosen)->icon().pixmap(16, 16).toImage().pixelColor(8, 8), QColor(30, 140, 220));

    // Once its entry is gone, the label reads "Not installed" in grey beside
    // the amber triangle.
    std::filesystem::remove(entry);
    OpenWithPreferences::applicationsChanged();
    view.redraw();
    QApplication::processEvents();
    const auto gone = view.findChildren<QToolButton*>();
    const auto missing = std::ranges::find_if(
        gone, [](QToolButton* b) { return b->menu() && b->text() == "Not installed"; });
    ASSERT_NE(missing, gone.end());
    // At the label's own icon size: the icon carries the gap before the text.
    const QImage triangle = (*missing)->icon().pixmap((*missing)->iconSize()).toImage();
    bool amber = false;
    for (int y = 0; y < triangle.height(); ++y)
        for (int x = 0; x < triangle.width(); ++x)
            if (const QColor c = triangle.pixelColor(x, y); c.alpha() == 255)
                amber = amber || (c.red() >= 250 && std::abs(c.green() - 178) <= 3 && c.blue() <= 5);
    EXPECT_TRUE(amber);
    EXPECT_EQ((*missing)->palette().color(QPalette::ButtonText), QColor(160, 160, 166));
    content->grab().save(shots + "/Open With-not installed.png");
    OpenWithPreferences::setChoice(OpenWithSystemDefault{}, OpenWithFamily::images);
}

}  // namespace
}  // namespace quillmarsh
