#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <fstream>
#include <memory>
#include <vector>

#include "app/log/BufferedLogger.hpp"
#include "app/palettes/MGPaletteController.hpp"
#include "app/palettes/ui/MGPalettePanel.hpp"
#include "app/palettes/ui/OFXParamsPanelController.hpp"
#include "app/palettes/ui/OFXPresetImages.hpp"
#include "ofx-host/OFXPluginPresets.hpp"
#include "ofx-host/tests/OFXTestBundles.hpp"
#include "platform/AlertSound.hpp"
#include "platform/qt/ElidedLabel.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

struct Report {
    ofxhost::OFXParamDictionary values;
    bool final;
};

struct OFXPalette : ::testing::Test {
    platform::testing::TestTimeScope time;
    std::filesystem::path root = platform::testing::makeScratchFolder("ofx-palette");
    platform::UserDefaults defaults{root / "defaults.json"};
    std::unique_ptr<ofxhost::MGOFXHost> host;
    std::vector<Report> reports;
    int closed = 0;

    void SetUp() override {
        platform::qt::ensureTestApplication();
        MGPaletteController::setDefaults(&defaults);
        host = std::make_unique<ofxhost::MGOFXHost>();
        ofxhost::testing::makeBundle(root / "plugins", "gain");
        host->setPluginSearchRoots(std::vector<std::string>{(root / "plugins").string()});
    }
    void TearDown() override { MGPaletteController::setDefaults(nullptr); }
    std::unique_ptr<OFXParamsPanelController> open(ofxhost::OFXParamDictionary values = {}) {
        return std::make_unique<OFXParamsPanelController>(
            *host, "test.gain", "Gain", values,
            [this](const ofxhost::OFXParamDictionary& v, bool final) {
                reports.push_back({v, final});
            },
            [this] { ++closed; });
    }
};

TEST_F(OFXPalette, RowsShowTheValuesAndEditsReachTheOpener) {
    auto palette = open({{"gain", {2.5}}});
    MGPalettePanel* panel = palette->window();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->frame().width, 280);
    EXPECT_GE(panel->frame().height, 180);
    auto* field = panel->findChild<QLineEdit*>("gain#0");
    auto* slider = panel->findChild<QSlider*>("gain#0");
    ASSERT_TRUE(field && slider);
    EXPECT_EQ(field->text(), "2.5");
    EXPECT_EQ(field->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(slider->focusPolicy(), Qt::NoFocus);
    const QToolButton* reset = panel->findChild<QToolButton*>("gain");
    ASSERT_TRUE(reset);
    EXPECT_TRUE(reset->text().isEmpty());
    EXPECT_FALSE(reset->icon().isNull());

    field->setText("1.25");
    Q_EMIT field->editingFinished();
    ASSERT_FALSE(reports.empty());
    EXPECT_TRUE(reports.back().final);
    EXPECT_EQ(reports.back().values.at("gain"), (ofxhost::OFXParamList{1.25}));

    palette->apply({{"gain", {3.0}}});
    EXPECT_EQ(field->text(), "3");

    std::unique_ptr<QMenu> options(palette->buildOptionsMenu());
    std::vector<QString> titles;
    for (QAction* action : options->actions())
        if (!action->isSeparator()) titles.push_back(action->text());
    EXPECT_EQ(titles,
              (std::vector<QString>{"Reset to defaults", "Expand all", "Collapse all", "Close"}));
    palette->close();
    palette->close();
    EXPECT_EQ(closed, 1);
}

// A slider step shows its number in the field at once; a typed number is
// pulled into the slider's range and both show where it landed.
TEST_F(OFXPalette, TheFieldAndTheSliderOfARowFollowEachOther) {
    auto palette = open();
    MGPalettePanel* panel = palette->window();
    auto* field = panel->findChild<QLineEdit*>("gain#0");
    auto* slider = panel->findChild<QSlider*>("gain#0");
    ASSERT_TRUE(field && slider);
    EXPECT_EQ(field->text(), "1");

    slider->setValue(slider->maximum() / 2);
    EXPECT_EQ(field->text(), "2");
    EXPECT_EQ(palette->flow().values().at("gain"), (ofxhost::OFXParamList{2.0}));
    ASSERT_FALSE(reports.empty());
    EXPECT_FALSE(reports.back().final);

    field->setText("250");
    Q_EMIT field->editingFinished();
    EXPECT_EQ(field->text(), "4");
    EXPECT_EQ(slider->value(), slider->maximum());
    EXPECT_EQ(palette->flow().values().at("gain"), (ofxhost::OFXParamList{4.0}));
    EXPECT_TRUE(reports.back().final);

    field->setText("abc");
    Q_EMIT field->editingFinished();
    EXPECT_EQ(field->text(), "0");
    EXPECT_EQ(slider->value(), slider->minimum());
}

TEST_F(OFXPalette, TheColourDialogDragsLiveAndACancelPutsTheColourBack) {
    auto palette = open();
    MGPalettePanel* panel = palette->window();
    QToolButton* well = nullptr;
    for (auto* button : panel->findChildren<QToolButton*>("tint"))
        if (button->property("rgba").isValid()) well = button;
    ASSERT_TRUE(well);
    auto tint = [&] { return reports.back().values.at("tint"); };

    well->click();
    auto* dialog = panel->findChild<QColorDialog*>("tint#dialog");
    ASSERT_TRUE(dialog);
    dialog->setCurrentColor(QColor::fromRgbF(1, 0, 0));
    ASSERT_FALSE(reports.empty());
    EXPECT_FALSE(reports.back().final);
    EXPECT_EQ(tint(), (ofxhost::OFXParamList{1.0, 0.0, 0.0}));
    dialog->setCurrentColor(QColor::fromRgbF(0, 1, 0));
    time.advanceAndRun(0.1);
    EXPECT_FALSE(reports.back().final);
    EXPECT_EQ(tint(), (ofxhost::OFXParamList{0.0, 1.0, 0.0}));
    dialog->accept();
    EXPECT_TRUE(reports.back().final);
    EXPECT_EQ(tint(), (ofxhost::OFXParamList{0.0, 1.0, 0.0}));
    // The well shows the colour chosen.
    EXPECT_EQ(well->property("rgba").toList().value(1).toDouble(), 1.0);

    well->click();
    time.runUntilIdle();
    dialog = nullptr;
    for (auto* d : panel->findChildren<QColorDialog*>("tint#dialog"))
        if (d->isVisible()) dialog = d;
    ASSERT_TRUE(dialog);
    const std::size_t before = reports.size();
    dialog->setCurrentColor(QColor::fromRgbF(0, 0, 1));
    EXPECT_EQ(tint(), (ofxhost::OFXParamList{0.0, 0.0, 1.0}));
    dialog->reject();
    EXPECT_GT(reports.size(), before + 1);
    EXPECT_TRUE(reports.back().final);
    EXPECT_EQ(tint(), (ofxhost::OFXParamList{0.0, 1.0, 0.0}));
}

QAction* menuItem(QMenu& menu, const QString& title) {
    for (QAction* action : menu.actions())
        if (action->text() == title) return action;
    return nullptr;
}

TEST_F(OFXPalette, APresetKeepsTheValuesOfTheClickAndTheSnapshotAsItsThumbnail) {
    using ofxhost::OFXPluginPresets;
    std::filesystem::remove_all(OFXPluginPresets::presetsFolder("test.gain"));
    int beeps = 0;
    platform::setAlertSoundPlayer([&] { ++beeps; });
    auto palette = open({{"gain", {2.5}}});
    std::function<void(std::optional<std::string>)> nameReply;
    std::function<void(std::optional<cameraraw::MGDevelopedImage>)> snapshotReply;
    std::vector<int> asked;
    palette->onRequestPresetName = [&](const std::string& suggested, auto reply) {
        EXPECT_EQ(suggested, "Gain");
        nameReply = reply;
    };
    palette->onRequestSnapshot = [&](int longEdge, auto reply) {
        asked.push_back(longEdge);
        snapshotReply = reply;
    };
    auto clickSave = [&] {
        std::unique_ptr<QMenu> menu(palette->buildPresetsMenu());
        menuItem(*menu, "Save preset…")->trigger();
    };
    cameraraw::MGDevelopedImage snapshot{4, 2, 8, std::vector<std::uint8_t>(4 * 2 * 4, 200), {}};

    clickSave();
    nameReply(std::string(" \n "));
    EXPECT_TRUE(asked.empty());

    clickSave();
    palette->apply({{"gain", {3.0}}});
    nameReply(std::string("  Soft glow\n"));
    EXPECT_EQ(asked, std::vector<int>{320});
    snapshotReply(snapshot);
    auto entries = OFXPluginPresets::list("test.gain");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "Soft glow");
    EXPECT_EQ(OFXPluginPresets::loadValues(entries[0].fileURL)->at("gain"),
              ofxhost::OFXParamList{2.5});
    ASSERT_TRUE(entries[0].thumbnailURL);
    EXPECT_EQ(presetThumbnailImage(*entries[0].thumbnailURL, 72).deviceIndependentSize(),
              QSizeF(144, 72));

    palette->apply({{"gain", {2.5}}});
    std::unique_ptr<QMenu> menu(palette->buildPresetsMenu());
    QAction* item = menuItem(*menu, "Soft glow");
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->isChecked());
    EXPECT_FALSE(item->icon().isNull());
    EXPECT_EQ(menu->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, menu.get()), 72);
    // A preset spoilt after the menu listed it: a beep, nothing applied.
    {
        std::ofstream spoil(entries[0].fileURL, std::ios::trunc);
        spoil << "{";
    }
    palette->apply({{"gain", {3.0}}});
    const std::size_t reportsBefore = reports.size();
    item->trigger();
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(reports.size(), reportsBefore);

    // Replies after the palette closed write nothing.
    clickSave();
    nameReply(std::string("Late"));
    palette.reset();
    snapshotReply(snapshot);
    EXPECT_FALSE(std::filesystem::exists(OFXPluginPresets::newPresetFileURL("Late", "test.gain")));
    platform::setAlertSoundPlayer({});
}

// Without the opener's naming dialog the suggested name is saved as it is:
// a blank one fails and says so; a snapshot without pixels still counts as
// a thumbnail given, and the older thumbnail goes.
TEST_F(OFXPalette, WithoutANamingDialogTheSuggestedNameIsSavedAsItIs) {
    using ofxhost::OFXPluginPresets;
    std::filesystem::remove_all(OFXPluginPresets::presetsFolder("test.gain"));
    auto clickSave = [](OFXParamsPanelController& palette) {
        std::unique_ptr<QMenu> menu(palette.buildPresetsMenu());
        menuItem(*menu, "Save preset…")->trigger();
    };

    OFXParamsPanelController blank(*host, "test.gain", " ", {{"gain", {2.5}}}, {}, {});
    clickSave(blank);
    EXPECT_EQ(blank.status().text(), "⚠️ Could not save preset “ ”");
    // A status too long for the footer ends in "…".
    ASSERT_TRUE(blank.window());
    const auto labels = blank.window()->findChildren<platform::qt::ElidedLabel*>();
    EXPECT_TRUE(std::ranges::any_of(labels, [](const platform::qt::ElidedLabel* label) {
        return label->text() == QString::fromUtf8("⚠️ Could not save preset “ ”");
    }));
    EXPECT_TRUE(OFXPluginPresets::list("test.gain").empty());

    auto palette = open({{"gain", {2.5}}});
    clickSave(*palette);
    auto entries = OFXPluginPresets::list("test.gain");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "Gain");
    EXPECT_FALSE(entries[0].thumbnailURL);
    EXPECT_EQ(palette->status().text(), "");

    std::filesystem::path thumbnail = entries[0].fileURL;
    thumbnail.replace_extension(".png");
    std::ofstream(thumbnail) << "old";
    palette->onRequestSnapshot = [](int, auto reply) { reply(cameraraw::MGDevelopedImage{}); };
    ::testing::internal::CaptureStdout();
    clickSave(*palette);
    BufferedLogger::shared().flushSynchronously();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(" params) → test.gain/Gain.json (+ thumbnail)"), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(thumbnail));
}

// A preset picked in the middle of a drag ends it with the final report: no
// settling report follows.
TEST_F(OFXPalette, APresetPickedDuringADragIsTheFinalReport) {
    using ofxhost::OFXPluginPresets;
    std::filesystem::remove_all(OFXPluginPresets::presetsFolder("test.gain"));
    ASSERT_TRUE(OFXPluginPresets::save("Bright", "test.gain", {{"gain", {3.0}}}, std::nullopt));
    auto palette = open();
    auto* slider = palette->window()->findChild<QSlider*>("gain#0");
    ASSERT_TRUE(slider);
    slider->setValue(slider->maximum() / 2);
    ASSERT_FALSE(reports.empty());
    EXPECT_FALSE(reports.back().final);

    std::unique_ptr<QMenu> menu(palette->buildPresetsMenu());
    menuItem(*menu, "Bright")->trigger();
    ASSERT_TRUE(reports.back().final);
    EXPECT_EQ(reports.back().values.at("gain"), (ofxhost::OFXParamList{3.0}));
    EXPECT_FALSE(palette->flow().draggingParam());
    const std::size_t count = reports.size();
    time.advanceAndRun(1.0);
    EXPECT_EQ(reports.size(), count);
}

TEST_F(OFXPalette, TheCornerGripResizesDownAndRight) {
    auto palette = open();
    MGPalettePanel* panel = palette->window();
    panel->show();
    panel->setOrigin({100, 100});
    // The grip has no meta-object of its own: found by its C++ type.
    MGPaletteResizeGrip* grip = nullptr;
    for (QWidget* child : panel->findChildren<QWidget*>())
        if (auto* g = dynamic_cast<MGPaletteResizeGrip*>(child)) grip = g;
    ASSERT_TRUE(grip);
    const PaletteRect before = panel->frame();
    const QPointF start = grip->mapToGlobal(QPointF(7, 7));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(7, 7), start, Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grip, &press);
    QMouseEvent move(QEvent::MouseMove, QPointF(47, 67), start + QPointF(40, 60), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grip, &move);
    EXPECT_EQ(panel->frame().x, before.x);
    EXPECT_EQ(panel->frame().y, before.y);
    EXPECT_EQ(panel->frame().width, before.width + 40);
    EXPECT_EQ(panel->frame().height, before.height + 60);
}

TEST_F(OFXPalette, ReopensWhereItWasInsideTheScreen) {
    {
        auto palette = open();
        palette->window()->show();
        palette->window()->setOrigin({120, 140});
    }
    EXPECT_EQ(defaults.stringForKey(ofxpalette::topLeftKey),
              std::optional<std::string>("{120, 140}"));
    auto palette = open();
    EXPECT_EQ(palette->window()->frame().x, 120);
    EXPECT_EQ(palette->window()->frame().y, 140);
}

}  // namespace
}  // namespace quillmarsh
