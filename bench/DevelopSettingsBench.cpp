// Develop settings across many sidecars and the edit history: a paste onto
// 1,000 photos (read, merge, write, cache refresh posted) beside writing the
// same sidecars straight through the XMP writer, and listing an image's 20
// history versions beside reading and parsing the same 20 files.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/xmp/XMPPacketBuilder.hpp"
#include "app/xmp/XMPSidecarManager.hpp"
#include "app/xmp/XMPWriter.hpp"
#include "camera-raw/RawDevelopClipboard.hpp"
#include "camera-raw/RawEditHistory.hpp"
#include "camera-raw/RawEditorOpenFiles.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/FileSystem.hpp"

namespace {

namespace fs = std::filesystem;
using namespace cameraraw;
using platform::URL;

constexpr int photoCount = 1000;

// Returns an empty folder: anything left under the same name by an earlier call in this process is
// deleted first.
fs::path scratch(const std::string& name) {
    const fs::path folder =
        fs::temp_directory_path() / fmt::format("qm-bench-{}-{}", name, getpid());
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// Histories and the session log go to a private data folder, not the user's.
struct PrivateDataFolder {
    fs::path path = scratch("data");
    // The object is a global, so the variable is set before main starts and before any benchmark
    // touches the history. The member initialiser has already made the folder when this body runs.
    PrivateDataFolder() { ::setenv("XDG_DATA_HOME", path.c_str(), 1); }
    ~PrivateDataFolder() { fs::remove_all(path); }
} privateDataFolder;

// What every sidecar holds before a paste. The rating lies outside the camera raw settings, so the
// packet carries more than the part that a paste merges into.
quillmarsh::XMPMetadata existingMetadata() {
    quillmarsh::XMPMetadata m;
    quillmarsh::CameraRawSettings s;
    s.hasSettings = true;
    s.exposure2012 = -0.3;
    s.temperature = 12;
    m.cameraRawSettings = s;
    m.basic = quillmarsh::BasicXMPMetadata{};
    m.basic->rating = 3;
    return m;
}

// A partial set of edits: three values, a profile, a tone curve and a crop. Everything else stays
// as DevelopPayload initialises it.
DevelopPayload pastedPayload() {
    DevelopPayload p;
    p.values[0] = 0.65;
    p.values[3] = 14;
    p.values[12] = 40;
    p.profileName = "Kodak Portra 400";
    p.toneCurve = {0, 0.02f, 0.5f, 0.55f, 1, 1};
    p.crop = {0.05f, 0.05f, 0.95f, 0.9f};
    return p;
}

// The image files contain only the word "jpeg", enough for the paths to exist. The starting packet
// is built once, so a reset costs file writes and no serialisation.
struct Photos {
    fs::path folder = scratch("paste");
    std::vector<URL> urls;
    std::string original = quillmarsh::makePacket(existingMetadata());

    Photos() {
        for (int i = 0; i < photoCount; ++i) {
            const fs::path image = folder / fmt::format("IMG_{:04}.jpg", i);
            std::ofstream(image) << "jpeg";
            urls.push_back(URL::fileURL(image.string()));
        }
    }
    ~Photos() { fs::remove_all(folder); }
    // Puts every sidecar back to the starting packet. Without it the second iteration would merge
    // onto the result of the first. The memo is cleared after the files are rewritten, so nothing
    // the manager remembered from the last iteration stands in for reading them.
    void resetSidecars() const {
        for (const URL& url : urls)
            std::ofstream(quillmarsh::XMPWriter::defaultSidecarURL(url).path()) << original;
        quillmarsh::XMPSidecarManager::clearMemo();
    }
};

class IdleExecutor final : public platform::MainExecutor {
public:
    void wake() override {}
};

// The posted cache refreshes run here, on the benchmark's thread.
void drainMainQueue() {
    // Blocks run on the main queue can cause more work, so waiting and running alternate until the
    // wait returns true. One last pass picks up anything posted just before that.
    while (!platform::DispatchQueue::waitUntilIdleOrMainWork())
        platform::DispatchQueue::main().runPending();
    platform::DispatchQueue::main().runPending();
}

void BM_PasteOntoThousandPhotos(benchmark::State& state) {
    // This thread has to count as the main one, since drainMainQueue runs the main queue's blocks
    // on it.
    platform::DispatchQueue::setMainThreadToCurrent();
    platform::DispatchQueue::setMainExecutor(std::make_shared<IdleExecutor>());
    Photos photos;
    std::size_t refreshed = 0;
    // The handler only counts, so the time covers posting and delivering the refreshes but no real
    // cache work. It holds a reference to a local variable and therefore has to be cleared before
    // the function returns.
    RawEditorOpenFiles::setRefreshHandler([&](const URL&, const std::string&) { ++refreshed; });
    const DevelopPayload payload = pastedPayload();
    for (auto _ : state) {
        state.PauseTiming();
        photos.resetSidecars();
        state.ResumeTiming();
        RawDevelopClipboard::applyInUndoTransaction(payload, photos.urls, "PASTE_DEVELOP", "");
        // Inside the timed part: a paste counts as finished only when its refreshes have been
        // delivered.
        drainMainQueue();
    }
    RawEditorOpenFiles::setRefreshHandler(nullptr);
    // Per paste, so 1,000 means one refresh for each photo.
    state.counters["refreshes"] = static_cast<double>(refreshed) / state.iterations();
    state.SetItemsProcessed(state.iterations() * photoCount);
}

// The anchor: the merged metadata written through the XMP writer, no read or merge.
void BM_WriteSameSidecarsDirectly(benchmark::State& state) {
    Photos photos;
    quillmarsh::XMPMetadata merged = existingMetadata();
    // Merged once, before the loop, so the timed part is left with writing. The dereference relies
    // on existingMetadata having filled in the settings.
    merged.cameraRawSettings =
        RawDevelopClipboard::mergedSettings(*merged.cameraRawSettings, pastedPayload(), {});
    for (auto _ : state) {
        state.PauseTiming();
        // The same reset as in the paste benchmark, so both overwrite an existing sidecar of the
        // same content.
        photos.resetSidecars();
        state.ResumeTiming();
        for (const URL& url : photos.urls)
            benchmark::DoNotOptimize(quillmarsh::XMPWriter::writeSidecar(merged, url));
    }
    state.SetItemsProcessed(state.iterations() * photoCount);
}

// Records twenty versions one second apart, each with a different first value: version 3 is dated
// 1e9 + 3 and holds 0.15. The image itself is never created; its path alone identifies the
// history.
struct History {
    fs::path folder = scratch("history");
    URL image = URL::fileURL((folder / "IMG_0001.nef").string());

    History() {
        for (int i = 0; i < 20; ++i) {
            DevelopPayload p = pastedPayload();
            p.values[0] = 0.05 * i;
            RawEditHistory::recordHistoryVersion(image, platform::Date::fromUnixTime(1e9 + i), p,
                                                 std::nullopt, std::nullopt);
        }
    }
    ~History() { fs::remove_all(folder); }
};

void BM_HistoryVersionsOfTwentyVersions(benchmark::State& state) {
    History history;
    for (auto _ : state) benchmark::DoNotOptimize(RawEditHistory::versions(history.image));
    state.SetItemsProcessed(state.iterations() * 20);
}

// The anchor: the same 20 files read and parsed as JSON, nothing decoded.
void BM_ReadAndParseTheSameTwentyFiles(benchmark::State& state) {
    History history;
    std::vector<fs::path> files;
    // The folder is listed once, ahead of the loop, so the anchor's time has no directory reading
    // in it.
    for (const auto& entry : fs::directory_iterator(historyFolderForPath(history.image)))
        files.push_back(entry.path());
    for (auto _ : state)
        for (const fs::path& file : files) {
            auto text = platform::FileSystem::readUTF8(file);
            benchmark::DoNotOptimize(nlohmann::json::parse(*text));
        }
    // Counts files, as the benchmark above counts versions, so the two items-per-second figures
    // can be compared directly.
    state.SetItemsProcessed(state.iterations() * 20);
}

}  // namespace

// Pastes and sidecar writes are reported in milliseconds and the history pair in microseconds, so
// each benchmark shares its unit with its anchor.
BENCHMARK(BM_PasteOntoThousandPhotos)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteSameSidecarsDirectly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryVersionsOfTwentyVersions)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadAndParseTheSameTwentyFiles)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
