// The cloud work of sharing one's own folder: naming share zones and their
// proxies companions, creating, checking and deleting zones, the zone-wide
// share and its participants, and moving a folder's records between zones.
// Stateless: every call takes the database it works on and blocks on its
// cloud calls one after the other, so callers run it off the main thread.
// Cloud errors pass through unchanged unless a call turns them into a result
// (a missing zone or share is "nothing").
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/sharing/BTFolderShareValues.hpp"
#include "platform/cloud/Database.hpp"

namespace quillmarsh::BTFolderShareCore {

using platform::cloud::CloudError;
using platform::cloud::Database;
using platform::cloud::Record;
using platform::cloud::RecordID;
using platform::cloud::RecordZoneID;
template <class T>
using Result = platform::cloud::Result<T>;

inline constexpr std::string_view shareType = "com.int.qe7nw2.fennelcot.folder";
inline constexpr std::size_t chunkSize = 20;
inline constexpr std::size_t deletionBatchSize = 400;

// A cloud error, or the core's own.
struct Failure {
    std::optional<BTFolderShareCoreError> core;
    CloudError cloud;
    std::string description() const;
};

RecordZoneID zoneID(std::string_view name);
// Share zones, "zelkolib-" zones and "-proxies" zones are their own companion.
RecordZoneID proxiesZoneID(const RecordZoneID& zone);

Result<void> createZone(const RecordZoneID& zone, Database& database);
Result<void> deleteZone(const RecordZoneID& zone, Database& database);
// False when the cloud reports the zone missing (26 or 11); other errors pass.
Result<bool> zoneExists(const RecordZoneID& zone, Database& database);
// Deletes the zone when it can be fetched; whether it did.
Result<bool> deleteZoneIfPresent(const RecordZoneID& zone, Database& database);
// The zone's zone-wide share; none when the zone, its share reference or the
// share record is missing.
Result<std::optional<Record>> fetchZone(const RecordZoneID& zone, Database& database);

// Saves the zone-wide share (public permission none; the thumbnail only when
// given) and returns it as saved; shareWithoutURL when none or no link came back.
std::expected<Record, Failure> createShare(const RecordZoneID& zone, const std::string& title,
                                           const std::optional<platform::cloud::Bytes>& thumbnail,
                                           std::string_view type, Database& database);
Result<void> deleteShare(const Record& share, Database& database);
// The first non-owner participant whose identity is `personID` (a shown
// person's `BTSharePerson::id`) gets the permission (or is removed) and the
// share is saved; the participant's display name, none when nobody matched
// or the participant has no name.
Result<std::optional<std::string>> setPermission(platform::cloud::ParticipantPermission permission,
                                                 std::string_view personID, Record share,
                                                 Database& database);
Result<std::optional<std::string>> removeParticipant(std::string_view personID, Record share,
                                                     Database& database);

// The record pairs of one unit: the folder, then every photo, then (with
// proxies) every large preview in the proxies companions, then every edit
// history; both IDs of a pair carry the same name.
std::vector<std::pair<RecordID, RecordID>> recordIDPairs(const BTFolderShareUnit& unit,
                                                         const RecordZoneID& from,
                                                         const RecordZoneID& to,
                                                         bool includeProxies);
using Log = std::function<void(const std::string&)>;

// The staging folder of a move into `target` (in the user's cache folder).
std::filesystem::path stagingFolder(const RecordZoneID& target);
// A copy of the asset's file (downloaded first when it is on the server) as
// `folder`/`name`, made a new asset; none without an asset or a file, and none
// with a log line when the copy fails.
std::optional<platform::cloud::Asset> stageAsset(const std::optional<platform::cloud::Asset>& asset,
                                                 const std::filesystem::path& folder,
                                                 const std::string& name, const Log& log);
// A record of the same type and name in `target`'s zone with the source's
// fields, rewritten by the record model (the photo's folder reference points
// into its own zone); none for an unreadable record or another type. The
// folder's mosaic, the photo's preview and sidecar file and the large preview
// travel as staged copies in `staging`; the photo's other assets as fetched.
std::optional<Record> copyRecord(const Record& source, const RecordID& target,
                                 const std::filesystem::path& staging, bool clearsProxyFlag,
                                 const Log& log = {});
// Saves all keys, not atomically; a copy refused as changed on the server is
// merged into the server's record and saved once more. The IDs saved.
Result<std::set<RecordID>> saveCopies(const std::vector<Record>& copies, Database& database,
                                      const Log& log);

struct MigrationCallbacks {
    Log log;
    std::function<void(int processed, int total)> progress;
    // After every source record of the unit was deleted, when every copy of
    // the unit was saved.
    std::function<void(const BTFolderShareUnit&)> unitDone;
};
// Moves the units' records from one zone to the other: 20 pairs fetched,
// copied and saved at a time, sources deleted 400 at a time after the unit's
// last chunk. A whole-call error ends the move (units finished stay moved).
Result<BTFolderShareMigrationReport> migrate(const std::vector<BTFolderShareUnit>& units,
                                             const RecordZoneID& from, const RecordZoneID& to,
                                             Database& database, bool includeProxies,
                                             bool clearsProxyFlag,
                                             const MigrationCallbacks& callbacks = {});
// The same for one folder and its photos, proxies included, the proxy flag
// kept and no unit-done callback.
Result<BTFolderShareMigrationReport> migrate(
    const platform::UUID& folderID, const std::vector<platform::UUID>& assetIDs,
    const RecordZoneID& from, const RecordZoneID& to, Database& database, Log log = {},
    std::function<void(int processed, int total)> progress = {});

}  // namespace quillmarsh::BTFolderShareCore
