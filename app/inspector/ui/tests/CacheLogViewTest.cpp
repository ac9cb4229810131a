#include <gtest/gtest.h>

#include <QApplication>

#include "app/inspector/ui/CacheLogView.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/qt/QtTestApplication.hpp"

namespace quillmarsh {
namespace {

TEST(CacheLogView, KeepsTheChosenTabByItsStoredValue) {
    platform::qt::ensureTestApplication();
    auto& defaults = platform::UserDefaults::standard();
    defaults.removeObject(CacheLogView::selectedTabKey);
    {
        CacheLogView view;
        EXPECT_EQ(view.currentIndex(), 0);
        EXPECT_FALSE(defaults.object(CacheLogView::selectedTabKey));  // nothing written by showing
        view.setCurrentIndex(1);
        EXPECT_EQ(defaults.integerForKey(CacheLogView::selectedTabKey), CacheLogView::logTabValue);
    }
    {
        CacheLogView view;
        EXPECT_EQ(view.currentIndex(), 1);
    }
    defaults.set(CacheLogView::selectedTabKey, 8);  // a tab this view does not have yet
    {
        CacheLogView view;
        EXPECT_EQ(view.currentIndex(), 0);
        EXPECT_EQ(defaults.integerForKey(CacheLogView::selectedTabKey), 8);
    }
    defaults.removeObject(CacheLogView::selectedTabKey);
}

}  // namespace
}  // namespace quillmarsh
