// Fixture of the shell's widget tests: English texts, the test application,
// a folder manager of its own over a settings file of its own (what the
// widgets change there never reaches the process's settings), and the test
// clock.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "app/folders/tests/TestFolderManager.hpp"
#include "platform/L10n.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh::testing {

class ShellWidgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::L10n::resetForTesting();
        platform::L10n::setLanguage("en");
        platform::qt::ensureTestApplication();
        settings = std::make_unique<platform::UserDefaults>(
            platform::testing::makeScratchFolder("shell-settings") / "defaults.json");
        folders = makeTestFolderManager(*settings, platform::NotificationCenter::defaultCenter());
    }
    void TearDown() override {
        time.runUntilIdle();
        folders.reset();
        platform::L10n::resetForTesting();
    }

    platform::testing::TestTimeScope time;
    std::unique_ptr<platform::UserDefaults> settings;
    std::shared_ptr<FolderManager> folders;
};

}  // namespace quillmarsh::testing
