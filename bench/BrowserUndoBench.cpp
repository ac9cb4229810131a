// A 1,000-photo rating gesture through browser undo (the snapshot of every
// sidecar before the writes, the commit after them, then undo and redo)
// against its anchor: the bare SHA-256 and atomic write of the same bytes.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/filecommands/BrowserUndo.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/FileSystem.hpp"
#include "platform/SHA256.hpp"
#include "platform/UndoManager.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quillmarsh;

// Sets both the number of sidecars written per gesture and the item count behind the reported
// rates.
constexpr int photos = 1000;

// A sidecar of about 2 KB, its rating in the first line.
std::string sidecar(int rating, int i) {
    std::string text = fmt::format("<x:xmpmeta xmp:Rating=\"{}\" photo=\"{}\">\n", rating, i);
    while (text.size() < 2048)
        text += "  <rdf:li>keyword of a sidecar as a catalogue writes it</rdf:li>\n";
    return text + "</x:xmpmeta>\n";
}

// The scratch library shared by the benchmarks. Members are initialised before the constructor
// body runs, so the manager already exists when the provider captures it.
struct Library {
    // The process id in the folder name keeps simultaneous runs apart.
    Library() : root(fs::temp_directory_path() / ("qm-bench-undo-" + std::to_string(getpid()))) {
        fs::create_directories(root / "photos");
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        // Makes the benchmark's own thread the main one, so that it can drain the main queue
        // itself.
        platform::DispatchQueue::setMainThreadToCurrent();
        for (int i = 0; i < photos; ++i) {
            const fs::path image = root / "photos" / fmt::format("IMG_{:04}.jpg", i);
            std::ofstream(image) << "jpeg";
            images.push_back(platform::URL::fileURL(image.string()));
        }
        // Comes after XDG_DATA_HOME is set, so that undo data looked up through that variable
        // lands in the scratch folder and not in the user's own.
        BrowserUndo::shared().install();
        // Captures a copy of the shared pointer, so the provider stays valid even after this
        // object is gone.
        BrowserUndo::shared().setUndoManagerProvider([m = manager] { return m; });
    }
    ~Library() {
        // The error code form does not throw on a failed removal, which matters in a destructor.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // Shares its stem with the image: photo 7 is IMG_0007.jpg and its sidecar IMG_0007.xmp.
    fs::path sidecarOf(int i) const { return root / "photos" / fmt::format("IMG_{:04}.xmp", i); }
    void writeAll(int rating) const {
        for (int i = 0; i < photos; ++i)
            (void)platform::FileSystem::writeAtomically(sidecarOf(i), sidecar(rating, i));
    }

    fs::path root;
    std::vector<platform::URL> images;
    std::shared_ptr<platform::UndoManager> manager = std::make_shared<platform::UndoManager>();
};

// Built on first use and destroyed at normal program exit, which is when the scratch folder is
// removed.
Library& library() {
    static Library shared;
    return shared;
}

// An empty store and history, every sidecar at rating 1.
std::shared_ptr<BrowserUndo::Transaction> freshGesture(Library& lib) {
    // Without this reset, each iteration would start with the snapshots and history of the one
    // before. The transaction is returned with nothing captured, so callers must take their
    // snapshots before writing a new rating.
    clearUndoSnapshotStore();
    lib.manager->removeAllActions();
    lib.writeAll(1);
    return BrowserUndo::shared().makeTransaction("Set Rating");
}

void BM_RatingGestureSnapshotAndCommit(benchmark::State& state) {
    Library& lib = library();
    for (auto _ : state) {
        state.PauseTiming();
        auto gesture = freshGesture(lib);
        state.ResumeTiming();
        // Has to run before the sidecars change, or the snapshots would hold rating 5 instead of
        // rating 1.
        for (const auto& image : lib.images) gesture->snapshotSidecar(image);
        // Writing the new ratings is left out of the time; only the snapshots, the commit and the
        // queue drain count.
        state.PauseTiming();
        lib.writeAll(5);
        state.ResumeTiming();
        gesture->commit();
        // No event loop runs here, so work waiting on the main queue is run by hand, inside the
        // timed span.
        platform::DispatchQueue::main().runPending();
    }
    state.SetItemsProcessed(state.iterations() * photos);
}

void BM_RatingGestureUndoAndRedo(benchmark::State& state) {
    Library& lib = library();
    for (auto _ : state) {
        state.PauseTiming();
        auto gesture = freshGesture(lib);
        for (const auto& image : lib.images) gesture->snapshotSidecar(image);
        lib.writeAll(5);
        gesture->commit();
        state.ResumeTiming();
        // Redo relies on the undo just before it, so the two are timed as a pair; each photo
        // counts once in the rate although both steps cover it.
        benchmark::DoNotOptimize(BrowserUndo::shared().undo());
        benchmark::DoNotOptimize(BrowserUndo::shared().redo());
        platform::DispatchQueue::main().runPending();
    }
    state.SetItemsProcessed(state.iterations() * photos);
}

// The anchor of both: each sidecar's bytes hashed and written atomically as
// a blob, before and after (the gesture), then read back, hashed and
// written twice more (undo, redo).
void BM_AnchorHashAndAtomicWrite(benchmark::State& state) {
    Library& lib = library();
    const fs::path store = lib.root / "anchor";
    fs::create_directories(store);
    // With the registered argument of 2, an iteration reads, hashes and writes 2,000 times for
    // 1,000 photos.
    const int passes = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        // Both passes read these same rating 1 files, since nothing rewrites the sidecars between
        // them.
        lib.writeAll(1);
        state.ResumeTiming();
        for (int pass = 0; pass < passes; ++pass) {
            for (int i = 0; i < photos; ++i) {
                auto bytes = platform::FileSystem::readFile(lib.sidecarOf(i));
                // The view borrows the buffer without copying, so the bytes must outlive the
                // hashing.
                const std::string_view text(reinterpret_cast<const char*>(bytes->data()),
                                            bytes->size());
                // The key depends only on content, so both passes get the same one; the pass
                // number in the file name keeps their blobs apart.
                const std::string key = platform::SHA256::hexDigest(text);
                (void)platform::FileSystem::writeAtomically(
                    store / fmt::format("{}-{}.blob", key, pass), *bytes);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * photos);
}

// The iteration count is fixed at five, because each round also rewrites 1,000 files outside the
// timed part, which the library would not weigh when choosing a count.
BENCHMARK(BM_RatingGestureSnapshotAndCommit)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AnchorHashAndAtomicWrite)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RatingGestureUndoAndRedo)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
