#include "app/shell/AppDelegate.hpp"

#include <string>

#include "app/shell/BufferedLogger.hpp"
#include "app/shell/BundleIdentityMigration.hpp"
#include "app/shell/BundleInfo.hpp"
#include "app/shell/FileLogger.hpp"
#include "app/shell/SandboxDataMigration.hpp"
#include "app/shell/TindlewoodCleanup.hpp"
#include "platform/UserDefaults.hpp"

namespace quillmarsh {

void AppDelegate::runMigrations() {
    BundleIdentityMigration::run();
    SandboxDataMigration::run();
}

void AppDelegate::launchServices() {
    FileLogger::shared();
    logLine("==================== Mossgardener Started ====================");
    logLine(std::string("App Version: ") + kApplicationVersion);
    if (auto problems = platform::UserDefaults::standard().loadProblems(); !problems.empty()) {
        logLine("⚠️ Preferenze: " + problems);
    }
    removeTindlewoodLeftovers();
}

void AppDelegate::flushBeforeTermination() {
    logLine("App terminating");
    BufferedLogger::shared().flushSynchronously();
    platform::UserDefaults::standard().synchronize();
}

}  // namespace quillmarsh
