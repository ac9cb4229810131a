#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <string>
#include <vector>

#include "app/filecommands/FolderCommandScope.hpp"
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
    void readNext() {
        QTimer::singleShot(0, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            ASSERT_NE(modal, nullptr);
            for (auto* label : modal->findChildren<QLabel*>())
                texts.push_back(label->text().toStdString());
            for (auto* combo : modal->findChildren<QComboBox*>())
                texts.push_back(combo->currentText().toStdString());
            if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
        });
    }
    bool shows(const std::string& text) const {
        return std::ranges::find(texts, text) != texts.end();
    }
};

TEST(ConvertDialog, RefusalsAndTheOptionsDialogShowTheModelsTexts) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    int beeps = 0;
    platform::setAlertSoundPlayer([&] { ++beeps; });
    runConvertCommand(nullptr, {});
    EXPECT_EQ(beeps, 1);
    platform::setAlertSoundPlayer({});

    ModalReader mixed;
    mixed.readNext();
    runConvertCommand(nullptr, {URL::fileURL("/p/a.jpg"), URL::fileURL("/p/b.svg")});
    EXPECT_TRUE(mixed.shows("Convert photos and vector documents separately"));

    ModalReader options;
    options.readNext();
    runConvertCommand(nullptr, {URL::fileURL("/p/a.jpg"), URL::fileURL("/p/b.jpg")});
    EXPECT_TRUE(options.shows("Convert 2 files"));
    EXPECT_TRUE(options.shows("2 files → JPEG · next to the originals"));
    EXPECT_TRUE(options.shows("Next to the originals"));
}

}  // namespace
}  // namespace quillmarsh
