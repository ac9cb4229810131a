/*
 * Drives EXIFPaneModel with a fake reader that returns the file's name as its one property, so the
 * shown properties tell which file they came from. The file changes at once, while the properties
 * wait for the reader's answer, which is delivered when the test loop runs.
 */
#include <gtest/gtest.h>

#include <latch>
#include <string>

#include "app/inspector/EXIFPaneModel.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

using platform::Value;
using platform::ValueMap;

TEST(EXIFPaneModel, KeepsThePreviousPropertiesUntilTheNewOnesAndDropsALateAnswer) {
    platform::testing::TestTimeScope time;
    // Holds the read of a.jpg until that of b.jpg has begun, which needs two reads to run at once.
    std::latch secondRead(1);
    auto model = EXIFPaneModel::make([&](const std::filesystem::path& path) {
        if (path == "/photos/a.jpg") secondRead.wait();  // answers after b
        if (path == "/photos/b.jpg") secondRead.count_down();
        return ValueMap{{"Name", Value(path.filename().string())}};
    });
    int changes = 0;
    model->onChange = [&] { ++changes; };

    model->load(platform::URL::fileURL("/photos/first.jpg"));
    time.runUntilIdle();
    EXPECT_EQ(model->properties(), (ValueMap{{"Name", Value("first.jpg")}}));

    model->load(platform::URL::fileURL("/photos/a.jpg"));
    EXPECT_EQ(model->file()->lastPathComponent(), "a.jpg");  // at once
    EXPECT_EQ(model->properties(), (ValueMap{{"Name", Value("first.jpg")}}));
    model->load(platform::URL::fileURL("/photos/b.jpg"));
    time.runUntilIdle();
    EXPECT_EQ(model->file()->lastPathComponent(), "b.jpg");
    EXPECT_EQ(model->properties(), (ValueMap{{"Name", Value("b.jpg")}}));

    // Clearing needs no read: file and properties are gone before the loop runs again, with a
    // single notification.
    changes = 0;
    model->load(std::nullopt);
    EXPECT_FALSE(model->file());
    EXPECT_TRUE(model->properties().empty());
    EXPECT_EQ(changes, 1);
}

}  // namespace
}  // namespace quillmarsh
