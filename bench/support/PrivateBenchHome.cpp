// Every benchmark runs with private data, settings and cache folders, so that
// what it logs, stores or caches never lands in the user's own folders (the
// session log, for one, rotates the previous launch's log away). Benchmarks
// that need other folders set their own over these. QM_BENCH_KEEP_HOME=1
// keeps the caller's folders.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

struct PrivateBenchHome {
    std::string folder;

    PrivateBenchHome() {
        if (const char* keep = std::getenv("QM_BENCH_KEEP_HOME"); keep && std::string(keep) == "1") return;
        std::string pattern = (std::filesystem::temp_directory_path() / "qm-bench-home-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) return;
        folder = pattern;
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
            const auto path = std::filesystem::path(folder) / name;
            std::error_code error;
            std::filesystem::create_directory(path, error);
            ::setenv(name, path.c_str(), 1);
        }
    }

    ~PrivateBenchHome() {
        if (folder.empty()) return;
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
};

// Before any benchmark's own static objects read the folders.
__attribute__((init_priority(101))) PrivateBenchHome home;

}  // namespace
