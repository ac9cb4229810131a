// Test helpers that run the two metadata tools other photo programs rely on
// (exiftool and exiv2) as peers: corpora are made with them, and every file the
// sidecar layer writes is read back by them. Argument vectors only, no shell;
// output goes to files in the caller's scratch folder.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace quillmarsh::testing {

struct ToolRun {
    int status = -1;  // exit status; -1 when the tool could not be started
    std::string out;
    std::string err;
};

inline bool toolOnPath(std::string_view name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (!folder.empty() && ::access((folder + "/" + std::string(name)).c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

inline bool peerToolsPresent() {
    return toolOnPath("exiftool") && toolOnPath("exiv2");
}

#define QM_SKIP_WITHOUT_PEER_TOOLS()                                                     \
    if (!::quillmarsh::testing::peerToolsPresent())                                      \
    GTEST_SKIP() << "exiftool and exiv2 are not installed (scripts/deps installs them: " \
                    "libimage-exiftool-perl, exiv2); the peer checks did not run"

inline std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the tool with `arguments`; its output is captured through two files in
// `scratch`.
inline ToolRun runTool(const std::vector<std::string>& arguments,
                       const std::filesystem::path& scratch) {
    const auto outPath = scratch / ".tool-out";
    const auto errPath = scratch / ".tool-err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ToolRun run;
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        run.err = std::string("could not start: ") + std::strerror(spawned);
        return run;
    }
    int status = 0;
    pid_t waited = 0;
    do {
        waited = ::waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    run.out = fileText(outPath);
    run.err += fileText(errPath);
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    return run;
}

// Runs the tool and fails the test when it does not exit with 0.
inline std::string tool(const std::vector<std::string>& arguments,
                        const std::filesystem::path& scratch) {
    ToolRun run = runTool(arguments, scratch);
    std::string line;
    for (const std::string& argument : arguments) line += argument + " ";
    EXPECT_EQ(run.status, 0) << line << "\n" << run.err;
    return run.out;
}

// What exiftool reads from a file: every tag by its group-1 name, numbers
// unconverted, with the warnings of its validation.
struct ExiftoolView {
    std::map<std::string, nlohmann::json> tags;  // "XMP-xmp:Rating" -> 3
    std::set<std::string> warnings;
};

inline ExiftoolView exiftoolView(const std::filesystem::path& file,
                                 const std::filesystem::path& scratch) {
    std::string out = tool({"exiftool", "-j", "-n", "-G1", "-a", "-struct", "-all", "-validate",
                            "-warning", "--System:all", "--File:all", file.string()},
                           scratch);
    ExiftoolView view;
    auto json = nlohmann::json::parse(out, nullptr, false);
    if (!json.is_array() || json.empty() || !json[0].is_object()) {
        ADD_FAILURE() << "exiftool -j gave no object for " << file << ":\n" << out;
        return view;
    }
    for (const auto& [key, value] : json[0].items()) {
        if (key.starts_with("ExifTool:Warning")) {
            view.warnings.insert(value.is_string() ? value.get<std::string>() : value.dump());
        } else if (key != "SourceFile" && !key.starts_with("ExifTool:")) {
            view.tags[key] = value;
        }
    }
    return view;
}

// What exiv2 decodes from a file; `problems` holds its errors and warnings.
struct Exiv2View {
    std::map<std::string, std::string> xmp;  // "Xmp.xmp.Rating" -> "3"
    std::string problems;
};

inline Exiv2View exiv2View(const std::filesystem::path& file,
                           const std::filesystem::path& scratch) {
    ToolRun run = runTool({"exiv2", "-PXkv", file.string()}, scratch);
    Exiv2View view;
    view.problems = run.err;
    std::stringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        // The key is one word; the plain value is the rest.
        std::stringstream fields(line);
        std::string key;
        fields >> key;
        std::string value;
        std::getline(fields, value);
        auto first = value.find_first_not_of(' ');
        view.xmp[key] = first == std::string::npos ? "" : value.substr(first);
    }
    return view;
}

// The keys whose values differ between two views, with those only in one.
inline std::set<std::string> changedTags(const ExiftoolView& before, const ExiftoolView& after) {
    std::set<std::string> changed;
    for (const auto& [key, value] : before.tags) {
        auto found = after.tags.find(key);
        if (found == after.tags.end() || found->second != value) changed.insert(key);
    }
    for (const auto& [key, value] : after.tags) {
        if (!before.tags.contains(key)) changed.insert(key);
    }
    return changed;
}

}  // namespace quillmarsh::testing
