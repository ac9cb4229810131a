// gtest entry point shared by every test executable: points the XDG folders at
// a private temporary tree so no test touches the user's real files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "platform/ImageSource.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/testing/TestEnvironment.hpp"

int main(int argc, char** argv) {
    using platform::testing::scratchRoot;
    const auto& root = scratchRoot();
    // The test processes this one starts keep their files inside its tree.
    setenv(platform::testing::scratchParentVariable, root.c_str(), 1);
    for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
        auto dir = root / name;
        std::filesystem::create_directories(dir);
        setenv(name, dir.c_str(), 1);
    }
    // The system's data and configuration folders name the installed
    // applications and their defaults: a test sees only the MIME database.
    const auto systemData = root / "XDG_DATA_DIRS";
    std::filesystem::create_directories(systemData);
    if (const auto mime = platform::testing::systemMimeDatabase())
        std::filesystem::create_directory_symlink(*mime, systemData / "mime");
    setenv("XDG_DATA_DIRS", systemData.c_str(), 1);
    const auto systemConfig = root / "XDG_CONFIG_DIRS";
    std::filesystem::create_directories(systemConfig);
    setenv("XDG_CONFIG_DIRS", systemConfig.c_str(), 1);
    auto runtime = root / "runtime";
    std::filesystem::create_directories(runtime);
    chmod(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // Nor the desktop's session bus: the private runtime folder holds none.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The session log would otherwise take over the test's standard error.
    setenv("QUILLMARSH_LOG_KEEP_STDERR", "1", 1);
    // The image library sets an environment variable as it starts, which
    // races with threads that read the environment: start it before any.
    platform::prepareImageLibrary();

    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    // Settings changed by the last tests are written on the settings' own
    // queue: written before the tree goes, they cannot bring it back.
    platform::UserDefaults::standard().synchronize();
    std::error_code ec;
    if (!std::getenv("QM_KEEP_TEST_FILES")) std::filesystem::remove_all(root, ec);
    // Work a test left on a background queue may still be running: the
    // process ends without destroying static objects, which that work could
    // still be reading. A sanitizer build checks for leaks first, as it would
    // at exit.
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();
#endif
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(rc);
}
