// From process start to the main window drawn with a folder of 1,000 images
// listed in its grid: the program is started headless on the folder and saves
// its window once the listing is shown; the time to that picture is measured.
// Each run starts with fresh settings, so nothing is restored from an earlier one.
#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int imageCount = 1000;
constexpr int runs = 7;

bool makeFolder(const fs::path& folder) {
    fs::create_directories(folder);
    VipsImage* image = nullptr;
    if (vips_black(&image, 160, 120, "bands", 3, nullptr) != 0) return false;
    const fs::path first = folder / "IMG_0000.jpg";
    int rc = vips_jpegsave(image, first.c_str(), nullptr);
    g_object_unref(image);
    if (rc != 0) return false;
    for (int i = 1; i < imageCount; ++i) {
        fs::copy_file(first, folder / fmt::format("IMG_{:04}.jpg", i),
                      fs::copy_options::overwrite_existing);
    }
    return true;
}

// Seconds from spawning the program until its picture exists; negative on failure.
double oneRun(const fs::path& root, const fs::path& folder, int run) {
    const fs::path home = root / fmt::format("run-{}", run);
    const fs::path shot = home / "window.png";
    fs::remove_all(home);
    for (const char* sub : {"data", "cache", "config", "runtime"})
        fs::create_directories(home / sub);
    fs::permissions(home / "runtime", fs::perms::owner_all);

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        if (entry.starts_with("XDG_") || entry.starts_with("QT_QPA_PLATFORM=") ||
            entry.starts_with("QUILLMARSH_"))
            continue;
        env.push_back(entry);
    }
    env.push_back("XDG_DATA_HOME=" + (home / "data").string());
    env.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
    env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
    env.push_back("XDG_RUNTIME_DIR=" + (home / "runtime").string());
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("QUILLMARSH_SCREENSHOT=" + shot.string());
    std::vector<char*> envp;
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);

    std::string program = QM_APP_PATH;
    std::string argument = folder.string();
    std::vector<char*> argv{program.data(), argument.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    double seconds = -1;
    int status = 0;
    while (true) {
        std::error_code error;
        if (fs::file_size(shot, error) > 0 && !error) {
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
            break;
        }
        if (waitpid(pid, &status, WNOHANG) == pid) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    waitpid(pid, &status, 0);
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    if (VIPS_INIT(argc > 0 ? argv[0] : "bench") != 0) return 1;
    const fs::path root = fs::temp_directory_path() / fmt::format("qm-bench-start-{}", getpid());
    const fs::path folder = root / "Photos";
    if (!makeFolder(folder)) {
        fmt::print(stderr, "could not make the image folder\n");
        return 1;
    }
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        double t = oneRun(root, folder, run);
        if (t < 0) {
            fmt::print(stderr, "run {} failed\n", run);
            continue;
        }
        times.push_back(t);
        fmt::print("run {}: {:.0f} ms\n", run, t * 1000);
    }
    fs::remove_all(root);
    if (times.empty()) return 1;
    std::sort(times.begin(), times.end());
    fmt::print("start to window with {} images listed: median {:.0f} ms, best {:.0f} ms\n",
               imageCount, times[times.size() / 2] * 1000, times.front() * 1000);
    return 0;
}
