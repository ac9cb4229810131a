// The space map benchmarks' trees and their anchor, `du -sb` on the same tree.
// T1: 20 × 10 × 10 folders of 50 files (100,000 sparse files, one hidden file
// per folder), made once in $TMPDIR/qm-bench-spacemap-T1 and kept.
// T2: a chain 24 folders deep whose levels hold 1,000 folders of 10 files in
// all; T3: one folder of 50,000 files. T2 and T3 are made for one run under
// $TMPDIR/qm-bench-spacemap-<pid>-T2|T3 and removed by removeRunTrees().
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/spacemap/SpaceMapIndex.hpp"

extern char** environ;

namespace spacemapbench {

namespace fs = std::filesystem;

enum class Tree { T1, T2, T3 };
inline constexpr std::array kTrees{Tree::T1, Tree::T2, Tree::T3};

inline const char* treeName(Tree tree) {
    return tree == Tree::T1 ? "T1" : tree == Tree::T2 ? "T2" : "T3";
}

inline fs::path tmpFolder() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp ? tmp : "/tmp";
}

inline void touch(const fs::path& file, off_t size) {
    const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (::ftruncate(fd, size) != 0) std::perror("ftruncate");
    ::close(fd);
}

// Files of sparse sizes in RAW, JPEG, XMP, video, TIFF, archive and mask names.
struct FileMaker {
    int serial = 0;
    void fill(const fs::path& folder, int count) {
        static const char* names[] = {"IMG_%04d.CR2", "IMG_%04d.JPG", "IMG_%04d.xmp",
                                      "MOV_%04d.mp4", "SCAN_%04d.tif", "ARCH_%04d.zip",
                                      "IMG_%04d.mask.png"};
        fs::create_directories(folder);
        for (int i = 0; i < count; ++i, ++serial) {
            char name[64];
            std::snprintf(name, sizeof name, names[serial % 7], serial % 10000);
            touch(folder / name, 1000 + (serial * 7919L) % 40'000'000);
        }
    }
};

inline fs::path runTreeRoot(Tree tree) {
    return tmpFolder() / fmt::format("qm-bench-spacemap-{}-{}", ::getpid(), treeName(tree));
}

inline fs::path makeT1() {
    const fs::path root = tmpFolder() / "qm-bench-spacemap-T1";
    if (fs::exists(root / ".complete")) return root;
    fs::remove_all(root);
    FileMaker maker;
    // 2,221 folders: the root, 20, 200, 2,000; the 2,000 leaves hold the files.
    for (int a = 0; a < 20; ++a)
        for (int b = 0; b < 10; ++b)
            for (int c = 0; c < 10; ++c) {
                const auto folder = root / fmt::format("A{}/B{}/C{}", a, b, c);
                maker.fill(folder, 50);
                touch(folder / ".DS_hidden", 4096);
            }
    touch(root / ".complete", 0);
    return root;
}

inline fs::path makeT2() {
    const fs::path root = runTreeRoot(Tree::T2);
    fs::remove_all(root);
    FileMaker maker;
    fs::path level = root;
    for (int depth = 0, made = 0; depth < 24; ++depth) {
        level /= fmt::format("L{}", depth);
        const int here = (1000 - made) / (24 - depth);
        for (int i = 0; i < here; ++i, ++made) maker.fill(level / fmt::format("F{}", i), 10);
    }
    return root;
}

inline fs::path makeT3() {
    const fs::path root = runTreeRoot(Tree::T3);
    fs::remove_all(root);
    FileMaker maker;
    maker.fill(root, 50'000);
    return root;
}

inline const fs::path& treeRoot(Tree tree) {
    static std::map<Tree, fs::path> made;
    auto found = made.find(tree);
    if (found == made.end())
        found = made.emplace(tree, tree == Tree::T1   ? makeT1()
                                   : tree == Tree::T2 ? makeT2()
                                                      : makeT3())
                    .first;
    return found->second;
}

// The folder an overview focuses on: a leaf three levels down, the bottom of
// the chain, the root itself.
inline std::string focusPath(Tree tree) {
    const std::string root = treeRoot(tree).string();
    if (tree == Tree::T1) return root + "/A3/B2/C1";
    if (tree == Tree::T2) {
        std::string path = root;
        for (int depth = 0; depth < 24; ++depth) path += fmt::format("/L{}", depth);
        return path;
    }
    return root;
}

inline void removeRunTrees() {
    for (Tree tree : {Tree::T2, Tree::T3}) fs::remove_all(runTreeRoot(tree));
}

inline double seconds(auto&& body) {
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One `du -sb ROOT`: wall seconds; with `peak`, du's own peak resident
// memory in bytes instead, measured through GNU time (a child spawned by this
// process would count this process's memory, which it shared until exec).
struct DuRun {
    double seconds = 0;
    double peakBytes = 0;
};

inline DuRun runDu(const fs::path& root, bool peak = false) {
    DuRun run;
    const fs::path peakFile = tmpFolder() / fmt::format("qm-bench-spacemap-{}-du-peak", ::getpid());
    run.seconds = seconds([&] {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        const std::string path = root.string(), peakPath = peakFile.string();
        std::vector<const char*> argv{"/usr/bin/time", "-f", "%M", "-o", peakPath.c_str()};
        if (!peak) argv.clear();
        for (const char* a : {"du", "-sb", path.c_str()}) argv.push_back(a);
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv.data()),
                         environ) != 0) {
            std::perror("du");
        } else {
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
        posix_spawn_file_actions_destroy(&actions);
    });
    if (peak) {
        std::FILE* file = std::fopen(peakFile.c_str(), "r");
        long kib = 0;
        if (file && std::fscanf(file, "%ld", &kib) == 1) run.peakBytes = double(kib) * 1024;
        if (file) std::fclose(file);
        fs::remove(peakFile);
    }
    return run;
}

// du's median of five on the warm tree (a sixth run first warms the cache),
// measured once per tree per run.
inline const DuRun& duMedian(Tree tree) {
    static std::map<Tree, DuRun> medians;
    if (auto found = medians.find(tree); found != medians.end()) return found->second;
    std::vector<DuRun> runs;
    for (int i = 0; i < 6; ++i) runs.push_back(runDu(treeRoot(tree)));
    runs.erase(runs.begin());
    std::ranges::sort(runs, {}, &DuRun::seconds);
    runs[2].peakBytes = runDu(treeRoot(tree), true).peakBytes;
    return medians.emplace(tree, runs[2]).first->second;
}

inline std::string duLabel(Tree tree) {
    return fmt::format("{} anchor: du -sb {}, run right before each timing", treeName(tree),
                       treeRoot(tree).string());
}

// `du -sb` of the tree run right before each timing of a row, so that every
// ratio divides by du on the machine as it was a moment before.
struct BesideDu {
    fs::path root;
    double du = 0;
    double seconds(const std::function<void()>& work) {
        du = runDu(root).seconds;
        return spacemapbench::seconds(work);
    }
    void report(benchmark::State& state, double s, const char* ratio = "ratio_to_du") const {
        state.counters[ratio] = s / du;
        state.counters["du_ms"] = du * 1e3;
    }
};

// Index databases under $TMPDIR/qm-bench-spacemap-db, one folder a name.
inline fs::path databaseIn(const std::string& name) {
    return tmpFolder() / "qm-bench-spacemap-db" / name / "spacemap.sqlite";
}

// A new index over an empty database of that name.
inline std::shared_ptr<quillmarsh::SpaceMapIndex> makeIndex(const std::string& name) {
    const auto db = databaseIn(name);
    fs::remove_all(db.parent_path());
    quillmarsh::SpaceMapIndex::Ports ports;
    ports.databasePath = db;
    return std::make_shared<quillmarsh::SpaceMapIndex>(ports);
}

inline std::map<Tree, std::shared_ptr<quillmarsh::SpaceMapIndex>>& currentIndexes() {
    static std::map<Tree, std::shared_ptr<quillmarsh::SpaceMapIndex>> made;
    return made;
}

// An index of the whole tree, measured once per run.
inline std::shared_ptr<quillmarsh::SpaceMapIndex> currentIndex(Tree tree) {
    auto& index = currentIndexes()[tree];
    if (!index) {
        index = makeIndex(std::string("current-") + treeName(tree));
        index->indexFolderTree(treeRoot(tree).string(), false);
    }
    return index;
}

// Runs the benchmarks, then removes this run's trees and databases.
inline int runBenchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    currentIndexes().clear();
    removeRunTrees();
    fs::remove_all(databaseIn("x").parent_path().parent_path());
    return 0;
}

}  // namespace spacemapbench
