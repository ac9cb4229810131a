/*
 * Counts how many images of each folder already have a given cache level, in passes on a
 * background queue. refresh() admits one pass at a time under the lock, countCoverage() does the
 * work, and makeRows() turns the kept states into rows that are posted to the main queue. The lock
 * guards the running flag, the generation and the back-off time; the folder states and their level
 * belong to the queue alone and are touched without it. The states outlive a pass, so a later one
 * tests only what was still missing.
 */
#include "app/inspector/FavoriteCoverageWorker.hpp"

#include <algorithm>
#include <memory>

#include "app/browser/CatalogStore.hpp"
#include "app/cache/MultiResolutionCache.hpp"
#include "platform/Clock.hpp"

namespace quillmarsh {

namespace {

double coverageNow() {
    return platform::Clock::shared().uptime();
}

}  // namespace

FavoriteCoverageWorker::FavoriteCoverageWorker(Services services)
    : services_(std::move(services)),
      queue_("com.mossgardener.thumbnail.coverage", platform::QoS::background) {
    // Each service is filled in separately, so a caller may supply one and keep the shared ones
    // for the rest.
    if (!services_.listing)
        services_.listing = [](const std::string& folder) {
            std::vector<std::string> paths;
            for (auto& entry : CatalogStore::shared().subtreeListing({folder}))
                paths.push_back(std::move(entry.path));
            return paths;
        };
    if (!services_.levelExists)
        services_.levelExists = [](const std::string& path, CacheLevel level) {
            return MultiResolutionCache::shared().levelFileExists(platform::URL::fileURL(path),
                                                                  level);
        };
    if (!services_.shownDirectly)
        services_.shownDirectly = [](const std::string& path) {
            return MultiResolutionCache::shared().canUseOriginalDirectly(
                platform::URL::fileURL(path));
        };
}

// Cancelling first makes a pass stop at its next check, and the empty synchronous block then waits
// behind it on the serial queue. Without the wait the pass would go on using destroyed members.
// The destructor must not run on the worker's own queue, where it would wait for itself.
FavoriteCoverageWorker::~FavoriteCoverageWorker() {
    cancel();
    queue_.sync([] {});  // a pass in flight uses the members
}

bool FavoriteCoverageWorker::running() const {
    std::lock_guard guard(lock_);
    return running_;
}

std::uint64_t FavoriteCoverageWorker::generation() const {
    std::lock_guard guard(lock_);
    return generation_;
}

// A pass holds the generation it started with, so raising the number is enough to cancel it. The
// running flag stays set until the pass itself ends.
void FavoriteCoverageWorker::cancel() {
    std::lock_guard guard(lock_);
    ++generation_;
    nextAllowed_ = 0;
}

bool FavoriteCoverageWorker::cancelled(std::uint64_t generation) const {
    std::lock_guard guard(lock_);
    return generation_ != generation;
}

void FavoriteCoverageWorker::refresh(std::vector<Folder> folders, CacheLevel level,
                                     Handler onUpdate) {
    std::uint64_t generation = 0;
    {
        std::lock_guard guard(lock_);
        // Test and set happen under one lock, so two callers cannot both start a pass. A refused
        // request is dropped, not queued. The generation is read here too, so a cancel() that
        // comes before the queue gets to the pass still counts.
        if (running_ || coverageNow() < nextAllowed_) return;
        running_ = true;
        generation = generation_;
    }
    queue_.async(
        [this, folders = std::move(folders), level, generation, onUpdate = std::move(onUpdate)] {
            countCoverage(folders, level, generation, onUpdate);
        });
}

void FavoriteCoverageWorker::countCoverage(const std::vector<Folder>& folders, CacheLevel level,
                                           std::uint64_t generation, const Handler& onUpdate) {
    const double start = coverageNow();
    // The done sets hold for one level only, so another level starts every folder again.
    if (level_ != level) {
        states_.clear();
        level_ = level;
    }
    std::erase_if(states_, [&folders](const auto& entry) {
        return std::none_of(folders.begin(), folders.end(),
                            [&entry](const Folder& f) { return f.first == entry.first; });
    });
    // The block carries its own copy of the handler and the rows and nothing of the worker, so it
    // can run after the pass has ended.
    auto deliver = [&onUpdate](std::vector<CoverageRow> rows) {
        platform::DispatchQueue::main().async(
            [onUpdate, rows = std::move(rows)]() mutable { onUpdate(std::move(rows)); });
    };
    std::size_t tested = 0;
    for (const auto& [path, name] : folders) {
        if (cancelled(generation)) break;
        auto found = states_.find(path);
        const double now = coverageNow();
        // A listing is fetched for a new folder, after 120 s, or when the last one was empty, so a
        // folder not yet indexed is asked for again in every pass.
        if (found == states_.end() || !found->second.indexed ||
            now - found->second.loadedAt > listingLifetime) {
            State state;
            state.paths = services_.listing(path);
            state.loadedAt = coverageNow();
            state.indexed = !state.paths.empty();
            // Finished images carry over if they are still listed: done {a, b} with a new listing
            // {b, c} leaves b done and c missing.
            if (found != states_.end()) {
                const std::set<std::string> listed(state.paths.begin(), state.paths.end());
                for (const std::string& done : found->second.done)
                    if (listed.count(done)) state.done.insert(done);
            }
            for (const std::string& image : state.paths)
                if (!state.done.count(image)) state.missing.push_back(image);
            found = states_.insert_or_assign(path, std::move(state)).first;
        }
        // Only the images still missing their level are tested.
        State& state = found->second;
        std::vector<std::string> stillMissing;
        std::size_t next = 0;
        for (; next < state.missing.size(); ++next) {
            const std::string& image = state.missing[next];
            if (services_.levelExists(image, level) || services_.shownDirectly(image))
                state.done.insert(image);
            else
                stillMissing.push_back(image);
            // The count runs across folders, so updates come every 4000 tests of the pass, not of
            // a folder.
            if (++tested % testsPerUpdate == 0) {
                if (cancelled(generation)) {
                    // The current image is already sorted into done or stillMissing. Stepping past
                    // it keeps the tail copied below from listing it twice.
                    ++next;
                    break;
                }
                deliver(makeRows(folders, &path));
            }
        }
        // After an early stop the untested tail goes back behind the images found missing, which
        // keeps listing order. After a full loop the tail is empty.
        stillMissing.insert(stillMissing.end(),
                            std::make_move_iterator(state.missing.begin() + long(next)),
                            std::make_move_iterator(state.missing.end()));
        state.missing = std::move(stillMissing);
    }
    auto rows = makeRows(folders, nullptr);
    const double end = coverageNow();
    bool current = false;
    {
        // A cancelled pass comes through here as well, since the loops only break; otherwise the
        // running flag would stay set and block every later refresh().
        std::lock_guard guard(lock_);
        running_ = false;
        // A pass of 4 s makes the next wait 12 s; one of 1 s would give 3 s and is raised to 5.
        nextAllowed_ = coverageNow() + std::max(3 * (end - start), minimumBackoff);
        current = generation_ == generation;
    }
    if (current) deliver(std::move(rows));
}

std::vector<CoverageRow> FavoriteCoverageWorker::makeRows(const std::vector<Folder>& folders,
                                                          const std::string* counting) const {
    std::vector<CoverageRow> rows;
    for (const auto& [path, name] : folders) {
        // A row starts as counting without a total, which is what a folder not yet reached for the
        // first time shows. Once it has a state, only the folder named by the pointer counts, and
        // a null pointer means none.
        CoverageRow row{path, name, std::nullopt, 0, true};
        if (auto found = states_.find(path); found != states_.end()) {
            if (found->second.indexed) row.total = std::int64_t(found->second.paths.size());
            row.done = std::int64_t(found->second.done.size());
            row.counting = counting && *counting == path;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace quillmarsh
