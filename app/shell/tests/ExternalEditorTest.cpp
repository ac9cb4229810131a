/*
 * Tests the choice of a program for a photo in two steps: first the pure decision over a table,
 * then the whole opening with a fake launcher and a fake own editor. The second test records
 * starts, edits and console lines in local vectors and compares them after the main loop has run.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "app/shell/ExternalEditor.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/Workspace.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

using platform::URL;

TEST(ExternalEditorTest, TheChosenApplicationThenTheDesktopsDefaultThenTheOwnEditor) {
    const URL chosen = URL::fileURL("/usr/share/applications/org.example.Paint.desktop");
    const platform::InstalledApplication viewer{
        "org.example.Viewer.desktop", URL::fileURL("/usr/share/applications/org.example.Viewer.desktop"),
        "Viewer"};
    const platform::InstalledApplication itself{
        std::string(OpenWithPreferences::ownApplicationID),
        URL::fileURL("/usr/share/applications/com.mossgardener.Quillmarsh.desktop"), "Quillmarsh"};
    const OpenWithChoice application = OpenWithApplication{"org.example.Paint.desktop", chosen.path()};
    // An empty expected value means that no outside program is to be started. A chosen program
    // that no longer resolves falls back to the desktop's default; a default that is this program
    // itself yields nothing, and choosing this program ignores the viewer passed along.
    const struct {
        const char* name;
        OpenWithChoice choice;
        std::optional<URL> resolved;
        std::optional<platform::InstalledApplication> desktopDefault;
        std::optional<URL> expected;
    } cases[] = {
        {"chosen and installed", application, chosen, viewer, chosen},
        {"chosen but gone", application, std::nullopt, viewer, viewer.entry},
        {"the desktop's default", OpenWithSystemDefault{}, std::nullopt, viewer, viewer.entry},
        {"no default", OpenWithSystemDefault{}, std::nullopt, std::nullopt, std::nullopt},
        {"the default is this program", OpenWithSystemDefault{}, std::nullopt, itself, std::nullopt},
        {"this program chosen", OpenWithQuillmarsh{}, std::nullopt, viewer, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(externalEditorApplication(c.choice, c.resolved, c.desktopDefault), c.expected)
            << c.name;
}

// The chosen program gets the file; when it cannot be started, or this
// program is the choice, the own editor opens it. A start that failed says
// so in two lines, one that worked says nothing.
TEST(ExternalEditorTest, AnEditorThatCannotStartLeavesTheFileToTheOwnEditor) {
    platform::testing::TestTimeScope time;
    auto& defaults = platform::UserDefaults::standard();
    const auto program = platform::testing::makeScratchFolder("apps") / "paint";
    std::ofstream(program) << "#!/bin/sh\n";
    ::chmod(program.c_str(), 0755);
    std::vector<std::string> starts, edited, console;
    const auto say = [&console](const std::string& line) { console.push_back(line); };
    int failure = 0;
    // Stands in for real process starts, so the script never runs. The attempt is recorded before
    // the failure is returned, so a refused start is counted as well.
    platform::Workspace::setLauncherForTesting(
        [&](const std::string& executable, const std::vector<std::string>& arguments)
            -> std::expected<void, platform::WorkspaceError> {
            starts.push_back(executable + " " + arguments.at(0));
            if (failure) return std::unexpected(platform::WorkspaceError{failure, executable});
            return {};
        });
    OpenWithPreferences::setRawEditorOpener([&](const URL& url) { edited.push_back(url.path()); });
    const URL photo = URL::fileURL("/photos/a.jpg");

    // The choice is given by path alone, without an application ID; the console line later names
    // it by its file name, "paint".
    OpenWithPreferences::setChoice(OpenWithApplication{std::nullopt, program.string()},
                                   OpenWithFamily::images);
    openInExternalEditor(photo, say);
    time.runUntilIdle();
    EXPECT_TRUE(console.empty());
    failure = ENOEXEC;
    openInExternalEditor(photo, say);
    time.runUntilIdle();
    ASSERT_EQ(console.size(), 2u);
    // The expected text is built from an equal error, so the test doesn't depend on the wording of
    // the description.
    const platform::WorkspaceError refused{ENOEXEC, program.string()};
    EXPECT_EQ(console[0], "Error opening in paint: " + refused.description());
    EXPECT_EQ(console[1], "Attempted to open: /photos/a.jpg");
    failure = 0;
    OpenWithPreferences::setChoice(OpenWithQuillmarsh{}, OpenWithFamily::images);
    openInExternalEditor(photo, say);
    time.runUntilIdle();

    // The launcher and the opener refer to locals of this test and the choice lies in the standard
    // defaults, so all are taken back before the checks that end the test.
    platform::Workspace::setLauncherForTesting(nullptr);
    OpenWithPreferences::setRawEditorOpener(nullptr);
    defaults.removeObject("BTOpenWith.images");
    defaults.removeObject("BTOpenWith.images.path");
    OpenWithPreferences::applicationsChanged();
    const std::string start = program.string() + " /photos/a.jpg";
    // Three openings give two starts, one that worked and one refused, since the third never
    // reaches the launcher. The own editor got the file twice: after the refusal and when it was
    // the choice.
    EXPECT_EQ(starts, (std::vector<std::string>{start, start}));
    EXPECT_EQ(edited, (std::vector<std::string>{"/photos/a.jpg", "/photos/a.jpg"}));
}

}  // namespace
}  // namespace quillmarsh
