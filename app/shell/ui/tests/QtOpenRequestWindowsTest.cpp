/*
 * The tests open real Qt windows, call QtOpenRequestWindows and check which windows are left
 * visible and what message box appears. The calls take no window argument, so the outcome depends
 * on the process's top-level windows; a guard therefore comes first in each test and hides what
 * was open before.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <memory>
#include <vector>

#include "app/shell/ui/QtOpenRequestWindows.hpp"
#include "platform/qt/QtTestApplication.hpp"

namespace quillmarsh {
namespace {

// Windows other tests of the process left open are hidden for the test and
// shown again after it, so the test sees only its own.
class OwnWindowsOnly {
public:
    OwnWindowsOnly() {
        platform::qt::ensureTestApplication();
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->isVisible()) {
                // QPointer turns null when its widget is deleted, so a window that dies during the
                // test is skipped in the destructor.
                hidden_.emplace_back(widget);
                widget->hide();
            }
    }
    ~OwnWindowsOnly() {
        for (const QPointer<QWidget>& widget : hidden_)
            if (widget) widget->show();
    }

private:
    std::vector<QPointer<QWidget>> hidden_;
};

TEST(QtOpenRequestWindows, ClosesAllButTheFirstAndKeepsSheets) {
    OwnWindowsOnly own;
    QWidget first;
    first.show();
    QWidget palette(nullptr, Qt::Tool);
    palette.show();
    QWidget other;
    other.show();
    // Never shown, so it must still be hidden after the calls.
    QWidget hidden;
    // The sheet has the first window as its parent and must survive along with it.
    QDialog sheet(&first);
    sheet.setWindowModality(Qt::WindowModal);
    sheet.show();

    QtOpenRequestWindows windows;
    windows.closeAllButFirstVisibleWindow();
    windows.activateFirstWindow();
    EXPECT_TRUE(first.isVisible());
    EXPECT_FALSE(palette.isVisible());
    EXPECT_FALSE(other.isVisible());
    EXPECT_FALSE(hidden.isVisible());
    EXPECT_TRUE(sheet.isVisible());
}

TEST(QtOpenRequestWindows, ARefusalIsAWarningOverTheFirstWindow) {
    OwnWindowsOnly own;
    QWidget first;
    first.show();
    QtOpenRequestWindows windows;
    windows.tellRefusal("“trip” can't be opened", "There is no file or folder at /p/trip.");
    // Searching the first window's children also proves that the box belongs to that window.
    const auto boxes = first.findChildren<QMessageBox*>();
    // The later lines index boxes[0], so a wrong count has to end the test here.
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0]->isVisible());
    EXPECT_EQ(boxes[0]->icon(), QMessageBox::Warning);
    EXPECT_EQ(boxes[0]->text().toStdString(), "“trip” can't be opened");
    EXPECT_EQ(boxes[0]->informativeText().toStdString(), "There is no file or folder at /p/trip.");
    boxes[0]->close();
}

}  // namespace
}  // namespace quillmarsh
