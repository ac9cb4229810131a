/*
 * Tests how desktop entries are found, read and turned into command lines. The entries are real
 * files written below the process's data home, and a recording launcher stands in for starting
 * programs. The last test checks the surroundings the others rely on: system folders that offer at
 * most a MIME database.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Applications.hpp"
#include "platform/Paths.hpp"

namespace {

namespace fs = std::filesystem;
using platform::Applications;
using platform::URL;
using platform::WorkspaceError;
using Lines = std::vector<std::vector<std::string>>;

TEST(ApplicationsExec, FieldCodesGiveOneStartForAllOrOnePerFile) {
    const std::vector<URL> files{URL::fileURL("/photos/a b.jpg"), URL::fileURL("/photos/c.jpg")};
    struct Case {
        const char* exec;
        Lines expected;
    };
    // %F puts all files into one command, while %f gives one command per file. %U passes URLs, so
    // the space in "a b.jpg" becomes %20. In the quoted case the program path keeps its space, %c
    // becomes the name "Viewer", %i leaves no argument behind and 100%% becomes "100%". A line
    // without a file code starts once and drops the files.
    const Case cases[] = {
        {"viewer --open %F", {{"viewer", "--open", "/photos/a b.jpg", "/photos/c.jpg"}}},
        {"viewer %f", {{"viewer", "/photos/a b.jpg"}, {"viewer", "/photos/c.jpg"}}},
        {"viewer %U", {{"viewer", "file:///photos/a%20b.jpg", "file:///photos/c.jpg"}}},
        {"\"/opt/My Viewer/run\" --title=%c %i 100%% %F",
         {{"/opt/My Viewer/run", "--title=Viewer", "100%", "/photos/a b.jpg", "/photos/c.jpg"}}},
        {"viewer --new-window", {{"viewer", "--new-window"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exec);
        const auto lines = Applications::commandLines(c.exec, files, "Viewer");
        ASSERT_TRUE(lines);
        EXPECT_EQ(*lines, c.expected);
    }
    // With no files, %f disappears but one start remains, so an application can be opened by
    // itself.
    EXPECT_EQ(*Applications::commandLines("viewer %f", {}), (Lines{{"viewer"}}));
    // Each of these gives no result: an empty line, an unclosed quote, and a line whose only word
    // is a code that expands to nothing.
    for (const char* bad : {"", "viewer \"unclosed", "%i"})
        EXPECT_FALSE(Applications::commandLines(bad, files)) << bad;
}

// Entries whose program exists come from the user's applications folder, also from a vendor
// subfolder; hidden entries and unknown identifiers are not installed. An
// entry starts its Exec line through the workspace's launcher.
TEST(ApplicationsEntries, FoundByIdentifierAndStartedThroughTheirExecLine) {
    const fs::path folder = platform::Paths::dataHome() / "applications";
    fs::create_directories(folder / "vendor");
    // The extra text lands at the end of the same [Desktop Entry] group, so "Hidden=true" applies
    // to the entry itself.
    const auto write = [&](const fs::path& file, const std::string& extra) {
        std::ofstream(file) << "[Desktop Entry]\nType=Application\nName=Viewer\n"
                               "Exec=/bin/true --open %F\n"
                            << extra;
    };
    write(folder / "org.example.Viewer.desktop", "");
    write(folder / "vendor" / "editor.desktop", "");
    write(folder / "org.example.Hidden.desktop", "Hidden=true\n");

    const auto viewer = Applications::urlForApplication("org.example.Viewer");
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->path(), (folder / "org.example.Viewer.desktop").string());
    // A subfolder becomes part of the identifier, joined by a dash: vendor/editor.desktop is
    // "vendor-editor". The .desktop ending may be given, as here, or left out, as for the viewer
    // above.
    EXPECT_TRUE(Applications::urlForApplication("vendor-editor.desktop"));
    EXPECT_FALSE(Applications::urlForApplication("org.example.Hidden"));
    EXPECT_FALSE(Applications::urlForApplication("org.example.Missing"));
    // Joined to the applications folder, this text would lead back to the viewer's existing file,
    // so the lookup must refuse it as an identifier and not merely fail to find a file.
    EXPECT_FALSE(Applications::urlForApplication("../applications/org.example.Viewer"));

    std::vector<std::vector<std::string>> starts;
    platform::Workspace::setLauncherForTesting(
        [&](const std::string& executable,
            const std::vector<std::string>& arguments) -> std::expected<void, WorkspaceError> {
            // Each start becomes one row, the program first and its arguments after it, the same
            // shape as the expected Lines.
            starts.push_back({executable});
            starts.back().insert(starts.back().end(), arguments.begin(), arguments.end());
            return {};
        });
    EXPECT_TRUE(Applications::open({URL::fileURL("/photos/a.jpg")}, *viewer));
    EXPECT_FALSE(Applications::open({URL::fileURL("/photos/a.jpg")},
                                    URL::fileURL((folder / "gone.desktop").string())));
    // The launcher refers to the local list, so it has to be taken out before the test returns.
    platform::Workspace::setLauncherForTesting(nullptr);
    // The single row also shows that opening with the missing entry started nothing.
    EXPECT_EQ(starts, (Lines{{"/bin/true", "--open", "/photos/a.jpg"}}));
}

TEST(ApplicationsEntries, AnEntryNamesItsIconAndAnUnknownTypeHasNoDefault) {
    const fs::path folder = platform::Paths::dataHome() / "applications";
    fs::create_directories(folder);
    std::ofstream(folder / "qm-first.desktop")
        << "[Desktop Entry]\nType=Application\nName=First\nExec=/bin/true %f\nIcon=qm-first-icon\n";
    // Has no Icon key, so the lookup below must give no value instead of an empty name.
    std::ofstream(folder / "qm-plain.desktop")
        << "[Desktop Entry]\nType=Application\nName=Plain\nExec=/bin/true\n";
    EXPECT_EQ(Applications::iconName(URL::fileURL((folder / "qm-first.desktop").string())),
              "qm-first-icon");
    EXPECT_EQ(Applications::iconName(URL::fileURL((folder / "qm-plain.desktop").string())),
              std::nullopt);
    // A path that is not a desktop entry gives no icon either.
    EXPECT_EQ(Applications::iconName(URL::fileURL("/etc/hostname")), std::nullopt);
    EXPECT_TRUE(Applications::applicationsForType("image/x-nobody-opens-this").empty());
    EXPECT_EQ(Applications::defaultApplicationForFile(URL::fileURL("/nowhere/file.qm-unknown-ext")),
              std::nullopt);
}

}  // namespace

namespace {

// A test sees none of the machine's installed applications or their defaults,
// yet file types are still told from the system's MIME database: a photo is a
// JPEG to the desktop, and no application is its default.
TEST(ApplicationsEntries, TestsSeeTheMimeDatabaseAndNoInstalledApplication) {
    for (const char* name : {"XDG_DATA_DIRS", "XDG_CONFIG_DIRS"}) {
        const char* value = std::getenv(name);
        ASSERT_TRUE(value) << name;
        const fs::path dir(value);
        SCOPED_TRACE(dir.string());
        // A colon would make the value a list of folders, and the single path checked below would
        // then miss some of them.
        EXPECT_EQ(std::string(value).find(':'), std::string::npos);
        for (const auto& entry : fs::directory_iterator(dir))
            EXPECT_EQ(entry.path().filename(), "mime");
    }
    // Entries written by the tests above may still be in the data home, but they declare no
    // MimeType and so do not count as applications for JPEG.
    EXPECT_TRUE(Applications::applicationsForType("image/jpeg").empty());
    const fs::path photo = platform::Paths::dataHome() / "mime-check.jpg";
    std::ofstream(photo) << "\xFF\xD8\xFF\xE0";
    EXPECT_FALSE(Applications::defaultApplicationForFile(URL::fileURL(photo.string())));
    // Systems without a compiled database at this place skip the check. Elsewhere the "mime" link
    // must lead to a folder that holds one, since exists() follows links.
    if (fs::exists("/usr/share/mime/mime.cache")) {
        EXPECT_TRUE(fs::exists(fs::path(std::getenv("XDG_DATA_DIRS")) / "mime" / "mime.cache"));
    }
}

}  // namespace
