/*
 * Fills in what a grid cell needs from the disk, the publication stores and the mirrored folders.
 * beginListing comes first for a new listing: it drops the per-listing memos, advances the listing
 * number and indexes the items; decorate then fills the cells from the memos and requests what
 * they lack. Slow lookups run on background queues with captured values and return to the main
 * queue, where their results enter the memos and the grid. Those returning blocks hold a weak
 * reference to alive_ and do nothing once this object is gone. Large listings skip most disk work
 * in decorate and read a sidecar when its cell's thumbnail is requested.
 */
#include "app/grid/GridLookups.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "app/folders/FolderNeighbours.hpp"
#include "app/grid/GridController.hpp"
#include "app/grid/GridFolderCount.hpp"
#include "app/grid/GridItemBuilder.hpp"
#include "app/xmp/XMPColorLabel.hpp"
#include "app/xmp/XMPSidecarManager.hpp"
#include "camera-raw/AliasFiles.hpp"
#include "camera-raw/RawEditHistory.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

namespace {

platform::DispatchQueue lookupQueue(const char* label) {
    return platform::DispatchQueue(label, platform::QoS::utility);
}

// Created on first use and shared by all GridLookups objects. Each kind of lookup has a queue of
// its own, so slow folder counts do not hold up sidecar reads.
const platform::DispatchQueue& assetIDQueue() {
    static const platform::DispatchQueue queue = lookupQueue("mossgardener.grid.asset-ids");
    return queue;
}

const platform::DispatchQueue& lazyXMPQueue() {
    static const platform::DispatchQueue queue = lookupQueue("mossgardener.grid.lazy-xmp");
    return queue;
}

const platform::DispatchQueue& folderCountQueue() {
    static const platform::DispatchQueue queue = lookupQueue("mossgardener.grid.folder-counts");
    return queue;
}

// Its own parsed copies: lazy reads never fill the shared manager's.
std::optional<XMPMetadata> readOwnSidecar(const platform::URL& image) {
    static XMPSidecarManager manager(
        [](const platform::URL&) -> std::optional<std::string> { return std::nullopt; });
    const auto sidecar = manager.sidecarURL(image);
    // Nothing to read counts as an empty record, which applyLazyXMP stores as an answer of its
    // own.
    if (!sidecar) return std::nullopt;
    return manager.readSidecar(*sidecar);
}

template <class Map>
void insertBounded(Map& map, typename Map::key_type key, typename Map::mapped_type value) {
    // The whole map is dropped once it is over the limit, instead of single entries being evicted.
    // Pointers into its values, such as those lazyXMP returns, do not outlive this.
    if (map.size() > GridLookups::memoLimit) map.clear();
    map.insert_or_assign(std::move(key), std::move(value));
}

// Listed items are indexed by kind and the path their identifier is made of
// ("image-" or "folder-" and that path), so no identifier text is built.
constexpr std::uint64_t imageKind = 1;
constexpr std::uint64_t folderKind = 2;
constexpr std::string_view imagePrefix = "image-";
constexpr std::string_view folderPrefix = "folder-";

template <class Use>
auto withListedKey(const BrowserItem& item, Use&& use) {
    // The folder's path is a local string, so the view handed to `use` is valid only during the
    // call and must not be kept or returned. An image's id serves as its path without a copy.
    if (const auto* folder = item.asFolder()) {
        const std::string path = folder->url.path();
        return use(folderKind, std::string_view(path));
    }
    return use(imageKind, std::string_view(item.asImage()->id));
}

// The kind is compared too, so a folder and an image with the same text remain different items.
bool hasListedKey(const BrowserItem& item, std::uint64_t kind, std::string_view text) {
    return withListedKey(item, [&](std::uint64_t itemKind, std::string_view itemText) {
        return itemKind == kind && itemText == text;
    });
}

// A file or a link; called for every cell of a listing, so the path is not
// parsed into a filesystem::path first.
bool fileExists(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a link whose target is gone still counts as there. A failure
    // of any kind counts as absent.
    return ::lstat(path.c_str(), &st) == 0;
}

// No basic block and a label name that fromLabelName does not know both mean no label colour.
std::optional<GridColor> labelColorOf(const XMPMetadata& record) {
    if (!record.basic) return std::nullopt;
    const auto label = XMPColorLabel::fromLabelName(record.basic->label);
    if (!label) return std::nullopt;
    return gridLabelColor(*label);
}

}  // namespace

// probesFiles_ is taken from services_ before the body fills in the default, so it is true only
// when the caller supplied no fileExists. decorate then uses the folder probe; with a supplied
// function it must ask that instead. This needs services_ to be initialised before probesFiles_.
GridLookups::GridLookups(GridController& grid, Services services)
    : grid_(grid), services_(std::move(services)), probesFiles_(!services_.fileExists) {
    if (!services_.assetID) services_.assetID = &cameraraw::RawEditHistory::assetID;
    if (!services_.readXMP) services_.readXMP = &readOwnSidecar;
    if (!services_.fileExists) services_.fileExists = &fileExists;
}

GridLookups::~GridLookups() {
    // The subscriptions and the timer end here; blocks already queued are stopped by their check
    // of alive_. That check and the use of this object both happen on the main queue, so the
    // object has to be destroyed there as well.
    publishStoreCancellable_.reset();
    uploadActivityCancellable_.reset();
    publishWatchStarted_ = false;
    blinkTimer_.reset();
}

void GridLookups::FolderProbe::reset() {
    // -1 stands for no open descriptor, so a second reset closes nothing.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    folder_.reset();
    absent_ = false;
}

// Keeps the last folder open and looks names up relative to it: a run of files from one folder
// costs one open and one fstatat each, instead of resolving the full path every time.
GridLookups::FolderProbe::Entry GridLookups::FolderProbe::look(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // Without a slash, or with one at the end, there is no folder and name to split; the path is
    // then looked up whole.
    if (slash == std::string::npos || slash + 1 == path.size()) return {fileExists(path)};
    // "/p/a.jpg" gives the folder "/p". For "/a.jpg" the slash itself is kept, as an empty folder
    // name could not be opened.
    const std::string_view folder(path.data(), slash == 0 ? 1 : slash);
    if (folder_ != folder) {
        reset();
        folder_ = std::string(folder);
        // O_PATH is enough for lookups and needs no read permission on the folder. A failed open
        // is remembered with folder_, so it is not repeated for the next file of that folder.
        fd_ = ::open(folder_->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        // Where the folder itself cannot be found, neither can its files.
        absent_ = fd_ < 0 && (errno == ENOENT || errno == ENOTDIR);
    }
    if (absent_) return {false, false};
    // Opening failed for a reason that says nothing about the files, such as running out of
    // descriptors, so each path is looked up on its own.
    if (fd_ < 0) return {fileExists(path)};
    struct stat st {};
    // As with lstat, a link is reported as itself: present, and marked as possibly a link.
    if (::fstatat(fd_, path.c_str() + slash + 1, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return {false, false};
    return {true, S_ISLNK(st.st_mode)};
}

void GridLookups::beginListing(const std::vector<BrowserItem>& items) {
    // A descriptor kept from the previous listing would go on naming the old folder even after
    // another took over its path.
    probe_.reset();
    lazyXMP_.clear();
    // Sidecar reads still under way carry the old number, by which applyLazyXMP recognises and
    // drops their answers.
    ++lazyXMPListing_;
    presentationMemo_.clear();
    folderCountsChecked_.clear();
    // Only the address is kept: the vector must stay alive and unchanged until the next
    // beginListing.
    listing_ = &items;
    // The index works with positions. Hashes and comparisons go through the items, so no
    // identifier text is stored.
    listingIndex_.rebuild(
        items.size(), GridIDIndex::Duplicates::keepFirst,
        [&](std::size_t i) {
            return withListedKey(items[i], [](std::uint64_t kind, std::string_view text) {
                return GridIDIndex::hash(text, kind);
            });
        },
        [&](std::size_t a, std::size_t b) {
            return withListedKey(items[b], [&](std::uint64_t kind, std::string_view text) {
                return hasListedKey(items[a], kind, text);
            });
        });
    // Above the limit, decorate leaves out alias marks, file checks, sidecar requests and new
    // asset identifier lookups.
    lazyDetails_ = items.size() > lazyDetailsAbove;
    // Building the cells may ask for every photo's sidecar in this turn.
    if (!lazyDetails_) lazyXMPBatch_.reserve(lazyXMPBatch_.size() + items.size());
    showsMirrorItems_ = false;
}

const BrowserItem* GridLookups::listedItem(std::uint64_t kind, std::string_view text) const {
    if (!listing_) return nullptr;
    // The hash only narrows the search; the key comparison decides. The position is also checked
    // against the vector's present size, as the index was built for the size at beginListing.
    const auto found = listingIndex_.find(GridIDIndex::hash(text, kind), [&](std::size_t i) {
        return i < listing_->size() && hasListedKey((*listing_)[i], kind, text);
    });
    return found ? &(*listing_)[*found] : nullptr;
}

const BrowserItem* GridLookups::listedItem(const std::string& itemID) const {
    const std::string_view id = itemID;
    // "image-/p/a.jpg" becomes the image kind with "/p/a.jpg". An identifier with neither prefix
    // matches nothing.
    if (id.starts_with(imagePrefix)) return listedItem(imageKind, id.substr(imagePrefix.size()));
    if (id.starts_with(folderPrefix)) return listedItem(folderKind, id.substr(folderPrefix.size()));
    return nullptr;
}

const ImageFile* GridLookups::listedImage(const std::string& path) const {
    const BrowserItem* item = listedItem(imageKind, path);
    return item ? item->asImage() : nullptr;
}

std::optional<std::string> GridLookups::aliasOrigin(const std::string& path, bool mayBeLink) {
    // "No alias" is remembered as well, so an ordinary file is examined once. The memo is keyed by
    // the path alone and survives beginListing.
    if (auto it = aliasOriginMemo_.find(path); it != aliasOriginMemo_.end()) return it->second;
    if (aliasOriginMemo_.size() > 20000) aliasOriginMemo_.clear();
    return aliasOriginMemo_.emplace(path, cameraraw::aliasOriginalPath(path, mayBeLink))
        .first->second;
}

void GridLookups::decorate(MGGridItem& cell, const BrowserItem& item) {
    // Must come before the publication checks below, which read the sets this call loads.
    if (!publishWatchStarted_) startPublishWatch();
    if (item.isFolder()) {
        // The count known shows at once; the listing checks it once.
        if (const auto count = folderCount(cell.url)) cell.subCount = *count;
        if (!folderCountsChecked_.contains(cell.url.path()))
            requestFolderCount(cell.url, cell.itemID);
        return;
    }
    const ImageFile& image = *item.asImage();
    // Cells of a large listing mostly need no path: it is made when asked for.
    std::optional<std::string> pathText;
    const auto path = [&]() -> const std::string& {
        if (!pathText) pathText = image.url.path();
        return *pathText;
    };
    // One look at the file's entry says whether it is there and whether its
    // mark may be a link's.
    std::optional<FolderProbe::Entry> entry;
    // `entry` stays empty in a large listing or when the caller supplied its own fileExists.
    // aliasOrigin is then told that a link is possible, and fileExists is asked for the file's
    // presence.
    if (!lazyDetails_ && probesFiles_) entry = probe_.look(path());
    if (!lazyDetails_)
        if (const auto origin = aliasOrigin(path(), !entry || entry->mayBeLink)) {
            cell.isAlias = true;
            // An origin "b.raw" gives "alias of b". It is resolved against the alias's own folder;
            // if nothing is found there, the name and mark stay but the cell gets no origin URL.
            cell.name = "alias of " + std::filesystem::path(*origin).stem().string();
            const platform::URL originURL =
                image.url.deletingLastPathComponent().appendingPathComponent(*origin);
            if (services_.fileExists(originURL.path())) cell.aliasOriginURL = originURL;
        }
    // An item that carries its own parsed XMP needs no lazy record.
    if (!image.xmpBox) {
        // There are three answers: null when not read in this listing, an empty record when the
        // read found nothing, and a filled one. Only null leads to a request here. Testing for an
        // empty map first avoids making the path.
        if (const auto* record = lazyXMP_.empty() ? nullptr : lazyXMP(path())) {
            if (*record) {
                cell.editsMask = gridEditsMask(&**record);
                cell.hasEdits = cell.editsMask != 0;
                if ((*record)->basic) cell.rating = gridRatingOf(*(*record)->basic);
                cell.labelColor = labelColorOf(**record);
                cell.hasXMP = cell.hasXMP || ((*record)->cameraRawSettings &&
                                              (*record)->cameraRawSettings->hasSettings);
            }
        } else if (!lazyDetails_) {
            requestLazyXMP(image.url, cell.itemID);
        }
    }
    cell.isWebPublished = isWebPublished(image.url);
    cell.isWebUploading = isWebUploading(image.url);
    const bool offline =
        services_.isOffline && services_.isOffline(image.url.standardized().path());
    // Large listings are built without looking at the disk.
    cell.isOriginalMissing =
        offline || (!lazyDetails_ && !(entry ? entry->exists : services_.fileExists(path())));
    cell.isPreviewSource = offline;
    // Comes after the alias and offline steps because it overrides them: a presentation's name
    // replaces "alias of …", and isPreviewSource is set anew.
    if (isInMirroredTree(image.url)) {
        const platform::URL folder = image.url.deletingLastPathComponent();
        // One question per folder: 300 photos from one folder call services_.presentations once,
        // and the others find the answer in the memo.
        auto memo = presentationMemo_.find(folder.path());
        if (memo == presentationMemo_.end())
            memo = presentationMemo_
                       .emplace(folder.path(), services_.presentations
                                                   ? services_.presentations(folder)
                                                   : decltype(memo->second){})
                       .first;
        // The name is lowercased for the search, so the presentation map has to be keyed by
        // lower-case file names.
        const auto presentation =
            memo->second.find(platform::Text::lowercased(image.url.lastPathComponent()));
        if (presentation != memo->second.end()) {
            cell.name = presentation->second.first;
            applyGridFileType(cell.name, cell);  // the pill of the name shown
            cell.isPreviewOnly = presentation->second.second;
            cell.isPreviewSource = offline || cell.isPreviewOnly;
        } else {
            cell.isPreviewSource = true;
        }
        // Tells sharedFoldersChanged that walking the listing is worthwhile.
        showsMirrorItems_ = true;
        // Last, because it takes back isOriginalMissing from above: a placeholder's file is not
        // expected on the disk yet. The path is remembered so that sharedFoldersChanged can notice
        // its arrival.
        if (image.isRemotePlaceholder) {
            cell.isPreviewOnly = cell.isPreviewSource = true;
            cell.isOriginalMissing = false;
            cell.isReadOnly = true;
            remotePlaceholderPaths_.insert(path());
        }
    }
}

// --- Publication ---

void GridLookups::startPublishWatch() {
    publishWatchStarted_ = true;
    std::weak_ptr<int> weak = alive_;
    // The present values are read directly because the subscriptions skip them. decorate thus has
    // them at once, without a folder refresh in the middle of building cells.
    webPublished_ = PublishedGalleryStore::shared().webPublishedMatch();
    publishStoreCancellable_ = PublishedGalleryStore::shared().entries.subscribe(
        [this, weak](const std::vector<PublishedGalleryEntry>&) {
            if (weak.lock()) refreshWebPublished();
        },
        {.skipCurrent = true, .deliverOnMain = true});
    uploadingPaths_ = WebPublishActivity::shared().uploadingPaths.get();
    uploadActivityCancellable_ = WebPublishActivity::shared().uploadingPaths.subscribe(
        [this, weak](const std::set<std::string>& paths) {
            if (weak.lock()) uploadingPathsChanged(paths);
        },
        {.skipCurrent = true, .deliverOnMain = true});
}

void GridLookups::refreshWebPublished() {
    webPublished_ = PublishedGalleryStore::shared().webPublishedMatch();
    if (services_.refreshFolder) services_.refreshFolder();
}

void GridLookups::uploadingPathsChanged(std::set<std::string> paths) {
    // Stored before the refresh, since the cells are marked from this set.
    uploadingPaths_ = std::move(paths);
    if (services_.refreshFolder) services_.refreshFolder();
    updateBlinkTimer();
}

void GridLookups::updateBlinkTimer() {
    // When the last upload ends, the phase is put back to false so that no cell stays in the other
    // half of its blink.
    if (uploadingPaths_.empty()) {
        blinkTimer_.reset();
        blinkPhase_ = false;
        grid_.setWebUploadBlinkPhase(false);
        return;
    }
    // A running timer is kept when further uploads join, so the rhythm does not start again.
    if (blinkTimer_) return;
    std::weak_ptr<int> weak = alive_;
    blinkTimer_ = std::make_unique<platform::Timer>(platform::DispatchQueue::main(), [this, weak] {
        if (!weak.lock()) return;
        blinkPhase_ = !blinkPhase_;
        grid_.setWebUploadBlinkPhase(blinkPhase_);
    });
    blinkTimer_->schedule(blinkInterval, blinkInterval);
    blinkTimer_->resume();
}

bool GridLookups::isWebUploading(const platform::URL& url) const {
    // The set is searched by standardized path, and the path is made only when something is
    // uploading.
    return !uploadingPaths_.empty() && uploadingPaths_.contains(url.standardized().path());
}

// Goes from the cheapest test to the dearest: path, bare name, then the cached asset identifier.
// An identifier not yet known answers false for now; if it later proves published,
// applyResolvedAssetIDs refreshes the folder.
bool GridLookups::isWebPublished(const platform::URL& url) {
    if (webPublished_.isEmpty()) return false;
    const platform::URL standardized = url.standardized();
    const std::string path = standardized.path();
    if (webPublished_.paths.contains(path)) return true;
    // A photo published without an asset identifier is known by its name alone.
    if (webPublished_.namesWithoutAssetID.contains(standardized.lastPathComponent())) return true;
    if (webPublished_.assetIDs.empty()) return false;
    // An empty cached string means the lookup found no identifier, so the photo is not published
    // under one and is not looked up again.
    if (const auto it = assetIDCache_.find(path); it != assetIDCache_.end())
        return !it->second.empty() && webPublished_.assetIDs.contains(it->second);
    if (!lazyDetails_) scheduleAssetIDResolve(standardized);
    return false;
}

void GridLookups::scheduleAssetIDResolve(const platform::URL& url) {
    // The URL must be standardized, because its path becomes the cache key that isWebPublished
    // searches for. A URL requested twice is kept once.
    assetIDPending_.insert(url);
    // The first request starts the delay; later ones join its batch without prolonging it.
    if (assetIDResolveScheduled_) return;
    assetIDResolveScheduled_ = true;
    std::weak_ptr<int> weak = alive_;
    platform::DispatchQueue::main().asyncAfter(assetIDBatchDelay, [this, weak] {
        if (weak.lock()) resolvePendingAssetIDs();
    });
}

void GridLookups::resolvePendingAssetIDs() {
    // With the flag cleared and the set taken, URLs requested while this batch is being resolved
    // start a batch of their own.
    assetIDResolveScheduled_ = false;
    std::set<platform::URL> pending = std::exchange(assetIDPending_, {});
    if (pending.empty()) return;
    std::weak_ptr<int> weak = alive_;
    // The lookup function and the URLs are captured by value, so the background block reads no
    // member of this object.
    assetIDQueue().async([this, weak, lookup = services_.assetID, pending = std::move(pending)] {
        std::vector<std::pair<std::string, std::string>> pairs;
        pairs.reserve(pending.size());
        for (const platform::URL& url : pending) {
            const auto id = lookup(url);
            pairs.emplace_back(url.path(), id ? id->string() : std::string());
        }
        platform::DispatchQueue::main().async([this, weak, pairs = std::move(pairs)] {
            if (weak.lock()) applyResolvedAssetIDs(pairs);
        });
    });
}

void GridLookups::applyResolvedAssetIDs(
    const std::vector<std::pair<std::string, std::string>>& pairs) {
    // Checked before the batch rather than per entry, so one batch is kept whole even if it takes
    // the cache past the limit.
    if (assetIDCache_.size() > memoLimit) assetIDCache_.clear();
    bool published = false;
    for (const auto& [path, id] : pairs) {
        assetIDCache_.insert_or_assign(path, id);
        published = published || (!id.empty() && webPublished_.assetIDs.contains(id));
    }
    // One refresh for the whole batch, and none when no identifier in it is published. The cells
    // built by that refresh find their identifiers in the cache.
    if (published && services_.refreshFolder) services_.refreshFolder();
}

// --- Lazy sidecars ---

const std::optional<XMPMetadata>* GridLookups::lazyXMP(const std::string& path) const {
    // The pointer is valid until the entry is replaced or the map cleared, so callers use it at
    // once.
    const auto it = lazyXMP_.find(path);
    return it == lazyXMP_.end() ? nullptr : it->second.get();
}

// Requests of one main-queue turn (a whole listing) go to the queue together
// and come back together.
void GridLookups::requestLazyXMP(const platform::URL& url, const std::string& itemID) {
    // The map holds the listing number of a path's latest request. If a path is pending for
    // listing 4 and requested in listing 5, the entry becomes 5 and the read is queued again,
    // because the answer for 4 will be dropped. Within one listing a second request does nothing.
    const auto [inFlight, added] = lazyXMPInFlight_.try_emplace(url.path(), lazyXMPListing_);
    if (!added) {
        if (inFlight->second == lazyXMPListing_) return;
        inFlight->second = lazyXMPListing_;
    }
    lazyXMPBatch_.push_back({url, itemID, lazyXMPListing_});
    // The first request of a batch has already posted the block below, which runs after the
    // present turn and so finds the later ones too.
    if (lazyXMPBatch_.size() > 1) return;
    std::weak_ptr<int> weak = alive_;
    platform::DispatchQueue::main().async([this, weak] {
        if (!weak.lock()) return;
        // The capture list empties lazyXMPBatch_ here on the main queue, before the background
        // block runs. The next request thus becomes the first of a new batch and posts again.
        lazyXMPQueue().async([this, weak, read = services_.readXMP,
                              batch = std::exchange(lazyXMPBatch_, {})]() mutable {
            std::vector<std::optional<XMPMetadata>> records;
            records.reserve(batch.size());
            for (const LazyRead& request : batch) records.push_back(read(request.url));
            platform::DispatchQueue::main().async(
                [this, weak, batch = std::move(batch), records = std::move(records)]() mutable {
                    if (!weak.lock()) return;
                    // records[i] belongs to batch[i]: the reads were appended in batch order, with
                    // an empty one where nothing was found.
                    for (std::size_t i = 0; i < batch.size(); ++i)
                        applyLazyXMP(std::move(records[i]), batch[i].url.path(), batch[i].itemID,
                                     batch[i].listing);
                });
        });
    });
}

void GridLookups::requestedThumbnail(const MGGridItem& cell) {
    if (!lazyDetails_ || cell.isFolder) return;
    const std::string path = cell.url.path();
    const auto record = lazyXMP(path);
    // Only a filled record ends the matter. After an empty one the sidecar is read again at the
    // next request, which picks up one written since.
    if (record && *record) return;
    const ImageFile* listed = listedImage(path);
    // The cell may come from an earlier listing, and an item with its own parsed XMP needs no
    // read.
    if (!listed || listed->xmpBox) return;
    requestLazyXMP(cell.url, cell.itemID);
}

void GridLookups::applyLazyXMP(std::optional<XMPMetadata> record, const std::string& path,
                               const std::string& itemID, std::uint64_t listing) {
    // The entry is removed only if it still carries this answer's number; otherwise a newer
    // request for the path is under way and owns it. This comes before the test below so that it
    // does not depend on the answer being used.
    if (const auto inFlight = lazyXMPInFlight_.find(path);
        inFlight != lazyXMPInFlight_.end() && inFlight->second == listing)
        lazyXMPInFlight_.erase(inFlight);
    if (listing != lazyXMPListing_) return;
    // Without a record these values go to the grid as they are: no stars, no edits and no label.
    std::int64_t rating = 0;
    std::uint64_t mask = 0;
    bool hasXMP = false;
    std::optional<GridColor> label;
    if (record) {
        if (record->basic) rating = gridRatingOf(*record->basic);
        mask = gridEditsMask(&*record);
        hasXMP = record->cameraRawSettings && record->cameraRawSettings->hasSettings;
        label = labelColorOf(*record);
    }
    // Photos without a record share this one empty object.
    static const auto none = std::make_shared<const std::optional<XMPMetadata>>();
    // The record is moved into the memo, so the values for the grid have to be read from it
    // beforehand.
    insertBounded(
        lazyXMP_, path,
        record ? std::make_shared<const std::optional<XMPMetadata>>(std::move(record)) : none);
    // A path in the present listing gets its identifier from the path itself; otherwise the one
    // given with the request is used.
    grid_.applyXMP(rating, mask, hasXMP, label, listedImage(path) ? "image-" + path : itemID);
}

// --- Folder counts ---

std::optional<std::int64_t> GridLookups::folderCount(const platform::URL& folder) const {
    // No value means not counted yet, which differs from a count of 0.
    const auto it = folderCounts_.find(folder.path());
    if (it == folderCounts_.end()) return std::nullopt;
    return it->second.count;
}

void GridLookups::requestFolderCount(const platform::URL& folder, const std::string& itemID) {
    // A folder is counted once at a time; a request made during the count is dropped.
    if (!folderCountsInFlight_.insert(folder.path()).second) return;
    // The question is asked about an entry inside the folder, since it is the folder's contents
    // that matter.
    const MirroredFolders* mirrored =
        isInMirroredTree(folder.appendingPathComponent("x")) ? services_.mirrored : nullptr;
    std::optional<FolderCount> known;
    if (const auto it = folderCounts_.find(folder.path()); it != folderCounts_.end())
        known = it->second;
    // The last count is copied into `known` on the main queue, so the background block does not
    // read folderCounts_.
    std::weak_ptr<int> weak = alive_;
    folderCountQueue().async([this, weak, folder, itemID, mirrored, known] {
        // Announced files come and go without touching the folder: a mirrored
        // folder is counted each time.
        const std::optional<std::int64_t> stamp = gridFolderStamp(folder.path());
        std::int64_t count = 0;
        // The stamp is taken before the entries are counted. A change during the count therefore
        // leaves the older stamp beside the result, and the next check counts again. Without a
        // stamp there is nothing to compare, and the folder is counted.
        if (known && stamp && known->stamp == stamp && !mirrored) {
            count = known->count;
        } else {
            count = gridFolderEntryCount(folder.path());
            // 12 entries on the disk and 3 pending files give 15.
            if (mirrored) count += static_cast<std::int64_t>(mirrored->pendingFiles(folder).size());
        }
        platform::DispatchQueue::main().async([this, weak, folder, itemID, count, stamp] {
            if (weak.lock()) applyFolderCount(count, stamp, folder, itemID);
        });
    });
}

void GridLookups::applyFolderCount(std::int64_t count, std::optional<std::int64_t> stamp,
                                   const platform::URL& folder, const std::string& itemID) {
    folderCounts_.insert_or_assign(folder.path(), FolderCount{count, stamp});
    folderCountsInFlight_.erase(folder.path());
    // From here on decorate stops requesting this folder's count, until beginListing clears the
    // set.
    folderCountsChecked_.insert(folder.path());
    grid_.setSubCount(count, itemID);
}

// --- Mirrored folders ---

bool GridLookups::isInMirroredTree(const platform::URL& url) const {
    return services_.mirrored && services_.mirrored->isMirroredURL(url);
}

bool GridLookups::isRemotePlaceholder(const MGGridItem& cell) const {
    if (cell.isFolder) return false;
    const ImageFile* listed = listedImage(cell.url.path());
    return listed && listed->isRemotePlaceholder;
}

bool GridLookups::isMissingRemotePlaceholder(const MGGridItem& cell) const {
    // The listing's mark alone is not enough: the file may have arrived since the items were
    // listed.
    return isRemotePlaceholder(cell) && !services_.fileExists(cell.url.path());
}

void GridLookups::sharedFoldersChanged() {
    const auto folder = services_.openFolder ? services_.openFolder() : std::nullopt;
    if (folder && isInMirroredTree(folder->appendingPathComponent("x"))) {
        const std::size_t presented =
            services_.presentations ? services_.presentations(*folder).size() : 0;
        // The signature joins folder, number of presentations and number of pending files.
        // "/m|12|3" turning into "/m|12|2" triggers a rescan; the same text again does not.
        // isInMirroredTree was true, so services_.mirrored is not null here.
        const std::string signature =
            folder->standardized().path() + "|" + std::to_string(presented) + "|" +
            std::to_string(services_.mirrored->pendingFiles(*folder).size());
        if (signature != mirrorListingSignature_) {
            scheduleMirrorRescan();
            mirrorListingSignature_ = signature;
        }
    }
    // Collected first, because erasing from the set while looping over it would invalidate the
    // loop's iterator.
    std::vector<std::string> arrived;
    for (const std::string& path : remotePlaceholderPaths_)
        if (services_.fileExists(path)) arrived.push_back(path);
    for (const std::string& path : arrived) {
        remotePlaceholderPaths_.erase(path);
        grid_.store().invalidate(platform::URL::fileURL(path));
    }
    if (!showsMirrorItems_) return;
    // The shared folders have changed, so the presentations are requested afresh, again once per
    // folder.
    presentationMemo_.clear();
    std::unordered_map<std::string, bool> previewOnly;
    static const std::vector<BrowserItem> none;
    // Before the first beginListing there is no listing, and the empty list stands in for it.
    for (const BrowserItem& item : listing_ ? *listing_ : none) {
        const ImageFile* image = item.asImage();
        if (!image) continue;
        const platform::URL& url = image->url;
        const std::string path = url.path();
        if (!isInMirroredTree(url) || !services_.presentations) continue;
        const platform::URL parent = url.deletingLastPathComponent();
        auto memo = presentationMemo_.find(parent.path());
        if (memo == presentationMemo_.end())
            memo = presentationMemo_.emplace(parent.path(), services_.presentations(parent)).first;
        const auto found = memo->second.find(platform::Text::lowercased(url.lastPathComponent()));
        if (found != memo->second.end()) previewOnly.emplace(path, found->second.second);
    }
    grid_.applyPreviewOnlyByPath(previewOnly);
}

void GridLookups::scheduleMirrorRescan() {
    // Changes arriving within the delay share one rescan.
    if (mirrorRescanScheduled_) return;
    mirrorRescanScheduled_ = true;
    std::weak_ptr<int> weak = alive_;
    platform::DispatchQueue::main().asyncAfter(mirrorRescanDelay, [this, weak] {
        if (!weak.lock()) return;
        // Cleared before the refresh, so a change reported during it can schedule the next rescan.
        mirrorRescanScheduled_ = false;
        // The folder is asked for again because another may have been opened during the delay;
        // outside the mirrored tree nothing is refreshed.
        const auto folder = services_.openFolder ? services_.openFolder() : std::nullopt;
        if (folder && isInMirroredTree(folder->appendingPathComponent("x")) &&
            services_.refreshFolder)
            services_.refreshFolder();
    });
}

// --- Follow-ups ---

void GridLookups::publishScrollOffset(double points, std::function<void(double)> write) {
    lastBindingScroll_ = points;
    publishedScroll_ = points;
    std::weak_ptr<int> weak = alive_;
    platform::DispatchQueue::main().async([this, weak, points, write = std::move(write)] {
        // Only the latest offset is written. If 100 and 140 are published in one turn, the first
        // block finds 140 pending and stops, and the second writes 140.
        if (!weak.lock() || publishedScroll_ != points) return;
        // Cleared before the write. If the binding then reports the value back, it equals
        // lastBindingScroll_ and offsetFromBinding ignores it.
        publishedScroll_.reset();
        write(points);
    });
}

std::optional<double> GridLookups::offsetFromBinding(double binding) {
    // While an offset waits to be written, the binding still holds the old one; following it would
    // make the grid jump back. With 140 pending, a binding of 80 is ignored, and one of 140
    // settles the matter so that the queued block writes nothing.
    if (publishedScroll_) {
        if (binding == *publishedScroll_) {
            lastBindingScroll_ = binding;
            publishedScroll_.reset();
        }
        return std::nullopt;
    }
    // The grid follows the binding only when its value differs from the last one seen, so repeated
    // updates with the same offset do not move it.
    if (binding == lastBindingScroll_) return std::nullopt;
    lastBindingScroll_ = binding;
    return binding;
}

}  // namespace quillmarsh
