#include "app/spacemap/SpaceMapPaneModel.hpp"

#include <algorithm>
#include <utility>

#include "app/spacemap/SpaceMapPainter.hpp"
#include "platform/L10n.hpp"

namespace quillmarsh {

namespace {

bool sameFolder(const std::optional<platform::URL>& a, const std::optional<platform::URL>& b) {
    return a.has_value() == b.has_value() && (!a || a->path() == b->path());
}

void addEntry(SpaceMapSceneEntry& parent, const SpaceMapEntry& entry,
              const SpaceMapByteText& bytes) {
    SpaceMapSceneEntry e;
    e.path = entry.url().path();
    e.bytes = static_cast<std::uint64_t>(std::max<std::int64_t>(entry.bytes(), 0));
    e.sizeText = bytes ? bytes(entry.bytes()) : std::to_string(entry.bytes());
    if (const auto* leaf = entry.leaf()) {
        e.name = leaf->name;
        e.isDir = leaf->isFolder;
        e.family = leaf->isFolder ? 6 : static_cast<std::int32_t>(leaf->family);
        e.pending = leaf->pending;
    } else {
        const auto& group = *entry.group();
        e.name = group.name;
        e.isDir = true;
        e.family = 6;
        e.pending = group.pending;
        e.children.reserve(group.children.size());
        for (const auto& child : group.children) addEntry(e, child, bytes);
    }
    parent.children.push_back(std::move(e));
}

// FNV-1a, 64 bits.
class SignatureHash {
public:
    void add(std::string_view bytes) {
        for (const unsigned char c : bytes) value_ = (value_ ^ c) * 0x100000001b3ull;
        add(std::uint64_t{bytes.size()});
    }
    void add(std::uint64_t number) {
        for (int i = 0; i < 8; ++i)
            value_ = (value_ ^ ((number >> (8 * i)) & 0xFF)) * 0x100000001b3ull;
    }
    std::uint64_t value() const { return value_; }

private:
    std::uint64_t value_ = 0xcbf29ce484222325ull;
};

void addToSignature(SignatureHash& hash, const SpaceMapEntry& entry) {
    hash.add(entry.url().path());
    hash.add(static_cast<std::uint64_t>(entry.bytes()));
    if (const auto* group = entry.group()) {
        hash.add(std::uint64_t{group->pending});
        hash.add(std::uint64_t{group->children.size()});
        for (const auto& child : group->children) addToSignature(hash, child);
    } else {
        hash.add(std::uint64_t{entry.leaf()->pending} | 2);  // 2: a leaf, never a group
    }
}

}  // namespace

std::string spaceMapListingSignature(const SpaceMapListing& listing, bool overview) {
    SignatureHash hash;
    hash.add(listing.folder ? listing.folder->path() : kSpaceMapNoSignature);
    hash.add(std::uint64_t{overview});
    for (const std::int64_t n :
         {listing.totalBytes, listing.fileCount, listing.folderCount, listing.pendingFolders})
        hash.add(static_cast<std::uint64_t>(n));
    hash.add(std::uint64_t{listing.entries.size()});
    for (const auto& entry : listing.entries) addToSignature(hash, entry);
    return std::to_string(hash.value());
}

std::string SpaceMapStatus::text() const {
    if (path.empty()) return name;
    return name + (size ? " · " + *size : std::string()) + " · " + path;
}

SpaceMapStatus spaceMapStatus(const std::optional<platform::URL>& selected,
                              const SpaceMapListing& listing, const SpaceMapByteText& bytes) {
    if (!selected) return {"—", std::nullopt, ""};
    SpaceMapStatus status{selected->lastPathComponent(), std::nullopt, selected->path()};
    if (auto size = entryBytes(*selected, listing.entries))
        status.size = bytes ? bytes(*size) : std::to_string(*size);
    return status;
}

std::optional<platform::URL> spaceMapShownFolder(const std::optional<platform::URL>& current,
                                                 const std::vector<SpaceMapFavorite>& favorites,
                                                 bool overview) {
    if (!current || !overview) return current;
    const std::string path = current->path();
    const SpaceMapFavorite* best = nullptr;
    for (const auto& f : favorites) {
        if (f.isPhoto) continue;
        const std::string p = f.url.path();
        const bool holds = p == path || path.starts_with(p.ends_with('/') ? p : p + "/");
        if (holds && (!best || p.size() > best->url.path().size())) best = &f;
    }
    return best ? std::optional(best->url) : current;
}

std::string spaceMapSummary(const SpaceMapListing& listing, bool isScanning, bool overview,
                            const std::optional<platform::URL>& current,
                            const SpaceMapByteText& bytes) {
    using platform::L10n;
    if (!listing.folder) return "—";
    const std::string separator = " · ";
    std::string summary = listing.folder->lastPathComponent() + separator;
    if (isScanning && listing.entries.empty()) {
        summary += "…";
    } else {
        // One of a kind is counted in the singular ("1 file").
        const auto counted = [](auto n, const char* oneKey, const char* one, const char* manyKey,
                                const char* many) {
            return std::to_string(n) +
                   (n == 1 ? L10n::text(oneKey, one) : L10n::text(manyKey, many));
        };
        summary +=
            (bytes ? bytes(listing.totalBytes) : std::to_string(listing.totalBytes)) + separator +
            counted(listing.fileCount, "spaceMap.file", " file", "spaceMap.files", " files") +
            separator +
            counted(listing.folderCount, "spaceMap.folder", " folder", "spaceMap.folders",
                    " folders");
        if (listing.pendingFolders > 0)
            summary += separator + L10n::text("spaceMap.scanning", "scanning ") +
                       counted(listing.pendingFolders, "spaceMap.scanningFolder", " folder…",
                               "spaceMap.scanningFolders", " folders…");
    }
    if (overview && current && current->path() != listing.folder->path())
        summary += " › " + current->lastPathComponent();
    return summary;
}

SpaceMapSceneEntry spaceMapSceneRoot(const SpaceMapListing& listing,
                                     const SpaceMapByteText& bytes) {
    SpaceMapSceneEntry root;
    root.children.reserve(listing.entries.size());
    for (const auto& entry : listing.entries) addEntry(root, entry, bytes);
    return root;
}

SpaceMapPaneModel::SpaceMapPaneModel(std::shared_ptr<SpaceMapIndex> index, SpaceMapByteText bytes,
                                     platform::DispatchQueue work)
    : index_(std::move(index)), bytes_(std::move(bytes)), work_(std::move(work)) {}

void SpaceMapPaneModel::reload(Request request) {
    latest_ = request;
    if (!request.current) {
        scanning_ = false;
        Result result{std::move(request), std::nullopt, SpaceMapListing::empty(), "—", {}, true};
        result.signature = spaceMapListingSignature(result.listing, result.request.overview);
        result.changesScene =
            std::exchange(appliedSignature_, result.signature) != result.signature;
        current_ = std::move(result);
        if (onResult) onResult(*current_);
        return;
    }
    scanning_ = true;
    // One build at a time, the latest trigger waiting: builds that finished
    // in any order could leave an older listing shown after a newer one.
    if (building_) {
        pending_ = std::move(request);
        return;
    }
    start(std::move(request));
}

void SpaceMapPaneModel::start(Request request) {
    building_ = true;
    work_.async([index = index_, bytes = bytes_, request = std::move(request),
                 alive = std::weak_ptr<bool>(alive_), this] {
        Result result;
        result.request = request;
        result.shown = spaceMapShownFolder(request.current, request.favorites, request.overview);
        if (result.shown) {
            SpaceMapTreeBuilder builder(*index);
            result.listing = request.overview
                                 ? builder.buildSpaceMapOverview(*result.shown, request.current)
                                 : builder.buildSpaceMapTree(*result.shown);
            if (request.photosOnly) {
                result.listing = photosOnlyListing(
                    result.listing, [&](const std::vector<platform::URL>& folders) {
                        const auto totals = index->photoTotals(folders);
                        SpaceMapPhotoBytes out;
                        for (std::size_t i = 0; i < folders.size(); ++i)
                            out[folders[i].path()] =
                                totals[i] ? std::optional<std::int64_t>(totals[i]->photoBytes)
                                          : std::nullopt;
                        return out;
                    });
            }
        }
        result.summary =
            spaceMapSummary(result.listing, false, request.overview, request.current, bytes);
        result.signature = spaceMapListingSignature(result.listing, request.overview);
        platform::DispatchQueue::main().async([alive, this, result = std::move(result)]() mutable {
            if (alive.lock()) finished(std::move(result));
        });
    });
}

void SpaceMapPaneModel::finished(Result result) {
    building_ = false;
    const bool stale = !sameFolder(result.request.current, latest_.current) ||
                       result.request.overview != latest_.overview ||
                       result.request.photosOnly != latest_.photosOnly;
    if (!stale) {
        scanning_ = false;
        result.changesScene =
            std::exchange(appliedSignature_, result.signature) != result.signature;
        current_ = std::move(result);
        if (onResult) onResult(*current_);
    }
    if (pending_) {
        auto next = std::move(*pending_);
        pending_.reset();
        start(std::move(next));
    }
}

std::string SpaceMapPaneModel::summary() const {
    if (!current_) return "—";
    return spaceMapSummary(current_->listing, scanning_, latest_.overview, latest_.current, bytes_);
}

platform::URL SpaceMapPaneModel::choose(const platform::URL& chosen) {
    mapSelection_ = chosen;
    if (!latest_.current) return chosen;
    std::string base = latest_.current->standardized().path();
    if (!base.ends_with('/')) base += '/';
    const std::string path = chosen.standardized().path();
    if (!path.starts_with(base)) return chosen;
    std::string rest = path.substr(base.size());
    while (rest.starts_with('/')) rest.erase(0, 1);
    const std::string first = rest.substr(0, rest.find('/'));
    return first.empty() ? chosen : platform::URL::fileURL(base + first);
}

void SpaceMapPaneModel::reconcile(const std::optional<platform::URL>& browserSelection) {
    if (!mapSelection_) return;
    if (!browserSelection) {
        mapSelection_.reset();
        return;
    }
    const std::string mine = mapSelection_->standardized().path();
    std::string theirs = browserSelection->standardized().path();
    if (mine == theirs) return;
    if (!theirs.ends_with('/')) theirs += '/';
    if (!mine.starts_with(theirs)) mapSelection_.reset();
}

}  // namespace quillmarsh
