// Facet counting and one filter pass over a large synthetic folder listing,
// with metadata served from memory as the reader's memo would serve it.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "app/browser/FilterState.hpp"

namespace {

using namespace quillmarsh;

// Counts folders as well as images, and is the number of items reported per iteration by each
// benchmark.
constexpr int itemCount = 100'000;
// A fixed moment in place of the clock, so the items fall into the same date buckets on every run.
const platform::Date now = *platform::Date::parseISO8601("2026-03-15T12:00:00Z");

// Answers both metadata lookups from one map and never touches the disk. A path that is not in the
// map, such as a folder's, gives nullopt; a hit returns a copy of the entry.
class MemoryMetadata final : public FacetMetadataSource {
public:
    // By path, as the reader's memo is keyed by file.
    std::unordered_map<std::string, ImageEXIFMetadata> files;

    std::optional<ImageEXIFMetadata> cachedMetadata(const platform::URL& url) override {
        return memoizedMetadata(url);
    }
    std::optional<ImageEXIFMetadata> memoizedMetadata(const platform::URL& url) override {
        auto it = files.find(url.path());
        if (it == files.end()) return std::nullopt;
        return it->second;
    }
    std::optional<XMPOrientation> sidecarOrientation(const platform::URL&) override {
        return std::nullopt;
    }
};

struct Listing {
    std::vector<BrowserItem> items;
    MemoryMetadata source;
};

// Builds the listing on the first call and returns the same object afterwards. It is deliberately
// held by a static pointer and never freed, so references stay valid until the process ends. The
// benchmarks call this before their timed loops, which keeps the building out of the results.
Listing& listing() {
    static Listing* made = [] {
        auto* l = new Listing;
        const char* extensions[] = {"jpg", "CR3", "png", "heic", "tif", "nef", "dng", "webp"};
        const char* labels[] = {"Red", "violet", "green", "Important", "", "Blue"};
        const char* spaces[] = {"RGB", "Gray", "CMYK"};
        std::vector<std::shared_ptr<const XMPMetadataBox>> boxes;
        // Six ratings times six labels give 36 boxes, which the images share instead of each
        // holding its own. A box's index is rating times 6 plus label position: image 8 takes box
        // 8, which is rating 1 with "green".
        for (int r = 0; r < 6; ++r)
            for (const char* label : labels) {
                XMPMetadata x;
                x.basic = BasicXMPMetadata{};
                x.basic->rating = r;
                // The empty entry leaves the label unset rather than storing an empty string.
                if (*label) x.basic->label = label;
                boxes.push_back(XMPMetadataBox::make(x));
            }
        l->items.reserve(itemCount);
        for (int i = 0; i < itemCount; ++i) {
            // One item in fifty is a folder, starting with item 0: 2,000 folders and 98,000
            // images.
            if (i % 50 == 0) {
                l->items.push_back(BrowserItem::folder(
                    platform::URL::fileURL("/photos/folder" + std::to_string(i), true)));
                continue;
            }
            ImageFile f;
            f.url = platform::URL::fileURL("/photos/IMG_" + std::to_string(i) + "." +
                                           extensions[i % 8]);
            f.id = f.url.path();
            // Every 97th index has no size, to cover unknown sizes. The multiplier scatters the
            // others below 60,000,000 bytes: item 10,001 gives 79,197,919, which wraps to
            // 19,197,919.
            f.byteSize = (i % 97 == 0) ? std::optional<std::int64_t>() : (i * 7919LL) % 60'000'000;
            // Images whose index divides by 3 get no box, so listings without XMP are covered too.
            if (i % 3 != 0) f.xmpBox = boxes[std::size_t(i) % boxes.size()];
            ImageEXIFMetadata m;
            m.width = 2000 + (i % 7) * 1000;
            m.height = 1500 + (i % 5) * 1000;
            m.colorSpace = spaces[i % 3];
            if (i % 4 == 0) m.colorProfile = "Display P3";
            // Creation dates step back one hour per item, reaching more than 11 years before now.
            // Modification dates step back by days and start over after 1,000 items.
            m.dateCreated = now.addingSeconds(-double(i) * 3600.0);
            m.dateModified = now.addingSeconds(-double(i % 1000) * 86400.0);
            m.fileSize = 1 + i;
            // Must come before the move below, which may empty the id used here as the key. The
            // key equals the URL's path, which is what the lookup searches by.
            l->source.files.emplace(f.id, m);
            l->items.push_back(BrowserItem::image(std::move(f)));
        }
        return l;
    }();
    return *made;
}

// Returns one entry per item, in listing order, folders included.
std::vector<FilterFacts> factsOf(Listing& l) {
    std::vector<FilterFacts> facts;
    facts.reserve(l.items.size());
    for (const auto& item : l.items) facts.push_back(FilterState::facts(item, l.source, false));
    return facts;
}

// The whole recount: the facts of every item, then the counts.
void BM_FacetRecount(benchmark::State& state) {
    auto& l = listing();
    for (auto _ : state) {
        auto facts = factsOf(l);
        auto counts = FilterState::countFacets(facts, now);
        benchmark::DoNotOptimize(counts);
    }
    state.SetItemsProcessed(state.iterations() * itemCount);
}
BENCHMARK(BM_FacetRecount)->Unit(benchmark::kMillisecond);

// Counting alone, over facts already built.
void BM_FacetCountOnly(benchmark::State& state) {
    // Built once ahead of the loop, so the timing covers countFacets alone.
    const auto facts = factsOf(listing());
    for (auto _ : state) {
        auto counts = FilterState::countFacets(facts, now);
        benchmark::DoNotOptimize(counts);
    }
    state.SetItemsProcessed(state.iterations() * itemCount);
}
BENCHMARK(BM_FacetCountOnly)->Unit(benchmark::kMillisecond);

// A pass that reads metadata for every image: a date, a type and a size.
void BM_FilterPassWithMetadata(benchmark::State& state) {
    auto& l = listing();
    FacetSelection selection;
    selection.dateCreated = {"Last Year", "This Year"};
    selection.fileTypes = {"JPEG image", "CR3 image", "Folder"};
    selection.fileSizes = {"1 \u2013 5 MB", "5 \u2013 20 MB", "> 50 MB"};
    // The ranges depend only on the fixed date, so they are computed once and not timed.
    const auto ranges = FilterState::dateBucketRanges(now);
    std::size_t kept = 0;
    for (auto _ : state) {
        auto items = FilterState::filterItems(l.items, selection, l.source, ranges);
        // Overwritten on each iteration, so the counter shows the size of the last result and not
        // a sum.
        kept = items.size();
        benchmark::DoNotOptimize(items);
    }
    state.counters["kept"] = double(kept);
    state.SetItemsProcessed(state.iterations() * itemCount);
}
BENCHMARK(BM_FilterPassWithMetadata)->Unit(benchmark::kMillisecond);

// A pass decided by the listing alone: rating and colour label.
void BM_FilterPassListingOnly(benchmark::State& state) {
    auto& l = listing();
    FacetSelection selection;
    // Ratings in the listing run from 0 to 5, so this asks for the top two values.
    selection.ratings = {4, 5};
    selection.colorLabels = {"purple", "red"};  // as labelMatchKey gives them
    const auto ranges = FilterState::dateBucketRanges(now);
    std::size_t kept = 0;
    for (auto _ : state) {
        auto items = FilterState::filterItems(l.items, selection, l.source, ranges);
        kept = items.size();
        benchmark::DoNotOptimize(items);
    }
    // Reported beside the time, since a change in the number kept would make two runs hard to
    // compare.
    state.counters["kept"] = double(kept);
    state.SetItemsProcessed(state.iterations() * itemCount);
}
BENCHMARK(BM_FilterPassListingOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
