// The thumbnail scheduler's walk of a 10,000-file folder and the texture
// preloader's memory, each beside an anchor in the same run:
//  - every level valid: the walk against a bare loop making the same
//    validity look-ups;
//  - no level valid: the walk against a bare loop handing the same number of
//    blocks to the same answering queue; a counter shows the most requests in
//    flight (goal <= 128);
//  - the preloader's stores full (2000 textures of 256 px, 800 of 512 px):
//    their bytes against the bytes of the decoded levels they hold.
// Time runs on a test clock here, so the preloader's pauses cost nothing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/cache/BTBackgroundGovernor.hpp"
#include "app/cache/TexturePreloader.hpp"
#include "app/cache/ThumbnailScheduler.hpp"
#include "platform/Clock.hpp"
#include "platform/DispatchQueue.hpp"

namespace {

using quillmarsh::MultiResolutionCache;
using quillmarsh::ThumbnailScheduler;
using R = MultiResolutionCache::Resolution;

constexpr int folderSize = 10'000;

std::vector<platform::URL> folderImages() {
    std::vector<platform::URL> urls;
    for (int i = 0; i < folderSize; ++i)
        urls.push_back(platform::URL::fileURL("/bench/walk/IMG_" + std::to_string(i) + ".jpg"));
    return urls;
}

// Main-queue blocks run when the bench drains them.
struct QuietMain final : platform::MainExecutor {
    void wake() override {}
};

void drainEverything() {
    while (!platform::DispatchQueue::waitUntilIdleOrMainWork())
        platform::DispatchQueue::main().runPending();
}

struct WalkRun {
    std::mutex lock;
    std::set<std::string> valid;
    std::size_t inFlight = 0;
    std::size_t mostInFlight = 0;
    std::size_t answered = 0;
    std::shared_ptr<quillmarsh::BTBackgroundGovernor> governor =
        std::make_shared<quillmarsh::BTBackgroundGovernor>(
            quillmarsh::BTBackgroundGovernor::Probes{}, [](std::string) {});
    platform::DispatchQueue answers{"bench.answers"};

    std::shared_ptr<ThumbnailScheduler> scheduler(bool allValid) {
        ThumbnailScheduler::Collaborators c;
        c.isKnownUndecodable = [](const platform::URL&) { return false; };
        c.needsNoWork = [this, allValid](const platform::URL& url, R) {
            if (!allValid) return false;
            std::lock_guard g(lock);
            return valid.contains(url.path());
        };
        c.requestLevels = [this](const platform::URL&, std::vector<R>,
                                 MultiResolutionCache::LevelsCompletion done) {
            {
                std::lock_guard g(lock);
                mostInFlight = std::max(mostInFlight, ++inFlight);
            }
            answers.async([this, done] {
                {
                    std::lock_guard g(lock);
                    --inFlight;
                    ++answered;
                }
                done({});
            });
        };
        c.failedAttempts = [](const platform::URL&) { return 0; };
        c.dropQueuedPrefetchWork = [] {};
        c.dropQueuedWork = [](const std::string&) {};
        c.cacheBusy = [] { return false; };
        c.isPriorityImageQueued = [] { return false; };
        c.governor = [this]() -> quillmarsh::BTBackgroundGovernor& { return *governor; };
        c.log = [](std::string) {};
        return std::make_shared<ThumbnailScheduler>(std::move(c));
    }
};

void Walk(benchmark::State& state, bool allValid) {
    platform::DispatchQueue::setMainExecutor(std::make_shared<QuietMain>());
    const auto urls = folderImages();
    double ours = 0, anchor = 0;
    std::size_t most = 0;
    for (auto _ : state) {
        WalkRun run;
        for (const auto& url : urls) run.valid.insert(url.path());
        auto scheduler = run.scheduler(allValid);
        auto start = std::chrono::steady_clock::now();
        scheduler->setFolder(platform::URL::fileURL("/bench/walk", true), urls, R::small);
        drainEverything();
        ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (scheduler->pendingCount() != 0) state.SkipWithError("the walk did not finish");
        most = run.mostInFlight;

        WalkRun bare;
        for (const auto& url : urls) bare.valid.insert(url.path());
        auto plain = bare.scheduler(allValid);
        start = std::chrono::steady_clock::now();
        std::atomic<std::size_t> done{0};
        for (const auto& url : urls) {
            if (allValid) {
                std::lock_guard g(bare.lock);
                benchmark::DoNotOptimize(bare.valid.contains(url.path()));
            } else {
                bare.answers.async([&done] { ++done; });
            }
        }
        drainEverything();
        anchor = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(ours);
    }
    state.counters["walk_ms"] = ours * 1000;
    state.counters["anchor_ms"] = anchor * 1000;
    state.counters["ratio"] = anchor > 0 ? ours / anchor : 0;
    state.counters["most_in_flight"] = double(most);
}
BENCHMARK_CAPTURE(Walk, allValid, true)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Walk, noneValid, false)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void PreloaderMemory(benchmark::State& state) {
    platform::DispatchQueue::setMainExecutor(std::make_shared<QuietMain>());
    auto clock = std::make_shared<platform::TestClock>();
    platform::Clock::setShared(clock);
    const auto urls = folderImages();
    std::size_t bytes256 = 0, bytes512 = 0, decoded = 0;
    for (auto _ : state) {
        std::atomic<std::size_t> decodedBytes{0};
        quillmarsh::TexturePreloader::Collaborators c;
        c.cachedImage = [&](const platform::URL&,
                            R level) -> std::optional<quillmarsh::BitmapImage> {
            const int w = level == R::tiny ? 256 : 512;
            const int h = level == R::tiny ? 170 : 341;
            decodedBytes += std::size_t(w) * std::size_t(h) * 4;
            return quillmarsh::BitmapImage{
                w, h, std::make_shared<const std::vector<std::uint8_t>>(std::size_t(w) * h * 4)};
        };
        c.log = [](std::string) {};
        auto preloader = std::make_shared<quillmarsh::TexturePreloader>(std::move(c));
        preloader->noteVisibleRange(300, 1000);
        drainEverything();
        const std::vector<platform::URL> first(urls.begin(), urls.begin() + 2000);
        preloader->preloadURLs(first, platform::URL::fileURL("/bench/walk", true));
        for (int i = 0; i < 100000 && preloader->isRunning(); ++i) {
            drainEverything();
            clock->advance(quillmarsh::TexturePreloader::pauseSeconds);
        }
        drainEverything();
        bytes256 = preloader->residentBytes(R::tiny);
        bytes512 = preloader->residentBytes(R::small);
        decoded = decodedBytes;
        state.counters["textures_256"] = double(preloader->residentCount(R::tiny));
        state.counters["textures_512"] = double(preloader->residentCount(R::small));
    }
    platform::Clock::setShared(nullptr);
    state.counters["MiB_256"] = double(bytes256) / (1 << 20);
    state.counters["MiB_512"] = double(bytes512) / (1 << 20);
    state.counters["decoded_MiB"] = double(decoded) / (1 << 20);
    state.counters["ratio"] = decoded ? double(bytes256 + bytes512) / double(decoded) : 0;
}
BENCHMARK(PreloaderMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
