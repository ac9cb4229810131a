#include <gtest/gtest.h>

#include <QApplication>
#include <string>

#include "app/inspector/CacheLogDefaults.hpp"
#include "app/inspector/ui/CacheLogView.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/qt/QtTestApplication.hpp"

namespace quillmarsh {
namespace {

TEST(CacheLogView, KeepsTheChosenTabByItsStoredValue) {
    platform::qt::ensureTestApplication();
    auto& defaults = platform::UserDefaults::standard();
    const std::string key = CacheLogDefaults::selectedLogTab.key();
    defaults.removeObject(key);
    {
        CacheLogView view;
        EXPECT_EQ(view.currentIndex(), 0);
        EXPECT_FALSE(defaults.object(key));  // nothing written by showing
        view.setCurrentIndex(1);
        EXPECT_EQ(defaults.integerForKey(key), CacheLogView::logTabValue);
    }
    {
        CacheLogView view;
        EXPECT_EQ(view.currentIndex(), 1);
    }
    defaults.set(key, 8);  // a tab this view does not have yet
    {
        CacheLogView view;
        EXPECT_EQ(view.currentIndex(), 0);
        EXPECT_EQ(defaults.integerForKey(key), 8);
    }
    defaults.removeObject(key);
}

}  // namespace
}  // namespace quillmarsh
