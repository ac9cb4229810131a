#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QWidget>
#include <QWindow>
#include <memory>

#include "app/shell/ui/QtOpenRequestWindows.hpp"
#include "platform/qt/QtTestApplication.hpp"

namespace quillmarsh {
namespace {

TEST(QtOpenRequestWindows, ClosesAllButTheFirstAndKeepsSheets) {
    std::unique_ptr<QApplication> app;
    platform::qt::ensureTestApplication();
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (window->isVisible()) GTEST_SKIP() << "another test left a window open";
    QWidget first;
    first.show();
    QWidget palette(nullptr, Qt::Tool);
    palette.show();
    QWidget other;
    other.show();
    QWidget hidden;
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
    platform::qt::ensureTestApplication();
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (window->isVisible()) GTEST_SKIP() << "another test left a window open";
    QWidget first;
    first.show();
    QtOpenRequestWindows windows;
    windows.tellRefusal("“trip” can't be opened", "There is no file or folder at /p/trip.");
    const auto boxes = first.findChildren<QMessageBox*>();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0]->isVisible());
    EXPECT_EQ(boxes[0]->icon(), QMessageBox::Warning);
    EXPECT_EQ(boxes[0]->text().toStdString(), "“trip” can't be opened");
    EXPECT_EQ(boxes[0]->informativeText().toStdString(), "There is no file or folder at /p/trip.");
    boxes[0]->close();
}

}  // namespace
}  // namespace quillmarsh
