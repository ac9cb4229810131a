// The confirmation opens at the saved option and its summary follows the
// option picked; it is an informational alert whose pop-up and summary stand
// at their fixed frames.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <filesystem>

#include "app/search/ui/KeywordExportDialog.hpp"
#include "platform/AlertSound.hpp"
#include "platform/qt/QtTestApplication.hpp"

namespace quillmarsh {
namespace {

TEST(KeywordExportDialogTest, TheSummaryFollowsThePickedThreshold) {
    platform::qt::ensureTestApplication();
    namespace ke = SearchKeywordExport;
    KeywordExportDialog dialog(0.5,
                               [](double t) { return std::to_string(static_cast<int>(t * 10)); });
    EXPECT_EQ(dialog.thresholds()->count(), 4);
    EXPECT_EQ(dialog.thresholds()->currentIndex(), 2);
    EXPECT_EQ(dialog.thresholds()->itemText(0).toStdString(),
              "Every recognized tag (0.10 and above)");
    EXPECT_EQ(dialog.summary()->text().toStdString(), "5");
    dialog.thresholds()->setCurrentIndex(3);
    EXPECT_DOUBLE_EQ(dialog.threshold(), ke::thresholdOptions[3]);
    EXPECT_EQ(dialog.summary()->text().toStdString(), "8");
    KeywordExportDialog stranger(0.42, [](double) { return std::string("x"); });
    EXPECT_EQ(stranger.thresholds()->currentIndex(), 0);
}

TEST(KeywordExportDialogTest, AnInformationalAlertWithThePopUpOverTheSummary) {
    platform::qt::ensureTestApplication();
    const QPalette saved = QApplication::palette();
    QPalette palette = saved;
    const QColor secondary(40, 200, 220);
    palette.setColor(QPalette::PlaceholderText, secondary);
    QApplication::setPalette(palette);
    {
        KeywordExportDialog dialog(0.3, [](double) { return std::string("12 photos · 30 new"); });
        dialog.show();
        QApplication::processEvents();

        // The informational icon, as the program's other alerts show it.
        auto* icon = dialog.findChild<QLabel*>("alertIcon");
        EXPECT_TRUE(icon && !icon->pixmap().isNull());
        if (icon) {
            const QMessageBox alert(QMessageBox::Information, QString(), QString());
            EXPECT_EQ(icon->pixmap().toImage(), alert.iconPixmap().toImage());
        }

        // The accessory: 340 x 53, the pop-up on top, the summary under it.
        QWidget* accessory = dialog.thresholds()->parentWidget();
        EXPECT_EQ(accessory, dialog.summary()->parentWidget());
        EXPECT_EQ(accessory->size(), QSize(340, 53));
        EXPECT_EQ(dialog.thresholds()->geometry(), QRect(0, 2, 340, 25));
        EXPECT_EQ(dialog.summary()->geometry(), QRect(2, 33, 340, 18));
        EXPECT_EQ(dialog.summary()->font().pixelSize(), 11);

        // The summary's text in the secondary colour.
        const QImage drawn = dialog.summary()->grab().toImage();
        int inked = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) {
                const QColor pixel = drawn.pixelColor(x, y);
                if (std::abs(pixel.red() - secondary.red()) < 8 &&
                    std::abs(pixel.green() - secondary.green()) < 8 &&
                    std::abs(pixel.blue() - secondary.blue()) < 8)
                    ++inked;
            }
        EXPECT_GT(inked, 10);

        // "Add Keywords", the default, and "Cancel".
        const auto buttons = dialog.findChildren<QPushButton*>();
        ASSERT_EQ(buttons.size(), 2);
        QPushButton* add = buttons[0]->text() == "Add Keywords" ? buttons[0] : buttons[1];
        QPushButton* cancel = add == buttons[0] ? buttons[1] : buttons[0];
        EXPECT_EQ(add->text().toStdString(), "Add Keywords");
        EXPECT_EQ(cancel->text().toStdString(), "Cancel");
        EXPECT_TRUE(add->isDefault());

        const std::filesystem::path shots = std::filesystem::path(QM_BINARY_DIR) / "screenshots";
        std::filesystem::create_directories(shots);
        EXPECT_TRUE(dialog.grab().save(
            QString::fromStdString((shots / "keyword-export-confirmation.png").string())));
    }
    QApplication::setPalette(saved);
}

// A command with no photos sounds the program's alert sound.
TEST(KeywordExportDialogTest, TheBeepIsTheProgramsAlertSound) {
    platform::qt::ensureTestApplication();
    int played = 0;
    platform::setAlertSoundPlayer([&played] { ++played; });
    KeywordExportDialog::presenter(nullptr, {}).beep();
    platform::setAlertSoundPlayer({});
    EXPECT_EQ(played, 1);
}

}  // namespace
}  // namespace quillmarsh
