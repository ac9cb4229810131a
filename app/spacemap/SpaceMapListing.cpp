/*
 * Sorts files into families by name, orders entries by size and derives a photos-only copy of a
 * listing. The filter walks the tree twice: first to collect the leaf folders, so that one lookup
 * covers them all, then to rebuild it from the bottom up, with each group's size summed from its
 * filtered children and each level sorted again. The source listing stays unchanged.
 */
#include "app/spacemap/SpaceMapListing.hpp"

#include <algorithm>

#include "app/browser/BrowserItem.hpp"
#include "platform/FileFacts.hpp"
#include "platform/FileTypes.hpp"

namespace quillmarsh {

SpaceMapFamily spaceMapFamily(const platform::URL& url) {
    const std::string name = platform::FileFacts::lowercased(url.lastPathComponent());
    const std::string extension = platform::FileFacts::lowercasedExtension(url);
    auto among = [&](std::initializer_list<std::string_view> set) {
        return std::ranges::find(set, extension) != set.end();
    };
    // The first match wins, so this test must come first: "a.mask.png" also has the extension png
    // and would otherwise count as a photo.
    if (name.ends_with(".mask.png") || name.find(".xmp.conflict-") != std::string::npos ||
        among({"xmp", "acr", "pp3", "rrdata"}))
        return SpaceMapFamily::sidecar;
    if (platform::FileFacts::cameraRawExtensions.contains(extension) ||
        platform::FileTypes::x3fRawExtensions.contains(extension))
        return SpaceMapFamily::raw;
    if (among({"tif", "tiff", "psd", "psb"})) return SpaceMapFamily::raster;
    if (among({"jpg", "jpeg", "jpe", "png", "heic", "heif", "hif"})) return SpaceMapFamily::photo;
    if (among({"mov", "mp4", "m4v", "avi"})) return SpaceMapFamily::video;
    return SpaceMapFamily::other;
}

const platform::URL& SpaceMapEntry::url() const {
    // The explicit reference return type is needed: a plain lambda would return a copy, and the
    // method would hand out a reference to a dead temporary.
    return std::visit([](const auto& e) -> const platform::URL& { return e.url; }, value);
}

std::int64_t SpaceMapEntry::bytes() const {
    return std::visit([](const auto& e) { return e.bytes; }, value);
}

const SpaceMapListing& SpaceMapListing::empty() {
    // Built on the first call and shared from then on; the language makes that first construction
    // thread-safe.
    static const SpaceMapListing listing;
    return listing;
}

void sortBySizeDescending(std::vector<SpaceMapEntry>& entries) {
    // Sorts (bytes, position) pairs and moves each entry about once: entries
    // are heavy to move and a folder may hold tens of thousands.
    std::vector<std::pair<std::int64_t, std::size_t>> order;
    order.reserve(entries.size());
    bool sorted = true;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        order.emplace_back(entries[i].bytes(), i);
        // Equal neighbours count as sorted, so a list already in order returns without moving an
        // entry.
        sorted = sorted && (i == 0 || order[i - 1].first >= order[i].first);
    }
    if (sorted) return;
    std::ranges::sort(order, [](const auto& a, const auto& b) {
        // The position breaks ties, which makes the result stable although the sort itself is not.
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    // Applied in place, one cycle at a time: no second array of entries.
    std::vector<bool> placed(entries.size(), false);
    // order[p].second tells which old position supplies place p. Sizes 10, 30, 20 give the
    // positions 1, 2, 0: 10 is held, 30 moves to place 0, 20 to place 1, and the held 10 fills
    // place 2, closing the cycle.
    for (std::size_t start = 0; start < entries.size(); ++start) {
        if (placed[start] || order[start].second == start) continue;
        SpaceMapEntry held = std::move(entries[start]);
        std::size_t at = start;
        while (order[at].second != start) {
            entries[at] = std::move(entries[order[at].second]);
            placed[at] = true;
            at = order[at].second;
        }
        entries[at] = std::move(held);
        placed[at] = true;
    }
}

namespace {

void collectFolderLeaves(const std::vector<SpaceMapEntry>& entries,
                         std::vector<platform::URL>& out) {
    for (const auto& entry : entries) {
        // An expanded group is not collected itself, since its size will come from its children.
        if (const auto* group = entry.group())
            collectFolderLeaves(group->children, out);
        else if (entry.leaf()->isFolder)
            out.push_back(entry.url());
    }
}

// The count is added to through the recursion, so the caller passes it in as zero. It covers image
// files listed as leaves, not photos inside leaf folders.
std::vector<SpaceMapEntry> photosOnlyEntries(const std::vector<SpaceMapEntry>& entries,
                                             std::int64_t& fileCount,
                                             const SpaceMapPhotoBytes& photoBytes) {
    std::vector<SpaceMapEntry> kept;
    for (const auto& entry : entries) {
        if (const auto* group = entry.group()) {
            auto children = photosOnlyEntries(group->children, fileCount, photoBytes);
            std::int64_t sum = 0;
            for (const auto& child : children) sum += child.bytes();
            // A group without photo bytes is dropped unless it is still pending, when its sum may
            // not be final.
            if (sum > 0 || group->pending)
                kept.push_back({SpaceMapGroup{group->url, group->name, sum, std::move(children),
                                              group->pending}});
            continue;
        }
        const auto& leaf = *entry.leaf();
        if (leaf.isFolder) {
            const auto found = photoBytes.find(leaf.url.path());
            // A folder whose photo bytes are unknown stays with its full size; one known to hold 0
            // bytes is left out.
            if (found == photoBytes.end() || !found->second) {
                kept.push_back(entry);
            } else if (*found->second >= 1) {
                auto copy = leaf;
                copy.bytes = *found->second;
                kept.push_back({std::move(copy)});
            }
        } else if (isBrowsableImageFile(leaf.url)) {
            ++fileCount;
            kept.push_back(entry);
        }
    }
    sortBySizeDescending(kept);
    return kept;
}

}  // namespace

SpaceMapListing photosOnlyListing(const SpaceMapListing& listing,
                                  const SpaceMapPhotoBytesLookup& lookup) {
    std::vector<platform::URL> folders;
    collectFolderLeaves(listing.entries, folders);
    // The lookup is tested because calling an empty std::function throws. Without it the map is
    // empty and each leaf folder keeps its full size.
    const SpaceMapPhotoBytes photoBytes =
        folders.empty() || !lookup ? SpaceMapPhotoBytes{} : lookup(folders);
    SpaceMapListing result;
    result.folder = listing.folder;
    result.folderCount = listing.folderCount;
    result.pendingFolders = listing.pendingFolders;
    result.entries = photosOnlyEntries(listing.entries, result.fileCount, photoBytes);
    // Adding the top level is enough, as a group's size already includes its children.
    for (const auto& entry : result.entries) result.totalBytes += entry.bytes();
    return result;
}

std::optional<std::int64_t> entryBytes(const platform::URL& url,
                                       const std::vector<SpaceMapEntry>& entries) {
    const std::string path = url.path();
    for (const auto& entry : entries) {
        if (entry.url().path() == path) return entry.bytes();
        if (const auto* group = entry.group()) {
            std::string prefix = group->url.path();
            // The slash keeps a search for "/a/bc" out of the group "/a/b". If a matching group
            // does not hold the path, the search goes on with the next entry.
            if (!prefix.ends_with('/')) prefix += '/';
            if (path.starts_with(prefix))
                if (auto found = entryBytes(url, group->children)) return found;
        }
    }
    return std::nullopt;
}

}  // namespace quillmarsh
