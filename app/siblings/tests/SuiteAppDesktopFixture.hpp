// Test support: a private desktop for the sibling applications' lookups —
// applications folders in a temporary XDG tree (the user's and one system
// folder), a mimeapps.list, the last-run memory emptied, log lines captured
// and a workspace whose running applications and opens the test controls.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/siblings/SiblingsLog.hpp"
#include "app/siblings/SuiteAppLastRun.hpp"
#include "app/siblings/SuiteAppWorkspace.hpp"
#include "platform/Paths.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace quillmarsh::testing {

// Desktop entries for real, running applications and opens recorded.
class RecordingSuiteWorkspace final : public SuiteAppWorkspace {
public:
    // One recorded open() call; link and application are kept as plain strings so that tests can
    // compare them directly.
    struct Opened {
        std::string link;
        std::string application;
        SuiteAppOpenConfiguration configuration;
    };
    // Handed to the lookup as it stands and in this order, so a test may list the same copy twice.
    std::vector<RunningApplication> running;
    std::vector<Opened> opened;
    // Both values go to the completion of each open() until the test changes them; a test that
    // wants a clean second open has to reset them itself.
    std::optional<std::string> openError;
    std::optional<RunningApplication> receiver;

    std::vector<RunningApplication> runningApplications() override { return running; }
    // Lookups are passed to the real desktop workspace, so they read the entry files and the
    // mimeapps.list that the test has written.
    std::vector<platform::URL> urlsForApplications(std::string_view bundleID) override {
        return desktop_.urlsForApplications(bundleID);
    }
    std::optional<platform::URL> urlForApplicationToOpen(const platform::URL& link) override {
        return desktop_.urlForApplicationToOpen(link);
    }
    // Starts no program. The call is recorded first and the completion runs before open() returns,
    // so a test can check both `opened` and the log lines right after the call.
    void open(const platform::URL& link, const platform::URL& application,
              const SuiteAppOpenConfiguration& configuration, Completion completion) override {
        opened.push_back({link.absoluteString(), application.path(), configuration});
        if (completion) completion(openError, receiver);
    }

private:
    DesktopSuiteAppWorkspace desktop_;
};

class SuiteAppDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        systemData = platform::testing::makeScratchFolder("xdg-data");
        configDirs = platform::testing::makeScratchFolder("xdg-config");
        // The old values must be saved before the setenv calls below; afterwards the scratch paths
        // would be saved and restored instead.
        saveVariable("XDG_DATA_DIRS", savedDataDirs);
        saveVariable("XDG_CONFIG_DIRS", savedConfigDirs);
        setenv("XDG_DATA_DIRS", systemData.c_str(), 1);
        setenv("XDG_CONFIG_DIRS", configDirs.c_str(), 1);
        // The user's folder and mimeapps.list hang on dataHome() and configHome(), for which no
        // fresh scratch folder is made here, so whatever an earlier test left there is removed by
        // hand.
        std::filesystem::remove_all(userApplications());
        std::filesystem::remove(platform::Paths::configHome() / "mimeapps.list");
        platform::UserDefaults::standard().removeObject(std::string(SuiteAppLastRun::defaultsKey));
        // The sink holds a pointer to this fixture, so TearDown has to take it away before the
        // fixture is destroyed.
        SiblingsLog::setSinkForTesting([this](const std::string& line) { lines.push_back(line); });
    }
    void TearDown() override {
        SiblingsLog::setSinkForTesting(nullptr);
        restoreVariable("XDG_DATA_DIRS", savedDataDirs);
        restoreVariable("XDG_CONFIG_DIRS", savedConfigDirs);
        std::filesystem::remove_all(userApplications());
        std::filesystem::remove(platform::Paths::configHome() / "mimeapps.list");
        platform::UserDefaults::standard().removeObject(std::string(SuiteAppLastRun::defaultsKey));
    }

    static std::filesystem::path userApplications() {
        return platform::Paths::dataHome() / "applications";
    }
    std::filesystem::path systemApplications() const { return systemData / "applications"; }

    // An entry declaring `mimeTypes`, started by `exec`; its modification
    // time `age` seconds in the past.
    static platform::URL writeEntry(const std::filesystem::path& file, const std::string& mimeTypes,
                                    const std::string& exec = "/bin/true %u", int age = 0) {
        std::filesystem::create_directories(file.parent_path());
        {
            std::ofstream out(file, std::ios::trunc);
            out << "[Desktop Entry]\nType=Application\nName=Sibling\nExec=" << exec << "\n";
            // With empty `mimeTypes` the key is left out altogether, which gives an entry that
            // declares no scheme.
            if (!mimeTypes.empty()) out << "MimeType=" << mimeTypes << "\n";
        }
        // Set after the block above has closed the stream, since a later flush would date the file
        // anew. A full day is taken off besides `age`: age 0 gives a file 24 hours old, age 100
        // one that is 100 seconds older still. Moments shortly after a build date therefore still
        // lie in the past.
        std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() -
                                                   std::chrono::seconds(age) -
                                                   std::chrono::hours(24));
        return platform::URL::fileURL(file.string());
    }
    static void writeFile(const std::filesystem::path& file, const std::string& text) {
        std::filesystem::create_directories(file.parent_path());
        // The temporary stream closes at the end of the statement, so the text is on disk when the
        // function returns.
        std::ofstream(file, std::ios::trunc) << text;
    }
    // Replaces the whole mimeapps.list, so only the handler set last is in force. The `identifier`
    // comes without its suffix: "viewer.other" is written as "viewer.other.desktop;".
    static void setDefaultHandler(const std::string& scheme, const std::string& identifier) {
        writeFile(platform::Paths::configHome() / "mimeapps.list",
                  "[Default Applications]\nx-scheme-handler/" + scheme + "=" + identifier +
                      ".desktop;\n");
    }
    bool logged(const std::string& piece) const {
        for (const auto& line : lines)
            if (line.find(piece) != std::string::npos) return true;
        return false;
    }
    // Counts lines, not occurrences: a line that holds `piece` twice adds one.
    std::size_t loggedCount(const std::string& piece) const {
        std::size_t count = 0;
        for (const auto& line : lines) count += line.find(piece) != std::string::npos;
        return count;
    }

    std::filesystem::path systemData, configDirs;
    std::vector<std::string> lines;
    RecordingSuiteWorkspace workspace;

private:
    static void saveVariable(const char* name, std::optional<std::string>& slot) {
        const char* value = std::getenv(name);
        // The text is copied because a later setenv may invalidate the pointer from getenv. An
        // empty slot means the variable was not set, which differs from being set to an empty
        // text.
        slot = value ? std::optional<std::string>(value) : std::nullopt;
    }
    static void restoreVariable(const char* name, const std::optional<std::string>& slot) {
        if (slot)
            setenv(name, slot->c_str(), 1);
        else
            unsetenv(name);
    }
    std::optional<std::string> savedDataDirs, savedConfigDirs;
};

}  // namespace quillmarsh::testing
