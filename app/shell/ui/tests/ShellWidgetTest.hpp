// Fixture of the shell's widget tests: English texts, the test application,
// a folder manager of its own and the test clock.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "app/folders/tests/TestFolderManager.hpp"
#include "platform/L10n.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh::testing {

class ShellWidgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::L10n::resetForTesting();
        platform::L10n::setLanguage("en");
        platform::qt::ensureTestApplication();
        folders = makeTestFolderManager();
    }
    void TearDown() override {
        time.runUntilIdle();
        folders.reset();
        platform::L10n::resetForTesting();
    }

    platform::testing::TestTimeScope time;
    std::shared_ptr<FolderManager> folders;
};

}  // namespace quillmarsh::testing
