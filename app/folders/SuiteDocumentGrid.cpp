/*
 * Builds the grid listing of one application's documents and remembers which entry lies behind
 * each grid path. A build takes the catalogue's primary entries, groups them by device, turns each
 * into an image record and feeds what is shown into a signature. It then swaps in the new path
 * index and compares it with the previous one to find previews whose documents changed. Only the
 * index is guarded by the lock, so lookups wait for no more than the swap.
 */
#include "app/folders/SuiteDocumentGrid.hpp"

#include <vector>

#include "app/browser/BrowserItem.hpp"
#include "app/folders/ZelkoCollection.hpp"
#include "app/xmp/XMPWriteGuard.hpp"
#include "platform/L10n.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/UUID.hpp"

namespace quillmarsh {
namespace {

// The extension of a file name, "" when it has none (a leading dot alone
// starts no extension).
std::string nameExtension(std::string_view name) {
    // Folders are cut off first, so a dot in "v1.2/notes" does not yield an extension. Names such
    // as ".txt" and "draft." give none either.
    const auto slash = name.rfind('/');
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
    return std::string(name.substr(dot + 1));
}

}  // namespace

SuiteDocumentGrid::SuiteDocumentGrid(SuiteCatalogSource& catalog) : catalog_(catalog) {}

namespace {

// A catalogue that never runs, served until the shell installs the real one.
class IdleSuiteCatalog final : public SuiteCatalogSource {
public:
    bool isRunning() const override { return false; }
    std::shared_ptr<BrowserSuiteDocuments> catalog() const override { return nullptr; }
    platform::Subscription onRevision(std::function<void()>) override { return {}; }
};

}  // namespace

std::shared_ptr<SuiteDocumentGrid> SuiteDocumentGrid::makeSharedInstance() {
    // Static because the grid keeps only a reference to its catalogue, which must outlive it.
    static IdleSuiteCatalog idle;
    return std::make_shared<SuiteDocumentGrid>(idle);
}

SuiteDocumentGrid& SuiteDocumentGrid::shared() {
    return platform::SharedInstance<SuiteDocumentGrid>::get();
}

void SuiteDocumentGrid::installShared(SuiteCatalogSource& catalog) {
    // The new grid starts with an empty path index and no revision subscription; neither is
    // carried over from the one it replaces.
    platform::SharedInstance<SuiteDocumentGrid>::replace(
        std::make_shared<SuiteDocumentGrid>(catalog));
}

platform::URL SuiteDocumentGrid::gridURL(const SuiteCatalogEntry& entry) {
    if (entry.thumbnailURL) return *entry.thumbnailURL;
    // The placeholder path is built from the entry's ID, so two documents with the same name stay
    // distinct. The name contributes just its extension: "plan.abc" ends in ".abc", a name without
    // one in ".doc".
    std::string extension = nameExtension(entry.name);
    if (extension.empty()) extension = "doc";
    std::string path(placeholderRoot);
    path += "/" + entry.appKey + "/" + uppercaseUUIDString(entry.id) + "." + extension;
    return platform::URL::fileURL(path);
}

SuiteDocumentListing SuiteDocumentGrid::listing(std::string_view appKey) {
    std::vector<SuiteCatalogEntry> entries;
    // Without a running catalogue the entries stay empty, yet the build goes on: it returns an
    // empty listing and also empties the path index.
    if (auto catalog = catalog_.catalog(); catalog && catalog_.isRunning()) {
        entries = primaryEntries(*catalog->entries(appKey));
    }
    const auto groups = SuiteDeviceGroup::groups(entries);

    SuiteDocumentListing listing;
    listing.appKey = std::string(appKey);
    std::unordered_map<std::string, SuiteCatalogEntry> paths;
    // One ID is shared by all images of this build and differs in the next. It is therefore kept
    // out of the hasher, where it would make every signature unique.
    const platform::UUID folderID = platform::UUID::random();
    ListingHasher hasher;

    for (const auto& group : groups) {
        std::string title = group.deviceName.empty()
                                ? platform::L10n::text("Unknown device", "Unknown device")
                                : group.deviceName;
        // Titles, paths, names and content hashes are fed in display order, so moving a document
        // to another position or device also changes the signature.
        hasher.feed(title);
        listing.sections.push_back(GridSection{std::move(title), group.entries.size()});
        for (const auto& entry : group.entries) {
            const platform::URL url = gridURL(entry);
            // The first entry with a thumbnail decides the preview folder; it stays unset when no
            // entry has one.
            if (!listing.previewDirectory && entry.thumbnailURL) {
                listing.previewDirectory = entry.thumbnailURL->deletingLastPathComponent();
            }
            ImageFile image;
            image.id = url.path();
            image.url = url;
            image.folderID = folderID;
            image.modificationDate = entry.modifiedAt;
            listing.images.push_back(image);
            // Should two entries share a path, the later one answers lookups, while both remain in
            // the images.
            paths.insert_or_assign(image.id, entry);
            hasher.feed(image.id);
            hasher.feed(entry.name);
            hasher.feed(entry.contentHash);
        }
    }

    std::unordered_map<std::string, SuiteCatalogEntry> previous;
    {
        std::lock_guard guard(lock_);
        // The map is copied in, not moved, because the comparison below still reads it after the
        // lock is released.
        previous = std::exchange(byPath_, paths);
    }
    for (const auto& [path, entry] : paths) {
        auto old = previous.find(path);
        // A path that is new has no earlier preview to replace, and a placeholder has no
        // thumbnail. What remains are thumbnails whose URL stayed the same while the document
        // behind it changed.
        if (old == previous.end() || !entry.thumbnailURL) continue;
        if (old->second.contentHash != entry.contentHash ||
            old->second.modifiedAt != entry.modifiedAt) {
            listing.changedPreviews.push_back(platform::URL::fileURL(path));
        }
    }
    if (listing.previewDirectory) {
        XMPWriteGuard::registerReadOnlyRoot(listing.previewDirectory->path());
    }

    listing.items.reserve(listing.images.size());
    for (const auto& image : listing.images) listing.items.push_back(BrowserItem::image(image));
    listing.signature = static_cast<std::int64_t>(hasher.finish());
    return listing;
}

std::optional<SuiteCatalogEntry> SuiteDocumentGrid::catalogEntry(const platform::URL& url) const {
    std::lock_guard guard(lock_);
    if (byPath_.empty()) return std::nullopt;
    auto it = byPath_.find(url.path());
    if (it == byPath_.end()) return std::nullopt;
    return it->second;
}

void SuiteDocumentGrid::startWatchingRevisions(std::function<void()> callback) {
    if (revisionWatch_.isActive()) return;
    revisionWatch_ = catalog_.onRevision(std::move(callback));
}

void SuiteDocumentGrid::emptyIndex() {
    std::lock_guard guard(lock_);
    // With the index empty, the next build finds no previous entries and so reports no changed
    // previews.
    byPath_.clear();
}

}  // namespace quillmarsh
