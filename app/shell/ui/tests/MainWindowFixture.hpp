// Fixture of the main-window tests: each test starts as a launch does, with a
// selection and a folder manager of its own installed as the shared ones the
// window takes, and runs the window's queues on the test clock. The settings
// stay the process's: a test puts back what it changes there.
#pragma once

#include <gtest/gtest.h>

#include "app/browser/SelectionManager.hpp"
#include "app/folders/FolderManager.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh::testing {

class MainWindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        platform::qt::ensureTestApplication();
        // An earlier window's folder stays listed in the manager it used, with
        // its selection and the settings that manager read when it was made.
        platform::SharedInstance<SelectionManager>::replace(SelectionManager::create());
        FolderManager::installShared(FolderManager::create());
    }
    void TearDown() override { time.runUntilIdle(); }

    platform::testing::TestTimeScope time;
};

}  // namespace quillmarsh::testing
