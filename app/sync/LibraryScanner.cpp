/*
 * Compares the files a caller lists with the store's rows for their root folder and reports the
 * differences as a delta; it reads the store but writes no row. scan resolves the root, loads its
 * rows and sends the files one by one through entry, which looks for a file's row by place, then
 * by the sidecar's identifier, then by content, and otherwise makes a new one. Matches are claimed
 * in the scan's own state, so that two files do not share a row. Deletions are worked out last,
 * because they rest on the claims of the whole run.
 */
#include "app/sync/LibraryScanner.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "app/cache/MultiResolutionCache.hpp"
#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "app/sync/LibrarySyncCore.hpp"
#include "app/sync/SyncDefaults.hpp"
#include "app/xmp/XMPSidecarRedirect.hpp"
#include "library-kit/BTAssetID.hpp"
#include "library-kit/BTFolderRecord.hpp"
#include "library-kit/BTSchema.hpp"
#include "platform/FileFacts.hpp"
#include "platform/FileSystem.hpp"
#include "platform/HostName.hpp"
#include "platform/UserDefaults.hpp"

namespace quillmarsh {

namespace fs = std::filesystem;
using librarykit::BTSyncStoreLite;
using AssetRow = BTSyncStoreLite::AssetRow;
using FolderRow = BTSyncStoreLite::FolderRow;
using Pending = BTSyncStoreLite::Pending;

namespace {

// Absolute, without ".", "..", doubled or trailing slashes.
bool isNormalAbsolute(std::string_view path) {
    if (!path.starts_with('/')) return false;
    if (path.size() == 1) return true;
    // Each component after its "/": neither empty, "." nor "..".
    for (std::size_t slash = 0; slash != std::string_view::npos;) {
        // For "/a/b" the components are "a" and "b". For "/a/" the last slash leaves an empty one,
        // which is how a trailing or doubled slash is found.
        const auto next = path.find('/', slash + 1);
        const auto component = path.substr(slash + 1, next == std::string_view::npos
                                                          ? std::string_view::npos
                                                          : next - slash - 1);
        if (component.empty() || component == "." || component == "..") return false;
        slash = next;
    }
    return true;
}

// Absolute and lexically normal, without a trailing "/".
fs::path normalPath(const fs::path& path) {
    if (isNormalAbsolute(path.native())) return path;
    auto normal = fs::absolute(path).lexically_normal();
    // lexically_normal keeps a trailing slash: "/a/b/" has no file name, and its parent path is
    // "/a/b". The root "/" has no relative part and stays as it is.
    if (normal.has_relative_path() && !normal.has_filename()) normal = normal.parent_path();
    return normal;
}

// Resolves links in the part of the path that exists, so a folder that is gone still gives a
// usable path; on an error the folder comes back unresolved.
fs::path resolvedFolder(const fs::path& folder) {
    std::error_code error;
    auto resolved = fs::weakly_canonical(folder, error);
    return error ? folder : normalPath(resolved);
}

// The components of `file` past those of `root`, joined with "/"; none when
// `root` is not a proper prefix. Both normal and absolute.
std::optional<std::string> componentsBelow(std::string_view f, const fs::path& root) {
    std::string_view r = root.native();
    if (r == "/") r = {};
    // The character after the root must be a slash: below "/photos", "/photos/a.jpg" gives
    // "a.jpg", while "/photos2/a.jpg" gives none. A root of "/" was emptied above so that the same
    // test finds the first slash of the file.
    if (f.size() <= r.size() + 1 || !f.starts_with(r) || f[r.size()] != '/') return std::nullopt;
    return std::string(f.substr(r.size() + 1));
}

std::string lastComponent(std::string_view path) {
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

// What a scan knows of one folder its files lie in (as the caller names it).
struct LibraryScanner::FolderContext {
    // With its links resolved.
    fs::path resolved;
    // Its path below the root with a trailing "/", "" for the root itself;
    // none for a folder outside the root.
    std::optional<std::string> below;
    // Its sidecars and mask names through one listing, made on first need.
    std::optional<XMPSidecarManager::FolderSidecars> sidecars;
};

// What one scan works with; local to the scan.
struct LibraryScanner::ScanState {
    std::string rootPath;
    FolderRow folder;
    // The folder's stored rows in the byte order of their relative paths, and
    // for each whether a file at its path was listed and whether a file
    // claimed it at its place.
    std::vector<AssetRow> considered;
    std::vector<char> rowSeen;
    std::vector<char> rowClaimed;
    std::size_t filesSeen = 0;
    // Other claims: rows read by identifier or fingerprint, new rows.
    std::unordered_set<platform::UUID> claimedIDs;
    // Keyed by the folder path as listed. scan keeps a pointer to the current element across
    // insertions, which unordered_map allows because its elements do not move.
    std::unordered_map<std::string, FolderContext> folders;

    // The stored rows at `relative`, as [first, last) of `considered`. Files
    // listed in name order find theirs at `next`, without a search.
    std::pair<std::size_t, std::size_t> rowsAt(std::string_view relative) {
        // next rests at the start of a run of equal paths. With rows a, b and c, file a is found
        // at 0 and next becomes 1; a new file ab is searched for, gives the empty range at 1 and
        // leaves next there, so b is found directly again. A run of two or more rows goes to the
        // search, which returns the whole run.
        if (next < considered.size() && considered[next].relativePath == relative &&
            (next + 1 == considered.size() || considered[next + 1].relativePath != relative)) {
            ++next;
            return {next - 1, next};
        }
        const auto [first, last] = std::ranges::equal_range(
            considered, relative, std::less<>(),
            [](const AssetRow& row) -> std::string_view { return row.relativePath; });
        const auto range = std::pair{std::size_t(first - considered.begin()),
                                     std::size_t(last - considered.begin())};
        next = range.second;
        return range;
    }

    bool isRowClaimed(std::size_t row) const {
        return rowClaimed[row] ||
               (!claimedIDs.empty() && claimedIDs.contains(considered[row].assetID));
    }

    bool isClaimed(const platform::UUID& id) {
        if (claimedIDs.contains(id)) return true;
        // Built once, as considered does not change after the first file; the row numbers would go
        // stale if it did.
        if (!rowsByID) {
            rowsByID.emplace();
            rowsByID->reserve(considered.size());
            for (std::size_t row = 0; row < considered.size(); ++row)
                rowsByID->emplace(considered[row].assetID, row);
        }
        const auto found = rowsByID->find(id);
        return found != rowsByID->end() && rowClaimed[found->second];
    }

private:
    std::size_t next = 0;
    // The considered rows by identifier, made when first asked.
    std::optional<std::unordered_map<platform::UUID, std::size_t>> rowsByID;
};

// Takes effect before the next file: the file in work is finished, then the scan returns the error
// instead of a partial delta. A cancel during the last file comes too late, and the delta is
// returned.
void LibraryScanner::Cancellation::cancel() {
    cancelled_.store(true, std::memory_order_release);
}

bool LibraryScanner::Cancellation::isCancelled() const {
    return cancelled_.load(std::memory_order_acquire);
}

std::string LibraryScanner::description(ScanError) {
    return "LibraryScanner: scansione annullata";
}

std::string LibraryScanner::description(const Failure& failure) {
    if (const auto* error = std::get_if<ScanError>(&failure)) return description(*error);
    return std::get<SyncStoreError>(failure).description();
}

std::expected<platform::UUID, SyncStoreError> LibraryScanner::noDeviceUUID() {
    return std::unexpected(SyncStoreError{SyncStoreError::Kind::unavailable, "no device UUID"});
}

bool LibraryScanner::uploadsProxiesSetting() {
    return LibrarySyncCore::uploadsProxies();
}

std::string LibraryScanner::systemHostName() {
    return platform::hostName().value_or("localhost");
}

LibraryScanner::LibraryScanner(SyncStore& store, Ports ports)
    : queue_("com.brambleton.sync.scanner", platform::QoS::utility),
      store_(store),
      ports_(std::move(ports)) {}

// The store is captured by reference and must outlive the scanner.
std::shared_ptr<LibraryScanner> LibraryScanner::make(SyncStore& store) {
    Ports ports;
    ports.deviceUUID = [&store] { return store.deviceUUID(); };
    return make(store, std::move(ports));
}

std::shared_ptr<LibraryScanner> LibraryScanner::make(SyncStore& store, Ports ports) {
    return std::shared_ptr<LibraryScanner>(new LibraryScanner(store, std::move(ports)));
}

LibraryScanner& LibraryScanner::shared() {
    // The program's scanner: the preview tiers come from the shared image cache.
    static const auto scanner = [] {
        Ports ports;
        ports.deviceUUID = [] { return SyncStore::shared().deviceUUID(); };
        ports.cachedThumbTiers = [](const fs::path& file) {
            return SyncRenderPipeline::cachedTierMask(MultiResolutionCache::shared(), file);
        };
        return make(SyncStore::shared(), std::move(ports));
    }();
    return *scanner;
}

platform::Volumes& LibraryScanner::volumes() const {
    return ports_.volumes ? *ports_.volumes : platform::Volumes::shared();
}

// The folder's links are resolved but the file name is kept, unless the file itself is a link:
// then its target's place counts, and a link whose target is missing has none. A file outside the
// root has none either.
std::optional<std::string> LibraryScanner::relativePath(const fs::path& file, const fs::path& root) {
    const auto normal = normalPath(file);
    const auto resolvedRoot = resolvedFolder(normalPath(root));
    std::error_code error;
    if (fs::is_symlink(normal, error)) {
        const auto target = fs::canonical(normal, error);
        if (error) return std::nullopt;
        return componentsBelow(target.native(), resolvedRoot);
    }
    return componentsBelow((resolvedFolder(normal.parent_path()) / normal.filename()).native(),
                           resolvedRoot);
}

// A mount point's directory can stay behind, empty, when its volume is gone. Testing for a
// directory alone would then call the folder reachable, and its rows would look like deleted
// files.
bool LibraryScanner::isReachableFolder(const fs::path& folder) const {
    const auto path = normalPath(folder).string();
    if (const auto mountPoint = platform::Volumes::externalVolumeRoot(path);
        mountPoint && !volumes().isMounted(*mountPoint))
        return false;
    return platform::FileSystem::isDirectory(path);
}

namespace {

// An ".xmp" sidecar found with its size and date as the scanner compares
// them; none for another kind of sidecar.
std::optional<LibraryScanner::FoundSidecar> xmpWithFacts(
    std::optional<std::pair<std::string, FileStamp>> found) {
    if (!found) return std::nullopt;
    const std::string_view path = found->first;
    const auto name = path.substr(path.rfind('/') + 1);
    const auto dot = name.rfind('.');
    // A leading dot starts a hidden name and no extension, so a file named just ".xmp" does not
    // count; the case of the extension does not matter.
    if (dot == std::string_view::npos || dot == 0 ||
        platform::FileFacts::lowercased(name.substr(dot)) != ".xmp")
        return std::nullopt;
    const auto& stamp = found->second;
    return LibraryScanner::FoundSidecar{
        std::move(found->first),
        FileSizeAndDate{std::int64_t(stamp.size),
                        platform::Date::fromUnixTime(double(stamp.seconds) +
                                                     double(stamp.nanoseconds) * 1e-9)}};
}

}  // namespace

std::optional<fs::path> LibraryScanner::xmpSidecarURL(const fs::path& image) {
    auto found = sidecarManager_.stampedSidecarURL(platform::URL::fileURL(image.string()));
    if (!found) return std::nullopt;
    auto xmp = xmpWithFacts(std::pair{found->first.path(), found->second});
    if (!xmp) return std::nullopt;
    return fs::path(std::move(xmp->path));
}

std::optional<LibraryScanner::FoundSidecar> LibraryScanner::folderXMPSidecar(
    FolderContext& context, const std::string& folder, std::string_view name) const {
    const auto& sidecars = folderSidecars(context, folder);
    // Without a redirect, an ".xmp" sidecar of a visible image is one of its
    // folder's listed ".xmp" files: a folder without any spares the probes.
    if (!sidecars.redirects() && !name.starts_with('.') && !sidecars.hasCandidates())
        return std::nullopt;
    return xmpWithFacts(sidecars.stamped(name));
}

const XMPSidecarManager::FolderSidecars& LibraryScanner::folderSidecars(
    FolderContext& context, const std::string& folder) {
    if (!context.sidecars) context.sidecars.emplace(platform::URL::fileURL(folder, true));
    return *context.sidecars;
}

bool LibraryScanner::mayMask(FolderContext& context, const std::string& folder,
                             std::string_view name) const {
    // The folder's listing spares each image a probe of a mask it lacks; a
    // name the listing holds in any case is probed as before, and so is every
    // name where the listing cannot tell.
    // The mask of "IMG.JPG" is "IMG.mask.png" (the name's stem, as a path's).
    const auto dot = name.rfind('.');
    const auto stem = dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
    // listsMask gives no answer when it cannot tell; that counts as yes, at the price of a probe
    // that may find nothing.
    return folderSidecars(context, folder).listsMask(stem).value_or(true);
}

// The identifier is made from a volume and the path below it. With "/media/CARD" as mount point,
// "/media/CARD/DCIM" becomes the volume's UUID and "/DCIM", so the mount point's name plays no
// part. A volume that is not mounted or has no UUID falls back to this computer's UUID and the
// whole path.
std::expected<platform::UUID, SyncStoreError> LibraryScanner::folderID(
    std::string_view rootPath) const {
    using librarykit::BTFolderRecord;
    if (const auto mountPoint = platform::Volumes::externalVolumeRoot(rootPath)) {
        // The volume's UUID only while it is mounted there: otherwise the
        // path lies on the file system below the mount point.
        if (volumes().isMounted(*mountPoint))
            if (auto uuid = volumes().volumeUUID(*mountPoint))
                return BTFolderRecord::folderID({BTFolderRecord::Volume::Kind::removable, *uuid},
                                                rootPath.substr(mountPoint->size()));
    }
    auto device = ports_.deviceUUID();
    if (!device) return std::unexpected(device.error());
    return BTFolderRecord::folderID({BTFolderRecord::Volume::Kind::device, device->string()},
                                    rootPath);
}

std::expected<FolderRow, SyncStoreError> LibraryScanner::newFolderRow(
    std::string_view rootPath) const {
    FolderRow row;
    const auto mountPoint = platform::Volumes::externalVolumeRoot(rootPath);
    // Folders off external volumes are named after this computer.
    const std::string volume = mountPoint ? *mountPoint : std::string("/");
    const std::string label = mountPoint ? lastComponent(*mountPoint) : ports_.hostName();
    // Bounded by the path's length, as substr throws past the end. On a computer called studio,
    // "/srv/photos" gives "studio/srv/photos"; on the volume "/media/CARD", "/media/CARD/DCIM"
    // gives "CARD/DCIM"; a volume's own root gives the label alone.
    std::string below(rootPath.substr(std::min(volume.size(), rootPath.size())));
    while (below.starts_with('/')) below.erase(0, 1);
    row.displayPath = below.empty() ? label : label + "/" + below;
    row.rootName = label;
    row.macPath = std::string(rootPath);
    row.zoneName = std::string(librarykit::BTSchema::libraryZoneName);
    auto id = folderID(rootPath);
    if (!id) return std::unexpected(id.error());
    row.folderID = *id;
    return row;
}

int LibraryScanner::pendingForChange() const {
    return ports_.uploadsProxies() ? Pending::record | Pending::thumbnails | Pending::proxy
                                   : Pending::record | Pending::thumbnails;
}

// A store error ends the scan without a delta. A folder that cannot be reached is a normal result
// with its own delta, returned before rows are compared, so that no photo counts as deleted.
LibraryScanner::Result LibraryScanner::scan(const fs::path& root,
                                            const std::vector<ImageFile>& files,
                                            bool includeSubfolders,
                                            const std::shared_ptr<Cancellation>& cancellation) {
    ScanState state;
    const auto resolvedRoot = resolvedFolder(normalPath(root));
    state.rootPath = resolvedRoot.string();

    auto existing = store_.folder(state.rootPath);
    if (!existing) return std::unexpected(existing.error());
    if (*existing) {
        state.folder = **existing;
        state.folder.macPath = state.rootPath;
    } else {
        auto made = newFolderRow(state.rootPath);
        if (!made) return std::unexpected(made.error());
        state.folder = std::move(*made);
    }

    ScanDelta delta;
    delta.root = root;
    delta.folder = state.folder;
    delta.folderIsNew = !existing->has_value();

    const auto finish = [&](ScanDelta result) {
        BufferedLogger::log("📚 Scan " + lastComponent(normalPath(root).string()) + ": " +
                            result.summary());
        return result;
    };

    if (!isReachableFolder(resolvedRoot)) {
        return finish(ScanDelta::unavailable(delta.root, delta.folder, delta.folderIsNew));
    }

    if (*existing) {
        auto rows = store_.assets(state.folder);
        if (!rows) return std::unexpected(rows.error());
        state.considered = std::move(*rows);
    }
    // Files in subfolders are skipped below, so their rows must go too, or they would be taken for
    // missing.
    if (!includeSubfolders)
        std::erase_if(state.considered,
                      [](const AssetRow& row) { return row.relativePath.contains('/'); });
    // The store answers in this order already.
    if (!std::ranges::is_sorted(state.considered, {}, &AssetRow::relativePath))
        std::ranges::stable_sort(state.considered, {}, &AssetRow::relativePath);
    // Sized after the filter and the sort, since the row numbers must match considered from here
    // on.
    state.rowSeen.assign(state.considered.size(), 0);
    state.rowClaimed.assign(state.considered.size(), 0);

    // Files come folder by folder: the last folder's context serves the next
    // file, its files are examined through the folder's descriptor.
    std::pair<const std::string, FolderContext>* folder = nullptr;
    // Closes the folder's descriptor when the next folder comes and on each way out of scan, the
    // early returns included.
    struct Descriptor {
        int fd = -1;
        ~Descriptor() { reset(-1); }
        void reset(int to) {
            if (fd >= 0) ::close(fd);
            fd = to;
        }
    } folderFD;
    std::string relative;
    for (const auto& file : files) {
        if (cancellation && cancellation->isCancelled()) return std::unexpected(ScanError::cancelled);
        std::string madePath;
        std::string_view native = file.url.filePath();
        if (native.empty()) native = madePath = file.url.path();
        if (!isNormalAbsolute(native)) native = madePath = normalPath(std::string(native)).native();
        const auto slash = native.rfind('/');
        // The path is absolute, so a slash is always there. "/a.jpg" lies in "/", which is kept as
        // the key instead of an empty text.
        const std::string_view folderKey = slash == 0 ? native.substr(0, 1) : native.substr(0, slash);
        const std::string_view name = native.substr(slash + 1);
        if (!folder || folder->first != folderKey) {
            auto found = state.folders.find(std::string(folderKey));
            if (found == state.folders.end()) {
                FolderContext context;
                context.resolved = resolvedFolder(fs::path(std::string(folderKey)));
                // The root itself is tested first because componentsBelow gives none for equal
                // paths. Below "/photos", the folder "/photos/2023" gets "2023/" and the root "",
                // so a row's path is this prefix and the file name. An outside folder keeps none
                // and its files are skipped.
                if (context.resolved.native() == resolvedRoot.native())
                    context.below.emplace();
                else if (auto below = componentsBelow(context.resolved.native(), resolvedRoot))
                    context.below = std::move(*below) + '/';
                found = state.folders.emplace(std::string(folderKey), std::move(context)).first;
            }
            folder = &*found;
            // If the folder cannot be opened the descriptor is -1, and the calls below use the
            // full path instead.
            folderFD.reset(folder->second.below
                               ? ::open(folder->first.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)
                               : -1);
        }
        // Links only decide where the file lies; the entry keeps the caller's path.
        const auto& below = folder->second.below;
        if (!below || name.empty()) continue;
        if (!includeSubfolders && !below->empty()) continue;
        // A file that is a link lies where its target does: one leading out
        // of the root is not the root's.
        struct stat link {};
        const int looked = folderFD.fd >= 0
                               ? ::fstatat(folderFD.fd, name.data(), &link, AT_SYMLINK_NOFOLLOW)
                               : ::lstat(std::string(native).c_str(), &link);
        if (looked == 0 && S_ISLNK(link.st_mode)) {
            std::error_code error;
            const auto target = fs::canonical(fs::path(std::string(native)), error);
            if (error || !componentsBelow(target.native(), resolvedRoot)) continue;
        }
        relative.assign(*below).append(name);
        ++state.filesSeen;
        const auto [first, last] = state.rowsAt(relative);
        // Marked before the file's size and date are read, so a file that is listed but cannot be
        // examined does not have its row reported as deleted. The whole run of rows at the path is
        // marked, not just the one that answers for it.
        std::fill(state.rowSeen.begin() + std::ptrdiff_t(first),
                  state.rowSeen.begin() + std::ptrdiff_t(last), 1);
        // Of stored rows at one path, the last answers for it.
        std::optional<std::size_t> atPlace;
        if (first != last && !state.isRowClaimed(last - 1)) atPlace = last - 1;
        // The name ends the path: its text is terminated.
        const auto facts = folderFD.fd >= 0
                               ? fileSizeAndModificationDate(folderFD.fd, name.data())
                               : fileSizeAndModificationDate(std::string(native).c_str());
        if (!facts) continue;
        auto made = entry(state, folder->second, native, folder->first, name, relative, atPlace,
                          *facts);
        if (!made) return std::unexpected(made.error());
        if (*made) delta.entries.push_back(std::move(**made));
    }

    // After the loop, since a row whose file is gone from its old place may be claimed by a file
    // listed later; that is a move, not a deletion.
    computeDeletions(state, delta);
    return finish(std::move(delta));
}

// The queued job holds the scanner weakly: if it is gone by then, nothing runs and completion is
// not called. Otherwise completion runs on the scanner's queue.
void LibraryScanner::scanAsync(fs::path root, std::vector<ImageFile> files, bool includeSubfolders,
                               std::shared_ptr<Cancellation> cancellation, Completion completion) {
    queue_.async([weak = weak_from_this(), root = std::move(root), files = std::move(files),
                  includeSubfolders, cancellation = std::move(cancellation),
                  completion = std::move(completion)] {
        const auto scanner = weak.lock();
        if (!scanner) return;
        auto result = scanner->scan(root, files, includeSubfolders, cancellation);
        if (completion) completion(std::move(result));
    });
}

// Decides what one file means for the store: none when nothing changed, an error when the store
// cannot be read. The order of the tests matters: a row at the same place costs no store query,
// the sidecar's identifier also recognises a moved photo whose content changed, and content is
// compared last.
std::expected<std::optional<ScanEntry>, SyncStoreError> LibraryScanner::entry(
    ScanState& scan, FolderContext& context, std::string_view path, const std::string& folder,
    std::string_view name, const std::string& relative, std::optional<std::size_t> atPlaceRow,
    const FileSizeAndDate& facts) {
    // The file's path as a path object only where one is needed: an unchanged
    // file never needs it.
    std::optional<fs::path> madeURL;
    const auto url = [&]() -> const fs::path& {
        if (!madeURL) madeURL.emplace(path);
        return *madeURL;
    };
    // The stored row at the same place.
    const AssetRow* atPlace = atPlaceRow ? &scan.considered[*atPlaceRow] : nullptr;
    // The probe that finds the sidecar also gives its size and date.
    std::optional<std::string> sidecarPath;
    std::optional<SidecarState> sidecarState;
    if (auto found = folderXMPSidecar(context, folder, name)) {
        sidecarPath = std::move(found->path);
        sidecarState = digests_.sidecarState(*sidecarPath, found->facts);
    }
    const auto maskState =
        mayMask(context, folder, name) ? digests_.maskState(url()) : std::nullopt;

    if (atPlace) {
        const AssetRow& stored = *atPlace;
        // Claimed even when the file turns out unchanged, so that no other file can take the row.
        scan.rowClaimed[*atPlaceRow] = 1;
        // Dates less than a millisecond apart count as equal: 0.0004 s is unchanged, 0.002 s is a
        // change.
        const double apart = facts.modifiedAt.secondsSince(stored.fileModifiedAt);
        const bool unchanged =
            stored.byteSize == facts.byteSize && apart < 0.001 && apart > -0.001;
        // The common case, decided without a copy of the row.
        if (unchanged && stored.folderID == scan.folder.folderID &&
            stored.rootPath == scan.rootPath &&
            (sidecarState ? std::string_view(sidecarState->digest) : std::string_view()) ==
                stored.xmpDigest &&
            (maskState ? std::string_view(maskState->digest) : std::string_view()) ==
                stored.maskDigest &&
            !mayNeedTierCheck(stored))
            return std::nullopt;
        // A missing sidecar or mask was compared as an empty digest above, so removing one also
        // leads here.
        AssetRow row = stored;
        row.folderID = scan.folder.folderID;
        row.rootPath = scan.rootPath;
        ScanChange changes;
        const std::optional<fs::path> sidecar(sidecarPath);
        if (!unchanged) {
            // The content is fingerprinted only when size or date differ. If the fingerprint is
            // the same, as for a file that was merely touched, or could not be made, just the
            // record is marked for upload. The row takes the new size and date in either case, so
            // the next scan finds the file unchanged.
            const auto fingerprint = ports_.contentFingerprint(url(), facts.byteSize);
            row.byteSize = facts.byteSize;
            row.fileModifiedAt = facts.modifiedAt;
            if (fingerprint && *fingerprint != stored.fingerprint) {
                row.fingerprint = *fingerprint;
                row.pendingMask |= pendingForChange();
                // The tiers uploaded so far show the former content.
                row.thumbTiersUploaded = 0;
                changes |= ScanChange::content;
            } else {
                if (fingerprint) row.fingerprint = *fingerprint;
                row.pendingMask |= Pending::record;
            }
        }
        if (applySidecarState(sidecarState, row)) changes |= ScanChange::sidecar;
        if (applyMaskState(maskState, row)) changes |= ScanChange::mask;
        if (tierCheck(url(), row)) changes |= ScanChange::thumbTiers;
        // Equal, for instance, when the row needed the tier check but no new tier was found.
        if (row == stored) return std::nullopt;
        return ScanEntry{url(), std::move(row), changes, sidecar, std::nullopt, std::nullopt};
    }

    const std::optional<fs::path> sidecar(sidecarPath);
    // Identity from the sidecar.
    if (sidecarState && sidecarState->assetID && !scan.isClaimed(*sidecarState->assetID)) {
        auto stored = store_.asset(*sidecarState->assetID);
        if (!stored) return std::unexpected(stored.error());
        // A photo copied together with its sidecar brings the same identifier. While the original
        // is at its place, the copy does not take the row and goes on to the tests below.
        if (*stored && !stillAtRecordedPlace(scan, **stored, url(), relative))
            return movedEntry(scan, **stored, url(), relative, facts, nullptr, sidecar,
                              sidecarState, maskState, "bt:AssetID");
    }

    // Identity from the content.
    const auto fingerprint = ports_.contentFingerprint(url(), facts.byteSize);
    if (fingerprint) {
        auto candidates = store_.assetsWithFingerprint(*fingerprint);
        if (!candidates) return std::unexpected(candidates.error());
        // The first candidate that no file has claimed and whose old place is empty is taken as
        // moved. With the original still there, the file is a copy and gets a row of its own.
        for (const auto& candidate : *candidates) {
            if (scan.isClaimed(candidate.assetID)) continue;
            // A row at this very place needs no look at its old path, where this file itself would
            // be found.
            const bool samePlace =
                candidate.rootPath == scan.rootPath && candidate.relativePath == relative;
            if (samePlace || candidateVacated(candidate, url()))
                return movedEntry(scan, candidate, url(), relative, facts, &fingerprint, sidecar,
                                  sidecarState, maskState, "impronta");
        }
    }

    // A new file.
    AssetRow row;
    row.assetID = platform::UUID::random();
    // Keeps the new identifier from being taken for a free row later in this scan.
    scan.claimedIDs.insert(row.assetID);
    row.folderID = scan.folder.folderID;
    row.relativePath = relative;
    row.rootPath = scan.rootPath;
    row.byteSize = facts.byteSize;
    row.fileModifiedAt = facts.modifiedAt;
    row.fingerprint = fingerprint.value_or(std::string());
    row.pendingMask = pendingForChange();
    ScanChange changes = ScanChange::newFile;
    if (applySidecarState(sidecarState, row)) changes |= ScanChange::sidecar;
    if (applyMaskState(maskState, row)) changes |= ScanChange::mask;
    return ScanEntry{url(), std::move(row), changes, sidecar, std::nullopt, std::nullopt};
}

// Keeps the identity of the stored row and gives it the new place. takenFingerprint tells three
// cases apart: null means none was tried yet and one is made here; a pointer to an empty value
// means the try failed and is not repeated; otherwise the value is used.
ScanEntry LibraryScanner::movedEntry(ScanState& scan, const AssetRow& stored, const fs::path& url,
                                     const std::string& relative, const FileSizeAndDate& facts,
                                     const std::optional<std::string>* takenFingerprint,
                                     const std::optional<fs::path>& sidecar,
                                     const std::optional<SidecarState>& sidecarState,
                                     const std::optional<MaskState>& maskState,
                                     std::string_view logWord) {
    scan.claimedIDs.insert(stored.assetID);
    AssetRow row = stored;
    row.folderID = scan.folder.folderID;
    row.rootPath = scan.rootPath;
    row.relativePath = relative;
    row.byteSize = facts.byteSize;
    row.fileModifiedAt = facts.modifiedAt;
    // A move alone marks the record for upload, not the thumbnails; those are added below when the
    // content differs too.
    row.pendingMask |= Pending::record;
    ScanChange changes = ScanChange::moved;
    const auto fingerprint =
        takenFingerprint ? *takenFingerprint : ports_.contentFingerprint(url, facts.byteSize);
    if (fingerprint && *fingerprint != stored.fingerprint) {
        row.fingerprint = *fingerprint;
        row.pendingMask |= pendingForChange() & ~Pending::record;
        row.thumbTiersUploaded = 0;
        changes |= ScanChange::content;
    }
    if (applySidecarState(sidecarState, row)) changes |= ScanChange::sidecar;
    if (applyMaskState(maskState, row)) changes |= ScanChange::mask;
    BufferedLogger::log("📚 Scan: " + logValue(stored.relativePath) + " → " + logValue(relative) +
                        " (" + std::string(logWord) + ", asset " +
                        librarykit::shortUUIDName(stored.assetID) + ")");
    return ScanEntry{url, std::move(row), changes, sidecar, stored.rootPath, stored.relativePath};
}

bool LibraryScanner::sameFileUnderAnotherCase(const fs::path& oldPath, const fs::path& file) const {
    // A case-insensitive file system (a camera card) finds the new name under
    // the old one; its folder listing shows only the new name.
    const auto old = platform::FileSystem::stat(oldPath);
    const auto now = platform::FileSystem::stat(file);
    // The same device and inode mean one file. Renaming IMG.JPG to img.jpg on such a volume leaves
    // the old path working, but the listing lacks IMG.JPG. Two hard links also share an inode, yet
    // the old name is still listed, so the answer is no.
    if (!old || !now || old->device != now->device || old->inode != now->inode) return false;
    const auto listing = platform::FileSystem::listDirectory(oldPath.parent_path());
    if (!listing) return false;
    const auto name = oldPath.filename().string();
    return std::ranges::none_of(*listing,
                                [&](const platform::DirectoryEntry& e) { return e.name == name; });
}

bool LibraryScanner::stillAtRecordedPlace(ScanState& scan, const AssetRow& row,
                                          const fs::path& url, const std::string& relative) const {
    if (row.rootPath == scan.rootPath && row.relativePath == relative) return false;
    // An unplugged volume proves nothing about the file: it counts as still there, so its row is
    // not given away.
    if (!isReachableFolder(row.rootPath)) return true;
    const auto old = fs::path(row.rootPath) / row.relativePath;
    return platform::FileSystem::exists(old) && !sameFileUnderAnotherCase(old, url);
}

// The counterpart for the content test. An unreachable root again leaves the row alone; the caller
// has already dealt with a row at the same place.
bool LibraryScanner::candidateVacated(const AssetRow& row, const fs::path& url) const {
    if (!isReachableFolder(row.rootPath)) return false;
    const auto old = fs::path(row.rootPath) / row.relativePath;
    return !platform::FileSystem::exists(old) || sameFileUnderAnotherCase(old, url);
}

// Asks the row alone, without a look at the cache, so that unchanged files pass quickly.
// Thumbnails already pending need no second mark.
bool LibraryScanner::mayNeedTierCheck(const AssetRow& row) {
    return row.thumbUploadedForMtime &&
           row.thumbTiersUploaded != BTSyncStoreLite::ThumbTier::all &&
           !(row.pendingMask & Pending::thumbnails);
}

bool LibraryScanner::tierCheck(const fs::path& url, AssetRow& row) const {
    using ThumbTier = BTSyncStoreLite::ThumbTier;
    if (!mayNeedTierCheck(row)) return false;
    const int cached = ports_.cachedThumbTiers(url) & ThumbTier::all;
    // What counts is a tier in the cache that is not yet uploaded: cached bits 3 with uploaded
    // bits 1 leave 2 and mark the row; cached bits 1 leave 0 and change nothing.
    if ((cached & ~row.thumbTiersUploaded) == 0) return false;
    row.pendingMask |= Pending::record | Pending::thumbnails;
    return true;
}

// Needs the finished loop: rows neither seen nor claimed are candidates, and each is looked up on
// disk before it is reported.
void LibraryScanner::computeDeletions(ScanState& scan, ScanDelta& delta) const {
    std::vector<const AssetRow*> missing;
    for (std::size_t row = 0; row < scan.considered.size(); ++row)
        if (!scan.rowSeen[row] && !scan.isRowClaimed(row)) missing.push_back(&scan.considered[row]);
    if (missing.empty()) return;
    // No file seen may mean that the folder cannot be read. An empty folder that lists without
    // error goes on, and its rows can be reported as deleted.
    if (scan.filesSeen == 0 && !platform::FileSystem::listDirectory(scan.rootPath)) {
        delta.deletionsSkippedReason = ScanDelta::emptyUnreadableFolderReason;
        return;
    }
    std::size_t heldBack = 0;
    for (const auto* row : missing) {
        const auto file = fs::path(row->rootPath) / row->relativePath;
        // A missing parent folder holds the row back instead of deleting it; the other rows are
        // still reported, and the count goes into the reason.
        if (!platform::FileSystem::isDirectory(file.parent_path())) {
            ++heldBack;
            continue;
        }
        // The caller's list may leave out a file that exists, so its absence there is not enough.
        if (!platform::FileSystem::exists(file))
            delta.deleted.push_back({row->assetID, row->rootPath, row->relativePath});
    }
    if (heldBack > 0) delta.deletionsSkippedReason = ScanDelta::missingParentReason(heldBack);
}

}  // namespace quillmarsh
