// Which photos are on the web: the published list's match over 500 public
// web galleries of 100 photos each, beside filling three unordered_sets with
// the same paths, asset identifiers and names in a bare loop. Prints ours,
// the anchor and the ratio (medians of 21 rounds); no budget is set.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/publishing/PublishedGalleryStore.hpp"
#include "bench/support/BenchTiming.hpp"

namespace {

using qmbench::median;
using qmbench::msSince;

using Clock = std::chrono::steady_clock;
using quillmarsh::PublishedGalleryEntry;
using quillmarsh::PublishedGalleryKind;
using quillmarsh::PublishedGalleryStore;

}  // namespace

int main() {
    constexpr int galleries = 500;
    constexpr int photos = 100;
    std::vector<PublishedGalleryEntry> entries;
    for (int g = 0; g < galleries; ++g) {
        PublishedGalleryEntry entry;
        entry.id = "gallery-" + std::to_string(g);
        entry.kind = PublishedGalleryKind::publicWeb;
        entry.photoCount = photos;
        std::vector<std::string> paths, ids, names;
        for (int p = 0; p < photos; ++p) {
            const std::string name = "IMG_" + std::to_string(g * photos + p) + ".JPG";
            paths.push_back("/home/user/Pictures/Trip " + std::to_string(g) + "/" + name);
            // A tenth of the photos were published without an asset identifier.
            ids.push_back(p % 10 == 0 ? std::string() : "asset-" + std::to_string(g * photos + p));
            names.push_back(name);
        }
        entry.sourcePaths = std::move(paths);
        entry.sourceAssetIDs = std::move(ids);
        entry.sourceNames = std::move(names);
        entries.push_back(std::move(entry));
    }
    PublishedGalleryStore store(std::nullopt);
    store.entries.set(entries);

    std::vector<double> ours, anchor;
    std::size_t sink = 0;
    for (int round = 0; round < 21; ++round) {
        auto start = Clock::now();
        const auto match = store.webPublishedMatch();
        ours.push_back(msSince(start));
        sink += match.paths.size() + match.assetIDs.size() + match.namesWithoutAssetID.size();

        start = Clock::now();
        std::unordered_set<std::string> paths, ids, names;
        for (const auto& entry : entries) {
            const auto& p = *entry.sourcePaths;
            const auto& a = *entry.sourceAssetIDs;
            const auto& n = *entry.sourceNames;
            for (std::size_t i = 0; i < p.size(); ++i) {
                paths.insert(p[i]);
                if (a[i].empty())
                    names.insert(n[i]);
                else
                    ids.insert(a[i]);
            }
        }
        anchor.push_back(msSince(start));
        sink += paths.size() + ids.size() + names.size();
    }
    const double o = median(ours), a = median(anchor);
    std::printf("%-44s ours %9.2f ms  anchor %9.2f ms  ratio %5.2f  budget none\n",
                "web match of 500 x 100 photos", o, a, a > 0 ? o / a : 0.0);
    return sink == 0 ? 1 : 0;
}
