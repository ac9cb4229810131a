#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/sidebarsections/ReadOnlyShareAlert.hpp"
#include "app/xmp/XMPWriteGuard.hpp"

namespace quillmarsh {
namespace {

using platform::URL;

class ReadOnlyShareAlertTest : public ::testing::Test {
protected:
    void SetUp() override { XMPWriteGuard::setReadOnlyRoots({"/shares/Anna", "/shares/Ben"}); }
    void TearDown() override {
        XMPWriteGuard::resetForTesting();
        setReadOnlyShareAlertPresenter({});
    }
};

TEST_F(ReadOnlyShareAlertTest, NamesTheFirstReadOnlyPhotosFolderAndTheAction) {
    const std::vector<URL> mixed{URL::fileURL("/photos/own.jpg"),
                                 URL::fileURL("/shares/Ben/Beach/b.jpg"),
                                 URL::fileURL("/shares/Anna/Trip/a.jpg")};
    const auto alert = readOnlyShareAlert(mixed, "rating");
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "This folder is shared with you as read-only");
    EXPECT_EQ(alert->body,
              "“Beach” can't be changed here (rating). Ask the person who shared the folder for "
              "editing access.");
    EXPECT_EQ(alert->button, "OK");
    EXPECT_FALSE(readOnlyShareAlert({}, "rating"));
    EXPECT_FALSE(readOnlyShareAlert({URL::fileURL("/photos/own.jpg")}, "rating"));
}

TEST_F(ReadOnlyShareAlertTest, ShowsItOnceAndTellsTheCallerToStop) {
    std::vector<std::string> shown;
    setReadOnlyShareAlertPresenter(
        [&](const ReadOnlyShareAlert& alert) { shown.push_back(alert.body); });
    EXPECT_FALSE(presentReadOnlyShareAlert({URL::fileURL("/photos/own.jpg")}, "XMP reset"));
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(presentReadOnlyShareAlert(
        {URL::fileURL("/shares/Anna/Trip/a.jpg"), URL::fileURL("/shares/Anna/Trip/b.jpg")},
        "XMP reset"));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("(XMP reset)"), std::string::npos);

    setReadOnlyShareAlertPresenter({});
    EXPECT_TRUE(presentReadOnlyShareAlert({URL::fileURL("/shares/Anna/a.jpg")}, "rotation"))
        << "without a window the gesture still stops";
}

}  // namespace
}  // namespace quillmarsh
