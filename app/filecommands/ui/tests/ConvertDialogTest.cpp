/*
 * Checks the Convert command from two sides. The first test calls runConvertCommand itself and
 * reads the modal window it opens through a ModalReader armed beforehand, because the call returns
 * only once that window is closed. The second builds ConvertOptionsView directly over a model,
 * without showing it, and compares row positions, enabled states and the summary text with fixed
 * numbers.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <string>
#include <vector>

#include "app/filecommands/FolderCommandScope.hpp"
#include "app/filecommands/ImageConvertService.hpp"
#include "app/filecommands/ui/ConvertDialog.hpp"
#include "platform/AlertSound.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

using platform::URL;

// What the modal window on screen shows, read once the event loop reaches
// it, and the window then closed with its cancel button.
struct ModalReader {
    std::vector<std::string> texts;
    std::vector<std::string> buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool holdsOptions = false;
    // Must be called before the command that opens the window: the zero timer waits until an event
    // loop runs, which here is the modal window's own. The lambda keeps `this`, so the reader has
    // to outlive the command's call.
    void readNext() {
        QTimer::singleShot(0, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            // ASSERT_NE leaves only this lambda; the test body goes on and then fails on the texts
            // it does not find.
            ASSERT_NE(modal, nullptr);
            if (auto* alert = qobject_cast<QMessageBox*>(modal)) {
                icon = alert->icon();
                for (auto* button : alert->buttons())
                    buttons.push_back(button->text().toStdString());
            }
            // The options view has no meta-object of its own: findChild
            // would take any widget for it.
            for (auto* widget : modal->findChildren<QWidget*>())
                holdsOptions = holdsOptions || dynamic_cast<ConvertOptionsView*>(widget);
            for (auto* label : modal->findChildren<QLabel*>())
                texts.push_back(label->text().toStdString());
            // The chosen option of each box lands in the same list as the labels, so shows() finds
            // either.
            for (auto* combo : modal->findChildren<QComboBox*>())
                texts.push_back(combo->currentText().toStdString());
            // Ends the window's event loop; without this the command's call would not come back to
            // the test.
            if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
        });
    }
    // Compares whole strings, case included; a part of a label's text does not count.
    bool shows(const std::string& text) const {
        return std::ranges::find(texts, text) != texts.end();
    }
};

TEST(ConvertDialog, RefusalsAndTheOptionsDialogShowTheModelsTexts) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    int beeps = 0;
    platform::setAlertSoundPlayer([&] { ++beeps; });
    // No reader is armed here: an empty list is expected to give one alert sound and no window,
    // and a window would block the test.
    runConvertCommand(nullptr, {});
    EXPECT_EQ(beeps, 1);
    // The player holds a reference to the local `beeps`, so it is taken out before the test ends.
    platform::setAlertSoundPlayer({});

    ModalReader mixed;
    mixed.readNext();
    runConvertCommand(nullptr, {URL::fileURL("/p/a.jpg"), URL::fileURL("/p/b.svg")});
    EXPECT_TRUE(mixed.shows("Convert photos and vector documents separately"));

    ModalReader options;
    options.readNext();
    runConvertCommand(nullptr, {URL::fileURL("/p/a.jpg"), URL::fileURL("/p/b.jpg")});
    EXPECT_TRUE(options.shows("Convert 2 files"));
    // An informational alert: the options under its texts, "Convert" and "Cancel".
    EXPECT_EQ(options.icon, QMessageBox::Information);
    EXPECT_TRUE(options.holdsOptions);
    EXPECT_EQ(options.buttons, (std::vector<std::string>{"Convert", "Cancel"}));
    EXPECT_TRUE(options.shows(
        "Each photo is written the way you see it now: the develop, the crop and the rotation "
        "are baked into the pixels, in sRGB. The originals are never touched and never "
        "overwritten, and no XMP sidecar is written next to the new files — the edits are "
        "already in them."));
    EXPECT_TRUE(options.shows("2 files → JPEG · next to the originals"));
    // This is the destination box's current text; the summary spells it with a small "n" and would
    // not match.
    EXPECT_TRUE(options.shows("Next to the originals"));
}

// The rows sit where the dialog puts them: labels right-aligned in 84 points,
// controls from 90 for 290, rows 25 high (the check box 20, the summary 16)
// and 6 apart; vector documents show only format, destination and summary.
TEST(ConvertDialog, TheOptionsSitInTheirRowsAndTheSummaryFollowsThem) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    const std::vector<ConvertDestination> formats = {
        {"public.jpeg", "JPEG", "jpg", true, platform::ConvertedFormat::jpeg},
        {"public.png", "PNG", "png", false, platform::ConvertedFormat::png}};
    auto made = ConvertDialogModel::make(
        {{URL::fileURL("/p/a.jpg"), URL::fileURL("/p/b.jpg"), URL::fileURL("/p/c.jpg")}, false},
        formats);
    ASSERT_TRUE(std::holds_alternative<ConvertDialogModel>(made));
    // The view keeps a reference to this model, which lives inside `made`; `made` is declared
    // first and so outlives the view.
    ConvertDialogModel& photos = std::get<ConvertDialogModel>(made);
    ConvertOptionsView view(photos);
    // Four rows of 25, the check box, the summary and five gaps: 100 + 20 + 16 + 30 = 166.
    EXPECT_EQ(view.size(), QSize(380, 4 * 25 + 20 + 16 + 5 * 6));
    EXPECT_EQ(view.formatBox->geometry(), QRect(90, 0, 290, 25));
    EXPECT_EQ(view.qualityBox->geometry(), QRect(90, 31, 290, 25));
    // Fourth row: three rows with their gaps above it, 3 * (25 + 6) = 93.
    EXPECT_EQ(view.destinationBox->geometry(), QRect(90, 93, 290, 25));
    EXPECT_EQ(view.keepMetadataBox->geometry(), QRect(90, 124, 290, 20));
    // Starts at 124 + 20 + 6 = 150 and is inset by 2 on both sides, 380 - 4 = 376.
    EXPECT_EQ(view.summaryLabel->geometry(), QRect(2, 150, 376, 16));
    for (QLabel* label : view.findChildren<QLabel*>()) {
        if (label == view.summaryLabel) continue;
        EXPECT_EQ(label->geometry().x(), 0);
        EXPECT_EQ(label->geometry().width(), 84);
        EXPECT_TRUE(label->alignment() & Qt::AlignRight);
    }
    EXPECT_TRUE(view.qualityBox->isEnabled());
    // setCurrentIndex emits its change signal before it returns, so the view has reacted without
    // an event loop.
    view.formatBox->setCurrentIndex(1);
    view.sizeBox->setCurrentIndex(2);
    EXPECT_FALSE(view.qualityBox->isEnabled());
    EXPECT_EQ(view.summaryLabel->text().toStdString(),
              "3 files → PNG · Long edge 2048 px · next to the originals");
    view.formatBox->setCurrentIndex(0);
    EXPECT_TRUE(view.qualityBox->isEnabled());

    auto vectorMade = ConvertDialogModel::make({{URL::fileURL("/p/a.svg")}, true},
                                               {ImageConvertService::vectorDestination()});
    ASSERT_TRUE(std::holds_alternative<ConvertDialogModel>(vectorMade));
    ConvertOptionsView vectors(std::get<ConvertDialogModel>(vectorMade));
    EXPECT_EQ(vectors.size(), QSize(380, 25 + 25 + 16 + 2 * 6));
    // isHidden and not isVisible: the view is never shown, so isVisible would be false for the
    // shown rows too.
    EXPECT_TRUE(vectors.qualityBox->isHidden());
    EXPECT_TRUE(vectors.keepMetadataBox->isHidden());
    EXPECT_EQ(vectors.destinationBox->geometry(), QRect(90, 31, 290, 25));
}

}  // namespace
}  // namespace quillmarsh
