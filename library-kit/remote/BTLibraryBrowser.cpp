/*
 * Keeps an in-memory copy of the folder and photo records in the user's private cloud database,
 * brings it up to date zone by zone with change tokens, and fetches previews, proxies, XMP text
 * and originals on demand. The maps, tokens and user name are shared under stateMutex_, which is
 * held for short steps and not across cloud requests. Listings and lookups load the saved snapshot
 * first, and a refresh that succeeds writes it back. Previews, proxies and originals are looked
 * for in the cache directory before the cloud is asked. An original needs a request record first,
 * then polling until its state lets the payload be downloaded and the request deleted.
 */
#include "library-kit/remote/BTLibraryBrowser.hpp"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <stop_token>

#include "library-kit/BTAssetID.hpp"
#include "library-kit/BTAssetProxyRecord.hpp"
#include "library-kit/BTAssetRecord.hpp"
#include "library-kit/BTFolderRecord.hpp"
#include "library-kit/BTSchema.hpp"
#include "library-kit/remote/BTLibraryListing.hpp"
#include "library-kit/remote/BTLibrarySnapshot.hpp"
#include "library-kit/remote/BTRemoteLibraryFiles.hpp"
#include "platform/Text.hpp"

namespace librarykit {
namespace {

namespace cloud = platform::cloud;
namespace fs = std::filesystem;
namespace files = BTRemoteLibraryFiles;
using Code = cloud::CloudErrorCode;
using ErrorKind = BTRemoteBrowserError::Kind;

// One record fetched by ID: the request's own failure, or the answer's entry
// for the record (none when the answer lacks it).
using FetchedEntry = std::optional<cloud::Result<cloud::Record>>;

// Callers unwrap the answer in three steps: the result (did the request work), the optional (was
// there an entry), the entry (record or its own error). The triple dereference is valid only after
// all three tests.
cloud::Result<FetchedEntry> fetchOne(cloud::Database& database, const cloud::RecordID& id,
                                     cloud::DesiredKeys keys, cloud::Stop stop) {
    FetchedEntry entry;
    cloud::FetchRecordsRequest request;
    request.recordIDs = {id};
    request.desiredKeys = std::move(keys);
    request.perRecord = [&](const cloud::RecordID& fetched, const cloud::Result<cloud::Record>& r) {
        if (fetched == id) entry = r;
    };
    auto answer = database.fetchRecords(request, stop);
    if (!answer) {
        // A failure of the one record arrives as a partial failure around it.
        if (answer.error().code == Code::partialFailure) {
            // The list of partial errors is searched only when the callback reported nothing, so
            // an entry from the callback wins.
            if (!entry)
                for (const auto& item : answer.error().partialErrors)
                    if (const auto* itemID = std::get_if<cloud::RecordID>(&item.item);
                        itemID && *itemID == id)
                        entry = std::unexpected(item.error);
            // Without an entry for this ID, the partial failure is handed on as the failure of the
            // whole request.
            if (entry) return entry;
        }
        return std::unexpected(answer.error());
    }
    // The returned records are a second source, used when the callback gave no entry for the ID.
    if (!entry)
        for (const auto& record : *answer)
            if (record.recordID() == id) entry = record;
    return entry;
}

// The local file of a fetched asset: none when the blob is gone (counts as
// "not uploaded"), the error of any other failure.
cloud::Result<std::optional<fs::path>> assetFile(const cloud::Record& record, std::string_view key,
                                                 cloud::Stop stop) {
    // An absent field gives the same empty result as a blob that is gone, so callers handle both
    // as one case.
    const auto* asset = record.get<cloud::Asset>(key);
    if (!asset) return std::optional<fs::path>();
    auto url = asset->materialize(stop);
    if (!url) {
        if (url.error().code == Code::assetFileNotFound) return std::optional<fs::path>();
        return std::unexpected(url.error());
    }
    return std::optional<fs::path>(url->path());
}

// Tells absence apart from real failures of a whole request. Absence of the record alone can also
// arrive as an entry holding an error or as no entry, which callers test separately.
bool isNotThere(const cloud::CloudError& error) {
    return error.code == Code::unknownItem || error.code == Code::zoneNotFound;
}

// The proxies test comes first, so a proxies zone is left out even if its name would also pass a
// later test.
bool isChosenZone(std::string_view name) {
    if (BTSchema::isProxiesZoneName(name)) return false;
    if (name == BTSchema::libraryZoneName) return true;
    return BTSchema::isSharedFolderZoneName(name);
}

template <class Names>
cloud::DesiredKeys keyList(const Names& names) {
    std::vector<std::string> list;
    for (auto name : names) list.emplace_back(name);
    return list;
}

cloud::DesiredKeys keys(std::initializer_list<std::string_view> names) {
    return keyList(names);
}

// The zone name comes from the record's ID, not from a field; eraseZone and applyDeletedRecord
// match entries by it. The values are positional, so their order must follow the members of
// BTRemoteFolder.
BTRemoteFolder folderValue(const BTFolderRecord& read, const cloud::Record& record) {
    return {read.id,          record.recordID().zoneID.zoneName,
            read.displayName, read.displayPath,
            read.rootName,    read.deviceID,
            read.deviceName,  read.photoCount,
            read.totalBytes,  record.modificationDate()};
}

// Positional like folderValue. An absent rating becomes 0, so from here on an unrated photo and
// one rated 0 look the same.
BTRemotePhoto photoValue(const BTAssetRecord& read, const cloud::Record& record) {
    return {read.id,
            read.folderID,
            record.recordID().zoneID.zoneName,
            read.fileName,
            read.relativePath,
            read.deviceID,
            read.byteSize,
            read.fileModifiedAt,
            read.contentFingerprint,
            read.pixelWidth,
            read.pixelHeight,
            read.captureDate,
            read.rating.value_or(0),
            read.label,
            read.hasProxy,
            read.xmpModifiedAt,
            record.modificationDate()};
}

// Serves both maps, since folders and photos each carry a zoneName. The caller holds the lock that
// guards the map.
template <class Map>
void eraseZone(Map& map, const std::string& zoneName) {
    std::erase_if(map, [&](const auto& entry) { return entry.second.zoneName == zoneName; });
}

}  // namespace

// The database is taken from the member container_, as the parameter has been moved from by then;
// container_ must therefore stay declared before database_ in the class. Nothing is read from disk
// here: the snapshot is loaded on first use.
BTLibraryBrowser::BTLibraryBrowser(std::shared_ptr<cloud::Container> container,
                                   platform::UUID requesterDeviceID, std::string requesterName,
                                   fs::path cacheDirectory)
    : container_(std::move(container)),
      database_(container_->privateCloudDatabase()),
      requesterDeviceID_(requesterDeviceID),
      requesterName_(std::move(requesterName)),
      cacheDirectory_(std::move(cacheDirectory)) {}

// --- snapshot ---

void BTLibraryBrowser::loadSnapshotIfNeeded() {
    // Held for the whole load, so a second caller waits until the maps are filled instead of
    // seeing loaded_ set and listing nothing. The order is loadMutex_ first, then stateMutex_.
    std::lock_guard load(loadMutex_);
    {
        std::lock_guard state(stateMutex_);
        if (loaded_) return;
        // Set before the file is read, so a missing or undecodable snapshot is not tried again.
        // The maps and tokens then stay empty, and the next refresh reads the zones from the
        // beginning.
        loaded_ = true;
    }
    auto text = platform::FileSystem::readUTF8(files::snapshotPath(cacheDirectory_));
    if (!text) return;
    auto snapshot = BTLibrarySnapshot::decode(*text);
    if (!snapshot) return;
    std::map<platform::UUID, Folder> folders;
    // Should an ID occur twice in the snapshot, the later entry wins.
    for (auto& folder : snapshot->folders) folders.insert_or_assign(folder.id, std::move(folder));
    std::map<platform::UUID, Photo> photos;
    for (auto& photo : snapshot->photos) photos.insert_or_assign(photo.id, std::move(photo));
    auto tokens = unarchiveChangeTokens(snapshot->tokens);
    // Decoding is done by now, so the lock is brief. Maps and tokens go in together: tokens
    // without their entries would make a refresh fetch later changes only and leave the earlier
    // records missing.
    std::lock_guard state(stateMutex_);
    userRecordName_ = std::move(snapshot->userRecordName);
    folders_ = std::move(folders);
    photos_ = std::move(photos);
    tokens_ = std::move(tokens);
}

void BTLibraryBrowser::saveSnapshot() {
    // Covers both the copy and the write, so of two savers at once the one with the older state
    // cannot write last.
    std::lock_guard save(saveMutex_);
    std::string text;
    {
        BTLibrarySnapshot snapshot;
        // Entries and tokens are taken under one lock, so the saved tokens match the saved
        // entries. The lock ends before the disk write, and lookups need not wait for it.
        std::lock_guard state(stateMutex_);
        snapshot.userRecordName = userRecordName_;
        snapshot.tokens = archiveChangeTokens(tokens_);
        snapshot.folders.reserve(folders_.size());
        for (const auto& [id, folder] : folders_) snapshot.folders.push_back(folder);
        snapshot.photos.reserve(photos_.size());
        for (const auto& [id, photo] : photos_) snapshot.photos.push_back(photo);
        text = snapshot.encode();
    }
    // Failures here and in the write are dropped, because the snapshot can be rebuilt: a later
    // start continues from the previous file, whose older tokens fetch the difference again.
    if (!files::createPrivateDirectories(cacheDirectory_)) return;
    (void)platform::FileSystem::writeAtomically(files::snapshotPath(cacheDirectory_), text, 0600);
}

// --- refresh and listings ---

void BTLibraryBrowser::purgeZone(const std::string& zoneName) {
    // The caller holds stateMutex_. Token and entries go together: if the token stayed, the next
    // read would bring only changes after it and the erased entries would not come back.
    tokens_.erase(zoneName);
    eraseZone(folders_, zoneName);
    eraseZone(photos_, zoneName);
}

// Brings the maps up to date and returns the numbers of folders and photos then held. On an error
// the pages already applied stay in memory with their tokens, so the next call continues from
// there; the snapshot is not saved in that case.
BTRemoteResult<std::pair<std::size_t, std::size_t>> BTLibraryBrowser::refresh(
    const std::function<void(std::size_t)>& progress, Stop stop) {
    loadSnapshotIfNeeded();
    auto user = container_->userRecordID(stop);
    if (!user) return remoteFailure(user.error());
    bool otherUser = false;
    {
        std::lock_guard state(stateMutex_);
        // With no stored name, as on a first run, nothing counts as another user's. The reset has
        // to happen before any zone is read, or the tokens of one account would be sent for
        // another.
        otherUser = userRecordName_ && *userRecordName_ != user->recordName;
    }
    if (otherUser) resetForNewUser();
    {
        std::lock_guard state(stateMutex_);
        userRecordName_ = user->recordName;
    }

    auto zones = database_.allRecordZones(stop);
    if (!zones) return remoteFailure(zones.error());
    std::vector<cloud::RecordZoneID> chosen;
    std::set<std::string> chosenNames;
    // insert reports whether the name is new, so a zone listed twice is read once.
    for (const auto& zone : *zones)
        if (isChosenZone(zone.zoneID.zoneName) && chosenNames.insert(zone.zoneID.zoneName).second)
            chosen.push_back(zone.zoneID);
    {
        std::lock_guard state(stateMutex_);
        // The names are copied out first because purgeZone erases from tokens_, which would
        // invalidate the iterator of a loop still running over it.
        std::vector<std::string> vanished;
        for (const auto& [name, token] : tokens_)
            if (!chosenNames.contains(name)) vanished.push_back(name);
        for (const auto& name : vanished) purgeZone(name);
    }

    const auto fetchKeys = keyList(changeFetchKeys);
    std::size_t applied = 0;
    for (const auto& zoneID : chosen) {
        const std::string& name = zoneID.zoneName;
        // One pass per page. The token is looked up anew each time, so the next page starts where
        // the last one ended, and a zone just purged starts without a token.
        for (;;) {
            std::optional<cloud::ServerChangeToken> since;
            {
                std::lock_guard state(stateMutex_);
                if (auto it = tokens_.find(name); it != tokens_.end()) since = it->second;
            }
            cloud::ZoneChangesRequest request;
            request.zoneID = zoneID;
            request.since = since;
            request.desiredKeys = fetchKeys;
            auto changes = database_.recordZoneChanges(request, stop);
            if (!changes) {
                const auto code = changes.error().code;
                // An expired token is read again from the beginning; an answer
                // of 21 to a read without a token would loop, so it ends the
                // refresh like any other error.
                if ((code == Code::changeTokenExpired && since) || code == Code::zoneNotFound) {
                    std::lock_guard state(stateMutex_);
                    purgeZone(name);
                    if (code == Code::changeTokenExpired) continue;
                    // The zone went away after it was listed. Only this zone is given up; the loop
                    // goes on with the next.
                    break;
                }
                return remoteFailure(changes.error());
            }
            for (const auto& [id, record] : changes->modifications) {
                if (!record) continue;
                applyChangedRecord(*record);
                // Counts the records received, including types that applyChangedRecord ignores and
                // repeats of known ones, so progress can report more than the totals returned at
                // the end.
                ++applied;
            }
            // Deletions follow modifications, so a record named in both within one page ends up
            // removed.
            for (const auto& deletion : changes->deletions) applyDeletedRecord(deletion.recordID);
            {
                // Stored only after the page is applied. The other order would let a snapshot
                // saved in between claim changes that are not in the maps yet; reading a page
                // twice does no harm, since entries are simply replaced.
                std::lock_guard state(stateMutex_);
                tokens_.insert_or_assign(name, changes->token);
            }
            if (progress) progress(applied);
            if (!changes->moreComing) break;
        }
    }
    saveSnapshot();
    std::lock_guard state(stateMutex_);
    return std::pair{folders_.size(), photos_.size()};
}

// Decodes before taking the lock, then replaces the whole entry under its ID. A record that cannot
// be read leaves an earlier entry as it was, and record types other than folder and asset are
// ignored.
void BTLibraryBrowser::applyChangedRecord(const cloud::Record& record) {
    const auto& type = record.recordType();
    if (type == BTSchema::RecordType::folder) {
        auto read = BTFolderRecord::read(record);
        if (!read) return;
        auto value = folderValue(*read, record);
        std::lock_guard state(stateMutex_);
        folders_.insert_or_assign(value.id, std::move(value));
    } else if (type == BTSchema::RecordType::asset) {
        auto read = BTAssetRecord::read(record);
        if (!read) return;
        auto value = photoValue(*read, record);
        std::lock_guard state(stateMutex_);
        photos_.insert_or_assign(value.id, std::move(value));
    }
}

// A deletion brings only the record ID, so the kind is worked out from the name, asset first, then
// folder. The zone must match too: if a photo's record was applied from zone B and its old record
// in zone A is then deleted, the entry names B and stays.
void BTLibraryBrowser::applyDeletedRecord(const cloud::RecordID& recordID) {
    const auto& zone = recordID.zoneID.zoneName;
    std::lock_guard state(stateMutex_);
    if (auto id = BTAssetID::assetUUID(recordID.recordName)) {
        if (auto it = photos_.find(*id); it != photos_.end() && it->second.zoneName == zone) {
            photos_.erase(it);
            return;
        }
    }
    if (auto id = BTAssetID::folderUUID(recordID.recordName))
        if (auto it = folders_.find(*id); it != folders_.end() && it->second.zoneName == zone)
            folders_.erase(it);
}

// The cached files must go as well, because preview and proxy answer from disk before asking the
// cloud. They are removed after the lock is released, so lookups do not wait for the disk.
void BTLibraryBrowser::resetForNewUser() {
    {
        std::lock_guard state(stateMutex_);
        folders_.clear();
        photos_.clear();
        tokens_.clear();
    }
    (void)platform::FileSystem::removeTree(cacheDirectory_ / files::previewsFolderName);
    (void)platform::FileSystem::removeTree(cacheDirectory_ / files::proxiesFolderName);
}

std::vector<BTLibraryBrowser::Library> BTLibraryBrowser::libraries(
    const std::set<std::string>& excludingDeviceIDs) {
    loadSnapshotIfNeeded();
    // Held while the listing is built, as it reads folders_ in place; a refresh on another thread
    // waits before it changes the map.
    std::lock_guard state(stateMutex_);
    BTLibraryListing::Keys keys;
    return BTLibraryListing::libraries(folders_, excludingDeviceIDs, keys);
}

std::vector<BTLibraryBrowser::Photo> BTLibraryBrowser::photos(const platform::UUID& folderID) {
    loadSnapshotIfNeeded();
    std::lock_guard state(stateMutex_);
    BTLibraryListing::Keys keys;
    return BTLibraryListing::photosIn(photos_, folderID, keys);
}

// Returns a copy, which stays valid when a refresh replaces or erases the entry.
std::optional<BTLibraryBrowser::Folder> BTLibraryBrowser::folder(const platform::UUID& id) {
    loadSnapshotIfNeeded();
    std::lock_guard state(stateMutex_);
    auto it = folders_.find(id);
    return it == folders_.end() ? std::nullopt : std::optional<Folder>(it->second);
}

std::optional<BTLibraryBrowser::Photo> BTLibraryBrowser::photo(const platform::UUID& id) {
    loadSnapshotIfNeeded();
    std::lock_guard state(stateMutex_);
    auto it = photos_.find(id);
    return it == photos_.end() ? std::nullopt : std::optional<Photo>(it->second);
}

// The common first step of the methods that work on one photo. It asks the maps only, so a photo
// not yet brought in by a snapshot or refresh gives unknownPhoto without a cloud request.
BTRemoteResult<BTLibraryBrowser::Photo> BTLibraryBrowser::knownPhoto(const platform::UUID& id) {
    auto found = photo(id);
    if (!found) return remoteFailure(ErrorKind::unknownPhoto, id);
    return *found;
}

// --- files ---

fs::path BTLibraryBrowser::previewURL(const Photo& photo, int edge) const {
    return files::previewPath(cacheDirectory_, photo, edge);
}

fs::path BTLibraryBrowser::proxyURL(const Photo& photo) const {
    return files::proxyPath(cacheDirectory_, photo);
}

fs::path BTLibraryBrowser::originalURL(const Photo& photo) const {
    return files::originalPath(cacheDirectory_, photo);
}

// --- previews, proxies, XMP ---

std::array<int, 4> BTLibraryBrowser::tierOrder(int wantedEdge) {
    // Starts at the first tier that reaches the wanted edge, goes on to the larger ones, then down
    // through the smaller. With tiers of 100, 200, 400 and 800, an edge of 300 gives 400, 800,
    // 200, 100; an edge of 900 is reached by none, so first stays at the last tier and the order
    // is 800, 400, 200, 100. This relies on previewTiers being sorted upward and holding no more
    // than four entries.
    std::size_t first = previewTiers.size() - 1;
    for (std::size_t i = 0; i < previewTiers.size(); ++i)
        if (previewTiers[i].first >= wantedEdge) {
            first = i;
            break;
        }
    std::array<int, 4> order{};
    std::size_t out = 0;
    for (std::size_t i = first; i < previewTiers.size(); ++i) order[out++] = previewTiers[i].first;
    // The test comes before the decrement, so the body runs from first - 1 down to 0 and an
    // unsigned index causes no trouble; with first at 0 it does not run.
    for (std::size_t i = first; i-- > 0;) order[out++] = previewTiers[i].first;
    return order;
}

BTRemoteResult<std::pair<fs::path, int>> BTLibraryBrowser::preview(const platform::UUID& photoID,
                                                                   int edge, Stop stop) {
    auto photo = knownPhoto(photoID);
    if (!photo) return std::unexpected(photo.error());
    const auto order = tierOrder(edge);
    // Any tier on disk is returned before a download is considered, even one smaller than the
    // wanted edge. The number in the result tells the caller which tier it got.
    for (int tier : order)
        if (auto path = previewURL(*photo, tier); platform::FileSystem::exists(path))
            return std::pair{path, tier};
    const cloud::RecordID assetID{BTAssetID::assetRecordName(photo->id), {photo->zoneName}};
    for (int tier : order) {
        // The search cannot miss, because tierOrder takes its numbers from previewTiers; the
        // iterator is dereferenced on that ground.
        const auto key = std::find_if(previewTiers.begin(), previewTiers.end(), [&](const auto& t) {
                             return t.first == tier;
                         })->second;
        // Asks for one tier's field at a time, so the images of the other tiers are not requested.
        // A missing record, field or blob leads on to the next tier, while an error ends the
        // search.
        auto fetched = fetchOne(database_, assetID, keys({key}), stop);
        if (!fetched) return remoteFailure(fetched.error());
        if (!*fetched) continue;
        if (!**fetched) return remoteFailure((*fetched)->error());
        auto file = assetFile(***fetched, key, stop);
        if (!file) return remoteFailure(file.error());
        if (!*file) continue;
        // Named after the tier found, not the edge wanted, so that the lookup on disk above finds
        // it under its real size next time.
        const auto destination = previewURL(*photo, tier);
        if (auto installed = files::installDownloadedFile(**file, destination); !installed)
            return remoteFailure(installed.error());
        return std::pair{destination, tier};
    }
    return remoteFailure(ErrorKind::noPreview, photoID);
}

BTRemoteResult<BTLibraryBrowser::Proxy> BTLibraryBrowser::proxy(const platform::UUID& photoID,
                                                                Stop stop) {
    auto photo = knownPhoto(photoID);
    if (!photo) return std::unexpected(photo.error());
    const auto destination = proxyURL(*photo);
    const auto sidecar = files::proxySidecarPath(cacheDirectory_, *photo);
    // The cached proxy counts only when its sidecar decodes and the file exists, since the long
    // edge and HDR flag come from the sidecar alone.
    if (auto text = platform::FileSystem::readUTF8(sidecar)) {
        if (auto meta = BTProxyMeta::decode(*text);
            meta && platform::FileSystem::exists(destination))
            return Proxy{destination, meta->longEdge, meta->isHDR};
    }
    using Key = BTSchema::AssetProxyField;
    const cloud::RecordID proxyID{BTAssetID::proxyRecordName(photo->id),
                                  {BTSchema::proxiesZoneName(photo->zoneName)}};
    auto fetched =
        fetchOne(database_, proxyID, keys({Key::proxy, Key::proxyLongEdge, Key::proxyIsHDR}), stop);
    if (!fetched) {
        // A whole zone may be absent here, as proxies live in a zone apart from the photo's own;
        // that means no proxy, not a failure.
        if (isNotThere(fetched.error())) return remoteFailure(ErrorKind::noProxy, photoID);
        return remoteFailure(fetched.error());
    }
    if (!*fetched || !**fetched) return remoteFailure(ErrorKind::noProxy, photoID);
    auto read = BTAssetProxyRecord::read(***fetched);
    if (!read) return remoteFailure(ErrorKind::noProxy, photoID);
    auto file = assetFile(***fetched, Key::proxy, stop);
    if (!file) return remoteFailure(file.error());
    if (!*file) return remoteFailure(ErrorKind::noProxy, photoID);
    if (auto installed = files::installDownloadedFile(**file, destination); !installed)
        return remoteFailure(installed.error());
    (void)platform::FileSystem::writeAtomically(
        sidecar, BTProxyMeta{read->longEdge, read->isHDR}.encode(), 0600);
    // The sidecar is written after the proxy is installed, and a failed write is ignored: this
    // call still has its answer, and the next finds no usable sidecar and fetches again.
    return Proxy{destination, read->longEdge, read->isHDR};
}

BTRemoteResult<std::optional<std::string>> BTLibraryBrowser::xmpPacket(
    const platform::UUID& photoID, Stop stop) {
    auto photo = knownPhoto(photoID);
    if (!photo) return std::unexpected(photo.error());
    using Key = BTSchema::AssetField;
    const cloud::RecordID assetID{BTAssetID::assetRecordName(photo->id), {photo->zoneName}};
    auto fetched = fetchOne(database_, assetID, keys({Key::xmpContent, Key::xmpAsset}), stop);
    if (!fetched) return remoteFailure(fetched.error());
    // No packet is a success with an empty optional, not an error. The same answer is given for a
    // missing asset and for a file that cannot be read as UTF-8.
    if (!*fetched) return std::optional<std::string>();
    if (!**fetched) return remoteFailure((*fetched)->error());
    const auto& record = ***fetched;
    // Text held in the record wins over the asset; an empty string counts as absent and leads on
    // to the asset.
    if (const auto* inline_ = record.get<std::string>(Key::xmpContent);
        inline_ && !inline_->empty())
        return std::optional<std::string>(*inline_);
    auto file = assetFile(record, Key::xmpAsset, stop);
    if (!file) return remoteFailure(file.error());
    if (!*file) return std::optional<std::string>();
    auto text = platform::FileSystem::readUTF8(**file);
    if (!text) return std::optional<std::string>();
    return std::optional<std::string>(std::move(*text));
}

// --- originals ---

namespace {

// The private database holds the user's own zones alone: a folder the user
// shares lives in a share zone of the user's own, whose computer sends the
// original unasked to a request of the same account in the library zone
// (and waits for the user's approval of one in the share zone, as it does
// for a participant's).
std::string requestZoneName(const BTLibraryBrowser::Photo& photo) {
    return BTSchema::isSharedFolderZoneName(photo.zoneName) ? std::string(BTSchema::libraryZoneName)
                                                            : photo.zoneName;
}

}  // namespace

// Must name the record that requestOriginal saves, because polling and deletion find the request
// by this ID alone. The device ID is part of the name, which keeps requests from different devices
// apart.
cloud::RecordID BTLibraryBrowser::originalRequestRecordID(const Photo& photo) const {
    return {BTAssetID::originalRequestRecordName(photo.id, requesterDeviceID_),
            {requestZoneName(photo)}};
}

BTRemoteResult<void> BTLibraryBrowser::requestOriginal(const platform::UUID& photoID, Stop stop) {
    auto photo = knownPhoto(photoID);
    if (!photo) return std::unexpected(photo.error());
    const BTOriginalRequestRecord request{photo->id,
                                          requesterDeviceID_,
                                          requesterName_,
                                          photo->fileName,
                                          container_->clock().now(),
                                          BTOriginalRequestState::pending,
                                          std::nullopt,
                                          1};
    cloud::ModifyRecordsRequest save;
    save.recordsToSave = {request.newRecord({requestZoneName(*photo)})};
    // This policy saves without comparing against the server's version, so a request already
    // stored under the same ID is replaced by this pending one.
    save.savePolicy = cloud::SavePolicy::allKeys;
    save.atomic = true;
    auto saved = database_.modifyRecords(save, stop);
    if (!saved) return remoteFailure(saved.error());
    return {};
}

BTRemoteResult<std::optional<BTOriginalRequestRecord>> BTLibraryBrowser::fetchOriginalRequest(
    const Photo& photo, Stop stop) {
    using Key = BTSchema::OriginalRequestField;
    auto fetched = fetchOne(database_, originalRequestRecordID(photo),
                            keys({Key::state, Key::fileName}), stop);
    if (!fetched) {
        if (isNotThere(fetched.error())) return std::optional<BTOriginalRequestRecord>();
        return remoteFailure(fetched.error());
    }
    // An error on the record itself is taken as no request, so originalStatus reports notRequested
    // and waitForOriginal ends with that error.
    if (!*fetched || !**fetched) return std::optional<BTOriginalRequestRecord>();
    return BTOriginalRequestRecord::read(***fetched, container_->clock().now());
}

BTRemoteResult<BTOriginalStatus> BTLibraryBrowser::originalStatus(const platform::UUID& photoID,
                                                                  Stop stop) {
    auto photo = knownPhoto(photoID);
    if (!photo) return std::unexpected(photo.error());
    // The file on disk decides first: once it is there, no request is looked up and the cloud is
    // not asked.
    if (platform::FileSystem::exists(originalURL(*photo))) return BTOriginalStatus::ready();
    auto request = fetchOriginalRequest(*photo, stop);
    if (!request) return std::unexpected(request.error());
    if (!*request) return BTOriginalStatus::notRequested();
    if ((*request)->state == BTOriginalRequestState::denied) return BTOriginalStatus::denied();
    // Includes fulfilled: the payload has been announced but the file is not here yet, so it
    // remains a wait until waitForOriginal downloads it.
    return BTOriginalStatus::waiting((*request)->state);
}

BTRemoteResult<void> BTLibraryBrowser::downloadOriginal(const Photo& photo,
                                                        const fs::path& destination, Stop stop) {
    // Derived from the request's zone, not the photo's: for a photo in a shared folder zone this
    // is the proxies zone of the library zone.
    const cloud::RecordID payloadID{BTAssetID::originalPayloadRecordName(photo.id),
                                    {BTSchema::proxiesZoneName(requestZoneName(photo))}};
    auto fetched = fetchOne(database_, payloadID, std::nullopt, stop);
    if (!fetched) {
        if (isNotThere(fetched.error())) return remoteFailure(ErrorKind::payloadMissing, photo.id);
        return remoteFailure(fetched.error());
    }
    if (!*fetched || !**fetched) return remoteFailure(ErrorKind::payloadMissing, photo.id);
    // Read only to check that the record is a valid payload; the value is dropped and the file is
    // taken from the asset field below.
    if (!BTOriginalPayloadRecord::read(***fetched, container_->clock().now()))
        return remoteFailure(ErrorKind::payloadMissing, photo.id);
    auto file = assetFile(***fetched, BTSchema::OriginalPayloadField::original, stop);
    if (!file) return remoteFailure(file.error());
    if (!*file) return remoteFailure(ErrorKind::payloadMissing, photo.id);
    // The destination's existence is what originalStatus and waitForOriginal take as done, so the
    // file must reach that path only through this step.
    if (auto installed = files::installDownloadedFile(**file, destination); !installed)
        return remoteFailure(installed.error());
    return {};
}

// The result is dropped, as a leftover request does not affect the original on disk. A later
// waitForOriginal that finds the file tries the removal again.
void BTLibraryBrowser::deleteOriginalRequest(const Photo& photo, Stop stop) {
    cloud::ModifyRecordsRequest removal;
    removal.recordIDsToDelete = {originalRequestRecordID(photo)};
    removal.savePolicy = cloud::SavePolicy::allKeys;
    removal.atomic = true;
    (void)database_.modifyRecords(removal, stop);
}

BTRemoteResult<fs::path> BTLibraryBrowser::waitForOriginal(const platform::UUID& photoID,
                                                           double pollInterval, double timeout,
                                                           Stop stop) {
    auto photo = knownPhoto(photoID);
    if (!photo) return std::unexpected(photo.error());
    // NaN is handled apart because std::clamp would return it unchanged, its comparisons all being
    // false. Any other value is brought into the range, so 0 or a negative interval becomes the
    // minimum.
    const double poll = std::isnan(pollInterval)
                            ? minimumPollInterval
                            : std::clamp(pollInterval, minimumPollInterval, maximumPollInterval);
    platform::Clock& clock = container_->clock();
    // An endless time-out waits until the owner decides or the wait is stopped.
    const double deadline = clock.uptime() + timeout;
    const auto destination = originalURL(*photo);
    const auto cancelled = [] {
        return remoteFailure(cloud::CloudError::make(Code::operationCancelled));
    };

    std::mutex sleepMutex;
    std::condition_variable sleeping;
    // Taking the mutex before notifying keeps a stop from falling between the sleeper's test and
    // its sleep, where the wake-up would be lost. The callback runs at once on this thread if a
    // stop was already requested, so the mutex must not be held here. It is declared after the
    // mutex and condition variable so that it is destroyed before them.
    std::stop_callback wake(stop, [&] {
        std::lock_guard guard(sleepMutex);
        sleeping.notify_all();
    });
    for (;;) {
        if (stop.stop_requested()) return cancelled();
        // Finds a file installed by an earlier or concurrent call, whose request may still be
        // stored, before spending a fetch on the request.
        if (platform::FileSystem::exists(destination)) {
            deleteOriginalRequest(*photo, stop);
            return destination;
        }
        auto request = fetchOriginalRequest(*photo, stop);
        if (!request) return std::unexpected(request.error());
        if (!*request) return remoteFailure(ErrorKind::notRequested, photoID);
        switch ((*request)->state) {
            case BTOriginalRequestState::fulfilled: {
                if (auto downloaded = downloadOriginal(*photo, destination, stop); !downloaded)
                    return std::unexpected(downloaded.error());
                // Removed only once the file is installed. If the download fails, the fulfilled
                // request stays and a later call can try again.
                deleteOriginalRequest(*photo, stop);
                return destination;
            }
            case BTOriginalRequestState::denied:
                return remoteFailure(ErrorKind::denied, photoID);
            case BTOriginalRequestState::pending:
            case BTOriginalRequestState::approved:
                break;
        }
        // Tested after the state, so a timeout of 0 still gets one full look. The negated form
        // also ends the wait for a NaN timeout. The sleep is not cut to the deadline: with a poll
        // of 5 and a timeout of 12, the look at 10 sleeps again and the one at about 15 times out.
        if (!(clock.uptime() < deadline)) return remoteFailure(ErrorKind::timedOut, photoID);
        // Locked only for the sleep and released at the end of each pass, so a stop arriving
        // during a cloud request does not block in the callback.
        std::unique_lock lock(sleepMutex);
        // True means that the stop was seen; false means that the interval ran out and the next
        // look is due.
        if (clock.waitUntil(lock, sleeping, clock.uptime() + poll,
                            [&] { return stop.stop_requested(); }))
            return cancelled();
    }
}

void BTLibraryBrowser::withdrawOriginalRequest(const platform::UUID& photoID, Stop stop) {
    // The method needs this-> because the local variable of the same name hides it. An unknown
    // photo is passed over silently, as there is no ID to delete by.
    auto photo = this->photo(photoID);
    if (photo) deleteOriginalRequest(*photo, stop);
}

}  // namespace librarykit
