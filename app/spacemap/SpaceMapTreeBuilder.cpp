/*
 * Builds the tree of sized entries for a folder by joining a fresh disk listing with totals kept
 * in the store. The plain tree lists the folder, takes each subfolder's total and children from
 * stored rows, asks the index for those that are out of date, and queues the folder's own new row
 * for writing. The overview starts from that tree and opens deeper folders from stored rows alone,
 * within limits on depth, size and number of nodes. Subfolders without a current row are marked
 * pending and counted, so a result can be shown before all totals are known.
 */
#include "app/spacemap/SpaceMapTreeBuilder.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <unordered_map>

#include "app/spacemap/SpaceMapDisk.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

namespace {

// Looser than isUpToDate: a row with photos -1 passes, because its byte and file totals still
// hold. The tree builder deals with the unknown photo count separately.
bool isCurrentForListing(const std::optional<SpaceMapDirRecord>& record, double mtime) {
    return record && record->complete && std::fabs(record->mtime - mtime) < 0.0005;
}

// ASCII names are their own canonical composition.
bool isASCII(std::string_view name) {
    return std::ranges::all_of(name, [](char c) { return (c & 0x80) == 0; });
}

// A file's family and photo check, memoised by its extension for the names of
// one listing. Names the extension alone does not decide (no dot before a
// plain ASCII extension, masks, conflict copies) take the full checks.
class SpaceMapNameFacts {
public:
    struct Facts {
        SpaceMapFamily family = SpaceMapFamily::other;
        bool isPhoto = false;
    };

    // The first file with a given extension decides for all later ones: after "A.JPG" is computed,
    // "b.jpg" is answered from the map under "jpg".
    Facts of(const platform::URL& url, std::string_view name) {
        // The returned extension views this buffer, so the buffer must live until the lookup and
        // the insertion are done.
        std::array<char, 8> buffer{};
        const auto extension = plainExtension(name, buffer);
        if (!extension) return compute(url, name);
        const auto found = byExtension_.find(std::string_view(*extension));
        if (found != byExtension_.end()) return found->second;
        const auto facts = compute(url, name);
        byExtension_.emplace(std::string(*extension), facts);
        return facts;
    }

private:
    // Together with equal_to<>, this lets find take a string_view, so a hit allocates no string.
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const {
            return std::hash<std::string_view>{}(s);
        }
    };

    static Facts compute(const platform::URL& url, std::string_view name) {
        return {spaceMapFamily(url), isSpaceMapPhotoName(name)};
    }

    // Only the name is lowercased, so the needle must be given in lowercase.
    static bool containsLowercased(std::string_view name, std::string_view needle) {
        return std::ranges::search(name, needle, [](char a, char b) {
                   return (a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a) == b;
               }).begin() != name.end();
    }

    // Returns the lowercased extension as the key, or nothing when the name needs the full checks.
    static std::optional<std::string_view> plainExtension(std::string_view name,
                                                          std::array<char, 8>& buffer) {
        const auto dot = name.rfind('.');
        // Names without a dot share the empty key, so they too are computed only once.
        if (dot == std::string_view::npos) return std::string_view{};
        const std::size_t length = name.size() - dot - 1;
        // ".profile" (dot at 0), "a." (nothing after the dot) and extensions longer than the
        // 8-byte buffer are not memoised.
        if (dot == 0 || length == 0 || length > buffer.size()) return std::nullopt;
        for (std::size_t i = 0; i < length; ++i) {
            const char c = name[dot + 1 + i];
            if ((c & 0x80) != 0) return std::nullopt;
            buffer[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
        }
        // "a.mask.png" would otherwise share the key "png" with ordinary images and could take or
        // leave the wrong facts there.
        if (containsLowercased(name, ".mask.png") || containsLowercased(name, ".xmp.conflict-"))
            return std::nullopt;
        return std::string_view(buffer.data(), length);
    }

    std::unordered_map<std::string, Facts, Hash, std::equal_to<>> byExtension_;
};

platform::URL childURL(const platform::URL& folder, const std::string& name, bool isDir) {
    return platform::URL::fileURL(spaceMapChildPath(folder.path(), name), isDir);
}

// Turns a subfolder's stored children into leaves, largest first; equal sizes keep the order in
// which the store returned them. Folders among them stay closed and are not marked pending here.
std::vector<SpaceMapEntry> sortedLeaves(const platform::URL& folder,
                                        std::vector<SpaceMapStoredChild> children,
                                        SpaceMapNameFacts& names) {
    std::ranges::stable_sort(children, std::greater{}, &SpaceMapStoredChild::bytes);
    std::vector<SpaceMapEntry> leaves;
    leaves.reserve(children.size());
    for (auto& child : children) {
        auto url = childURL(folder, child.name, child.isDir);
        // Worked out before the push below, which moves the URL away.
        const auto family = child.isDir ? SpaceMapFamily::other : names.of(url, child.name).family;
        leaves.push_back({SpaceMapLeaf{std::move(url), std::move(child.name), child.bytes, family,
                                       child.isDir, false}});
    }
    return leaves;
}

// Shared by the whole recursion of one overview: limits, minBytes and chain stay fixed, while
// budget falls and the two counters rise as folders are opened.
struct OverviewBudget {
    SpaceMapTreeLimits limits;
    std::int64_t minBytes = 0;
    std::set<std::string, std::less<>> chain;
    int budget = 0;
    std::int64_t files = 0;
    std::int64_t pendingFolders = 0;
};

// Replaces a folder leaf by a group of its stored children, and recurses into them; an entry that
// may not be opened comes back as it was. Folders on the chain to the focus skip the maxDepth and
// minBytes tests, but hardDepth, maxChildren and the budget bind them too.
SpaceMapEntry opened(SpaceMapEntry entry, int depth, OverviewBudget& b, SpaceMapStore& store) {
    const auto* leaf = entry.leaf();
    if (!leaf || !leaf->isFolder || depth >= b.limits.hardDepth) return entry;
    const std::string path = leaf->url.path();
    if (!b.chain.contains(path) && !(depth < b.limits.maxDepth && leaf->bytes >= b.minBytes))
        return entry;
    auto stored = store.readStoredChildren(path);
    const auto n = static_cast<int>(stored.size());
    // A folder is opened whole or not at all. With a budget of 100, a folder of 30 children leaves
    // 70, and one of 80 after it stays closed.
    if (n == 0 || n > b.limits.maxChildren || n > b.budget) return entry;
    b.budget -= n;
    // Largest first also decides who draws on the budget: the recursion below serves bigger
    // subfolders before smaller ones.
    std::ranges::stable_sort(stored, std::greater{}, &SpaceMapStoredChild::bytes);
    SpaceMapGroup group{leaf->url, leaf->name, leaf->bytes, {}, leaf->pending};
    group.children.reserve(stored.size());
    for (auto& child : stored) {
        auto url = childURL(leaf->url, child.name, child.isDir);
        if (child.isDir) {
            // Complete by its own row; its modification time is not compared.
            const auto record = store.readDirRecord(spaceMapChildPath(path, child.name));
            const bool pending = !record || !record->complete;
            if (pending) ++b.pendingFolders;
            SpaceMapEntry sub{SpaceMapLeaf{std::move(url), std::move(child.name), child.bytes,
                                           SpaceMapFamily::other, true, pending}};
            group.children.push_back(opened(std::move(sub), depth + 1, b, store));
        } else {
            ++b.files;
            const auto family = spaceMapFamily(url);
            group.children.push_back({SpaceMapLeaf{std::move(url), std::move(child.name),
                                                   child.bytes, family, false, false}});
        }
    }
    return {std::move(group)};
}

}  // namespace

// The listing always carries the folder. If the disk cannot be listed it comes back without
// entries, and nothing is written to the store.
SpaceMapListing SpaceMapTreeBuilder::buildSpaceMapTree(const platform::URL& folder) {
    SpaceMapListing listing;
    listing.folder = folder;
    const std::string path = folder.path();
    auto items = listSpaceMapFolder(path);
    if (!items) return listing;
    // Names in scalar order after canonical composition: UTF-8 bytes compare so.
    // Keys view the name itself, or its composition when that differs.
    std::vector<std::string> composedNames;
    std::vector<std::pair<std::string_view, SpaceMapDiskItem*>> byName;
    byName.reserve(items->size());
    // All compositions are made before any view is taken, since growth of the vector would
    // invalidate views into it. The next loop repeats the same ASCII test, which keeps its counter
    // c in step.
    for (auto& item : *items)
        if (!isASCII(item.name)) composedNames.push_back(platform::Text::composed(item.name));
    for (std::size_t i = 0, c = 0; i < items->size(); ++i) {
        auto& item = (*items)[i];
        byName.emplace_back(
            isASCII(item.name) ? std::string_view(item.name) : std::string_view(composedNames[c++]),
            &item);
    }
    // Items sit in one array, so their addresses keep listing order among
    // equal names.
    std::ranges::sort(byName);

    struct Sub {
        platform::URL url;
        std::string name;
        double mtime = 0;
        bool isPackage = false;
    };
    std::vector<Sub> subs;
    // Starts as a complete folder with known photo counts; the subfolder loop withdraws either
    // claim when a stored row does not support it.
    SpaceMapDirRecord own{.mtime = 0,
                          .bytes = 0,
                          .files = 0,
                          .dirs = 0,
                          .complete = true,
                          .photos = 0,
                          .photoBytes = 0};
    std::vector<SpaceMapStoredChild> ownChildren;
    ownChildren.reserve(byName.size());
    listing.entries.reserve(byName.size());
    SpaceMapNameFacts names;
    for (auto& [key, item] : byName) {
        if (item->kind == SpaceMapDiskItem::Kind::folder) {
            const std::string childPath = spaceMapChildPath(path, item->name);
            subs.push_back({platform::URL::fileURL(childPath, true), item->name, item->mtime,
                            index_.ports().isPackage && index_.ports().isPackage(childPath)});
            continue;
        }
        auto url = platform::URL::fileURL(spaceMapChildPath(path, item->name));
        own.bytes += item->size;
        own.files += 1;
        const auto facts = names.of(url, item->name);
        if (facts.isPhoto) {
            own.photos += 1;
            own.photoBytes += item->size;
        }
        // The name is copied here and moved just below, so this line must stay first. The sort key
        // that may view the name is not read again.
        ownChildren.push_back({item->name, false, item->size, 0});
        listing.entries.push_back({SpaceMapLeaf{std::move(url), std::move(item->name), item->size,
                                                facts.family, false, false}});
    }
    listing.totalBytes = own.bytes;
    listing.fileCount = own.files;

    std::map<std::string, std::optional<SpaceMapDirRecord>> records;
    std::map<std::string, std::vector<SpaceMapStoredChild>> children;
    std::optional<std::uint64_t> forgetsAtRead;
    if (!subs.empty())
        index_.withStore([&](SpaceMapStore& s) {
            // Read in the same visit to the store as the rows, so a later change of the counter
            // shows that some of them may have been forgotten. It stays empty when there are no
            // subfolders, as no stored row was used.
            forgetsAtRead = s.forgets();
            for (const auto& sub : subs) {
                const std::string p = sub.url.path();
                records[p] = s.readDirRecord(p);
                if (!sub.isPackage) children[p] = s.readStoredChildren(p);
            }
        });
    for (auto& sub : subs) {
        const std::string p = sub.url.path();
        // A path without a stored record gives an empty optional here and so counts as not
        // current.
        const auto& record = records[p];
        const bool current = isCurrentForListing(record, sub.mtime);
        std::int64_t bytes = 0;
        if (current) {
            bytes = record->bytes;
        } else {
            own.complete = false;
            ++listing.pendingFolders;
            index_.requestIndex(sub.url, true);
            // An outdated size is still shown until the new one arrives; only the complete flag
            // tells that the sum is provisional.
            bytes = record ? record->bytes : 0;
        }
        own.bytes += bytes;
        listing.totalBytes += bytes;
        // A current folder with 10 files and 3 folders adds 10 files and 4 folders, itself
        // included. One that is not current adds 0 and 1, a package 1 and 0.
        own.files += sub.isPackage ? 1 : (current ? record->files : 0);
        if (!sub.isPackage) own.dirs += (current ? record->dirs : 0) + 1;
        if (current && !sub.isPackage) {
            // One unknown count makes the sum unknown, and -1 then sticks: later subfolders no
            // longer add to it.
            if (record->photos < 0) {
                own.photos = -1;
                own.photoBytes = 0;
            } else if (own.photos != -1) {
                own.photos += record->photos;
                own.photoBytes += record->photoBytes;
            }
        }
        // Packages are stored as files, so the overview later counts them as files and does not
        // open them.
        ownChildren.push_back({sub.name, !sub.isPackage, bytes, sub.mtime});
        if (sub.isPackage) {
            listing.fileCount += 1;
            const auto family = spaceMapFamily(sub.url);
            listing.entries.push_back(
                {SpaceMapLeaf{sub.url, sub.name, bytes, family, false, !current}});
            continue;
        }
        listing.folderCount += 1;
        // Only the direct files of a subfolder are counted here; deeper ones are added by the
        // overview when it opens their folders.
        auto leaves = sortedLeaves(sub.url, std::move(children[p]), names);
        for (const auto& leaf : leaves)
            if (!leaf.leaf()->isFolder) ++listing.fileCount;
        listing.entries.push_back(
            {SpaceMapGroup{sub.url, sub.name, bytes, std::move(leaves), !current}});
    }

    const auto facts = spaceMapFolderFacts(path);
    own.mtime = facts ? facts->mtime : 0;
    // Captured by value, since the body may run after this function has returned.
    index_.withStoreAsync(
        [path, own, ownChildren = std::move(ownChildren), forgetsAtRead](SpaceMapStore& s) {
            // Rows forgotten since they were read (a rescan) are its pass's to write.
            if (forgetsAtRead && s.forgets() != *forgetsAtRead) return;
            s.writeFolderIfChanged(path, own, ownChildren);
        });
    // Until here the entries are files first, then subfolders, both in name order.
    sortBySizeDescending(listing.entries);
    return listing;
}

SpaceMapListing SpaceMapTreeBuilder::buildSpaceMapOverview(
    const platform::URL& root, const std::optional<platform::URL>& focus,
    const SpaceMapTreeLimits& limits) {
    return buildSpaceMapOverview(buildSpaceMapTree(root), focus, limits);
}

SpaceMapListing SpaceMapTreeBuilder::buildSpaceMapOverview(
    SpaceMapListing base, const std::optional<platform::URL>& focus,
    const SpaceMapTreeLimits& limits) {
    if (!base.folder) return base;
    const platform::URL root = *base.folder;
    // Without subfolders nothing is opened: the store is not waited for
    // (it may still be writing this folder's own row).
    if (std::ranges::none_of(base.entries, [](const SpaceMapEntry& e) { return e.group(); }))
        return base;
    OverviewBudget b;
    b.limits = limits;
    // A folder below this size stays closed unless it is on the chain: with minShare 0.25 and
    // 4,000 bytes in all, the bound is 1,000. A negative total counts as 0.
    b.minBytes = static_cast<std::int64_t>(
        limits.minShare * static_cast<double>(std::max<std::int64_t>(base.totalBytes, 0)));
    b.budget = limits.nodeBudget;
    const std::string rootPath = root.path();
    if (focus) {
        std::string p = focus->path();
        // The closing slash keeps a focus of "/ab" from passing as lying below "/a".
        const std::string prefix = rootPath.ends_with('/') ? rootPath : rootPath + "/";
        if (p == rootPath || p.starts_with(prefix)) {
            // Collects the focus and its parents below the root: root "/a" with focus "/a/b/c"
            // gives "/a/b/c" and "/a/b". A focus equal to the root gives an empty chain.
            while (rootPath.size() < p.size()) {
                b.chain.insert(p);
                const auto slash = p.find_last_of('/');
                p = slash == 0 ? std::string("/") : p.substr(0, slash);
            }
        }
    }
    index_.withStore([&](SpaceMapStore& s) {
        for (auto& entry : base.entries) {
            auto* group = std::get_if<SpaceMapGroup>(&entry.value);
            if (!group) continue;
            // The root's subfolders are already groups at depth 1, so their children start at 2.
            // Leaves already in the base do not draw on the budget, which all groups share in
            // turn.
            for (auto& child : group->children) child = opened(std::move(child), 2, b, s);
        }
    });
    // Adds only what lies in newly opened folders; the base has already counted the files of the
    // root and its direct subfolders, so nothing is counted twice.
    base.fileCount += b.files;
    base.pendingFolders += b.pendingFolders;
    return base;
}

}  // namespace quillmarsh
