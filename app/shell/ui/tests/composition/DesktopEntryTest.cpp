// The program's desktop entry, as the desktop reads it: the one `cmake
// --install` puts in share/applications and the one scripts/desktop-entry
// writes for a build from source, which the desktop's launchers start on a
// clicked share link.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/preferences/OpenWithPreferences.hpp"
#include "platform/FileTypes.hpp"
#include "platform/testing/TestEnvironment.hpp"

extern char** environ;

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;

// The type under which a desktop looks up the program for links that begin with quillmarsh-cloud:.
constexpr std::string_view shareLinkType = "x-scheme-handler/quillmarsh-cloud";

// A status of -1 means no normal exit: the pipe or the fork failed, or a signal ended the process.
struct CommandRun {
    int status = -1;
    std::string output;
};

// Runs `arguments` (no shell) in this process's environment with `variables`
// set, an empty value removing its key; standard output and error together.
CommandRun runCommand(const std::vector<std::string>& arguments,
                      const std::map<std::string, std::string>& variables = {}) {
    // Keys named in the variables are dropped from the inherited environment first, so none
    // appears twice. A key with an empty value is then not added again, which removes it.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        if (!variables.contains(text.substr(0, text.find('=')))) environment.push_back(text);
    }
    for (const auto& [key, value] : variables)
        if (!value.empty()) environment.push_back(key + "=" + value);
    // These arrays point into the strings of the two vectors, which must stay unchanged until the
    // exec. Both need a closing null pointer.
    std::vector<char*> argv, envp;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    for (const auto& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    int out[2];
    // O_CLOEXEC closes the pipe's own descriptors at the exec. The copies dup2 makes on 1 and 2 do
    // not inherit the flag and stay open for the program.
    if (::pipe2(out, O_CLOEXEC) != 0) return {};
    // All memory is prepared before the fork, so the child only makes system calls. It looks the
    // program up in this process's PATH, not in the new environment's, and exits with 127 if it
    // can't be started.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::execvpe(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    CommandRun result;
    char buffer[4096];
    // The output is read to its end before the wait: a child that filled the pipe would otherwise
    // block while this process waited for it. The end comes when the last holder of the writing
    // side closes it, including programs the child has started.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        result.output.append(buffer, n);
    ::close(out[0]);
    int status = 0;
    // A failed fork leaves -1 in pid, which waitpid would take to mean whichever child ends next.
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    return result;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The value of `key` in the entry's text; "" without one.
std::string entryValue(const std::string& entry, const std::string& key) {
    // The first matching line wins, in whatever group it stands. The match starts at the line's
    // beginning, so "Exec" does not find "TryExec=". For "Exec=quillmarsh %U" the value starts at
    // 4 + 1 = 5.
    std::istringstream lines(entry);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
    return {};
}

// The list is split at semicolons; empty pieces are dropped and repeated types count once.
std::set<std::string> mimeTypes(const std::string& entry) {
    std::set<std::string> types;
    std::istringstream list(entryValue(entry, "MimeType"));
    for (std::string type; std::getline(list, type, ';');)
        if (!type.empty()) types.insert(type);
    return types;
}

// The extensions the browser shows whose type is an image (a PDF is not).
std::vector<std::string> imageExtensions() {
    std::vector<std::string> extensions;
    // A generic lambda, so that it accepts each set whatever its container type. Extensions
    // without a known type are skipped, and one found in two sets is listed twice, which the later
    // checks tolerate.
    auto add = [&](const auto& set) {
        for (std::string_view extension : set) {
            const auto type = platform::FileTypes::typeForExtension(extension);
            if (type && platform::FileTypes::conforms(*type, "public.image"))
                extensions.emplace_back(extension);
        }
    };
    add(platform::FileTypes::imageFileExtensions);
    add(platform::FileFacts::cameraRawExtensions);
    add(platform::FileTypes::x3fRawExtensions);
    add(platform::FileTypes::vectorDocumentExtensions);
    return extensions;
}

// The desktop's types of files named "*.EXTENSION" (shared-mime-info).
std::map<std::string, std::set<std::string>> typesByExtension() {
    // A line such as "50:image/jpeg:*.jpg" puts image/jpeg under "jpg". An extension can have
    // several types. If the database can't be read, the map stays empty, and the test checks for
    // that.
    std::map<std::string, std::set<std::string>> types;
    std::ifstream globs("/usr/share/mime/globs2");
    for (std::string line; std::getline(globs, line);) {
        // weight:type:glob[:flags]
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, ':');) fields.push_back(field);
        // Comments, short lines and patterns that do not begin with "*." are passed over, as they
        // name no plain extension.
        if (line.starts_with("#") || fields.size() < 3 || !fields[2].starts_with("*.")) continue;
        types[fields[2].substr(2)].insert(fields[1]);
    }
    return types;
}

TEST(DesktopEntryTest, TheInstalledEntryStartsTheProgramOnShareLinksAndTheImagesItShows) {
    const auto prefix = platform::testing::makeScratchFolder("prefix");
    // Only the "program" component is installed, and into a scratch prefix, so the system's own
    // entries stay untouched.
    const CommandRun installed =
        runCommand({QM_CMAKE_COMMAND, "--install", QM_BINARY_DIR, "--component", "program",
                    "--prefix", prefix.string()});
    ASSERT_EQ(installed.status, 0) << installed.output;
    const fs::path file =
        prefix / "share/applications" / std::string(OpenWithPreferences::ownApplicationID);
    ASSERT_TRUE(fs::is_regular_file(file)) << "no desktop entry installed";
    const CommandRun valid = runCommand({"desktop-file-validate", file.string()});
    EXPECT_EQ(valid.status, 0) << valid.output;
    // The validator can also print remarks and still succeed, so its output has to be empty too.
    EXPECT_EQ(valid.output, "");

    const std::string entry = readFile(file);
    EXPECT_EQ(entryValue(entry, "Exec"), "quillmarsh %U");
    const auto listed = mimeTypes(entry);
    EXPECT_TRUE(listed.contains(std::string(shareLinkType)));
    // Every image the browser shows, by the desktop's name for its type;
    // and no other type.
    const auto known = typesByExtension();
    ASSERT_FALSE(known.empty()) << "no shared-mime-info database";
    // Gathers each type the entry may list, starting with the share link's. The loop checks that
    // no image is missing from the entry, the one after it that nothing else is listed.
    std::set<std::string> expected{std::string(shareLinkType)};
    for (const std::string& extension : imageExtensions()) {
        const auto found = known.find(extension);
        if (found == known.end()) continue;  // a name the desktop gives no type
        expected.insert(found->second.begin(), found->second.end());
        // One of an extension's types is enough. The set is never empty, because typesByExtension
        // creates a key only when it inserts a type, so the message may read its first element.
        EXPECT_TRUE(std::ranges::any_of(found->second,
                                        [&](const auto& type) { return listed.contains(type); }))
            << "*." << extension << " (" << *found->second.begin() << ") is not listed";
    }
    for (const std::string& type : listed)
        EXPECT_TRUE(expected.contains(type)) << type << " is no type of an image the browser shows";
}

// A stand-in for the program at `path` that writes how many arguments it got
// and each on a line of its own into the FIFO $QM_HANDLER_FIFO.
void makeStandIn(const fs::path& path) {
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the script is complete before
    // it can be started. The argument count comes first and would reveal a link that was split or
    // passed twice.
    std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$QM_HANDLER_FIFO\"\n";
    fs::permissions(path, fs::perms::owner_all);
}

// What the stand-in wrote into the FIFO open at `fd`, waited for at most 30 s
// (a launcher starts it and returns at once).
std::string standInArguments(int fd) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        // Each poll lasts at most a second, so the deadline is looked at again even if nothing is
        // ever written.
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 1000) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, n);
        } else if (n == 0 && (ready.revents & POLLHUP)) {
            // No bytes together with a hang-up means the writer has come and gone. A failed read
            // merely leads to another round, and after the deadline the text holds what had
            // arrived by then.
            break;
        }
    }
    return text;
}

TEST(DesktopEntryTest, ABuildFromSourceIsStartedWithTheShareLinkThatWasClicked) {
    const std::string link = "quillmarsh-cloud://local/share/Ab_9-xYz012345678901234";
    struct Case {
        std::string folder;
        std::vector<std::string> launcher;
    };
    // GIO's launcher (GNOME, most browsers and mail programs) and xdg-open
    // without a desktop, which reads only a plain path.
    const std::vector<Case> cases = {
        {"build", {"gio", "open"}},
        {"build", {"xdg-open"}},
        {"a b \"c\" $d \\e 'f' ~g (h) & i; `j` #k", {"gio", "open"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder + " through " + c.launcher.front());
        // Each case gets a home of its own, so an entry registered by an earlier case can't answer
        // the click.
        const auto home = platform::testing::makeScratchFolder("home");
        const fs::path program = home / c.folder / "bin/quillmarsh";
        makeStandIn(program);
        const fs::path fifo = home / "handler.fifo";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        // The data and configuration folders point into the scratch home, which keeps the user's
        // own settings out of it. The empty desktop name removes that variable, and the bus
        // address names a socket that the test never creates.
        const std::map<std::string, std::string> desktop = {
            {"HOME", home.string()},
            {"XDG_DATA_HOME", (home / "data").string()},
            {"XDG_CONFIG_HOME", (home / "config").string()},
            {"XDG_CURRENT_DESKTOP", ""},
            {"DISPLAY", ":99"},
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home / "no-bus").string()},
            {"QM_HANDLER_FIFO", fifo.string()}};
        const CommandRun registered = runCommand(
            {std::string(QM_SOURCE_DIR) + "/scripts/desktop-entry", program.string()}, desktop);
        ASSERT_EQ(registered.status, 0) << registered.output;
        const fs::path file =
            home / "data/applications" / std::string(OpenWithPreferences::ownApplicationID);
        const CommandRun valid = runCommand({"desktop-file-validate", file.string()});
        EXPECT_EQ(valid.status, 0) << valid.output << readFile(file);

        const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        std::vector<std::string> open = c.launcher;
        open.push_back(link);
        const CommandRun clicked = runCommand(open, desktop);
        EXPECT_EQ(clicked.status, 0) << clicked.output << readFile(file);
        // After a failed launch nothing may ever be written, so the wait of up to 30 s is skipped.
        if (clicked.status == 0) {
            // One argument, and the link unchanged to the last character.
            EXPECT_EQ(standInArguments(fd), "1\n" + link + "\n");
        }
        ::close(fd);
    }
}

TEST(DesktopEntryTest, ABuildFromSourceReplacesItsEntryAndRefusesAPathNoEntryCanStart) {
    const auto home = platform::testing::makeScratchFolder("home");
    const std::map<std::string, std::string> desktop = {
        {"XDG_DATA_HOME", (home / "data").string()},
        {"XDG_CONFIG_HOME", (home / "config").string()},
        {"XDG_CURRENT_DESKTOP", ""}};
    const std::string script = std::string(QM_SOURCE_DIR) + "/scripts/desktop-entry";
    const fs::path file =
        home / "data/applications" / std::string(OpenWithPreferences::ownApplicationID);
    // Both rounds write to the same entry file, so after the second its Exec line must name the
    // second program.
    for (const char* folder : {"first", "second"}) {
        makeStandIn(home / folder / "quillmarsh");
        const CommandRun registered =
            runCommand({script, (home / folder / "quillmarsh").string()}, desktop);
        ASSERT_EQ(registered.status, 0) << registered.output;
        EXPECT_EQ(entryValue(readFile(file), "Exec"),
                  (home / folder / "quillmarsh").string() + " %U");
    }
    // The MIME cache may or may not have been made, so its existence is subtracted as 1 or 0: an
    // entry plus a cache gives 2 - 1 = 1.
    EXPECT_EQ(std::ranges::distance(fs::directory_iterator(home / "data/applications")) -
                  fs::exists(home / "data/applications/mimeinfo.cache"),
              1)
        << "a temporary file was left";

    // A percent sign introduces a field code in an Exec line, as %U does, which makes this path
    // the one to refuse.
    const fs::path percent = home / "50%" / "quillmarsh";
    makeStandIn(percent);
    const CommandRun refused = runCommand({script, percent.string()}, desktop);
    EXPECT_NE(refused.status, 0);
    EXPECT_THAT(refused.output, ::testing::HasSubstr("cannot start"));
    // The refusal must come before the old entry is touched: the second program is still the one
    // registered.
    EXPECT_EQ(entryValue(readFile(file), "Exec"), (home / "second/quillmarsh").string() + " %U");
}

}  // namespace
}  // namespace quillmarsh
