// The upload-state store of library sync: one SQLite file (write-ahead log)
// with the synced folders and photos, each photo's upload state per cloud
// environment, server system fields and small meta values. Every operation
// runs its statements on the instance's serial queue and waits for them; a
// call made on that queue runs directly. Values reach SQL only as bound
// parameters.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/Date.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/SQLiteDatabase.hpp"
#include "platform/UUID.hpp"

namespace librarykit {

class BTSyncStoreLite {
public:
    static constexpr int formatVersion = 3;

    enum class Environment { production, development };
    static constexpr std::array<Environment, 2> allEnvironments{Environment::production,
                                                                Environment::development};
    static std::string_view rawValue(Environment environment);
    static std::optional<Environment> environment(std::string_view rawValue);

    struct StoreError {
        enum class Kind { open, sql };
        Kind kind = Kind::sql;
        std::string message;

        std::string description() const;
        bool operator==(const StoreError&) const = default;
    };
    template <class T>
    using Result = std::expected<T, StoreError>;

    // Bits of `pendingMask`: work still to be sent for a photo.
    struct Pending {
        static constexpr int record = 1;
        static constexpr int thumbnails = 2;
        static constexpr int proxy = 4;
        static constexpr int sidecar = 8;
        static constexpr int searchFields = 16;
        static constexpr int mask = 32;
    };
    // Bits of `thumbTiersUploaded`: preview tiers uploaded (long edge).
    struct ThumbTier {
        static constexpr int tier256 = 1;
        static constexpr int tier512 = 2;
        static constexpr int tier1024 = 4;
        static constexpr int tier2048 = 8;
        static constexpr int all = 15;
    };

    struct FolderRow {
        platform::UUID folderID;
        std::string macPath;
        std::string displayPath;
        std::string rootName;
        std::string zoneName;  // a stored '' reads as the library zone
        bool operator==(const FolderRow&) const = default;
    };

    // A photo row joined with the environment's upload state.
    struct AssetRow {
        platform::UUID assetID;
        platform::UUID folderID;
        std::string relativePath;
        std::string rootPath;
        std::int64_t byteSize = 0;
        platform::Date fileModifiedAt;
        std::string fingerprint;
        std::string xmpDigest;
        std::optional<platform::Date> xmpModifiedAt;
        std::string maskDigest;
        std::optional<platform::Date> maskModifiedAt;
        std::optional<platform::Date> thumbUploadedForMtime;
        std::optional<platform::Date> proxyUploadedForMtime;
        int thumbTiersUploaded = 0;
        int pendingMask = 0;
        std::optional<std::string> recordChangeTag;
        bool operator==(const AssetRow&) const = default;
    };

    struct RecordKey {
        std::string zoneName;
        std::string ownerName;
        std::string recordName;
        auto operator<=>(const RecordKey&) const = default;
    };

    struct UploadSummary {
        Environment environment = Environment::production;
        std::int64_t confirmed = 0;
        std::int64_t pending = 0;
        std::int64_t unverified = 0;
        std::int64_t total = 0;
        bool operator==(const UploadSummary&) const = default;
    };

    // The outcome of checking one photo's upload state against the server.
    struct Confirmed {
        std::optional<std::string> changeTag;
        bool serverHasProxy = true;
        int resend = 0;
    };
    struct Stale {
        std::optional<std::string> changeTag;
        int resend = 0;
    };
    struct Missing {
        int resend = 0;
    };
    using UploadVerdict = std::variant<Confirmed, Stale, Missing>;

    using Bytes = std::vector<std::uint8_t>;

    // Opens or creates the file and brings it to `formatVersion`.
    static Result<std::unique_ptr<BTSyncStoreLite>> open(const std::filesystem::path& file,
                                                         std::string queueLabel,
                                                         Environment environment);
    BTSyncStoreLite(const BTSyncStoreLite&) = delete;
    BTSyncStoreLite& operator=(const BTSyncStoreLite&) = delete;
    ~BTSyncStoreLite();

    Environment environment() const { return environment_; }
    // What the opening did.
    std::int64_t migratedAssetCount() const { return migratedAssetCount_; }
    bool didMigrateToPerEnvironment() const { return didMigrateToPerEnvironment_; }
    const std::map<Environment, std::int64_t>& requeuedProxyCounts() const {
        return requeuedProxyCounts_;
    }
    // The file's format version before the opening; above `formatVersion`
    // for a file written by a newer program, whose extra content is left alone.
    int foundFormatVersion() const { return foundFormatVersion_; }

    Result<void> beginTransaction();
    Result<void> commitTransaction();
    // Rolls back an open transaction; does nothing without one.
    void rollbackTransaction();
    // Runs `body` on the store's queue in a transaction of its own, or in the
    // caller's when one is open; the row operations it calls join it. A failed
    // body or commit rolls its own transaction back. One delta, one call.
    Result<void> inTransaction(const std::function<Result<void>()>& body);
    // Empties every table of both environments; keeps schema and version.
    Result<void> deleteAll();

    // Folders.
    Result<void> upsertFolder(const FolderRow& row);
    Result<std::optional<FolderRow>> folder(const platform::UUID& id);
    Result<std::optional<FolderRow>> folder(std::string_view macPath);
    Result<std::vector<FolderRow>> allFolders();
    Result<std::vector<FolderRow>> folders(std::string_view inZone);
    Result<std::vector<FolderRow>> folders(const FolderRow& under, bool includingSelf);
    Result<std::optional<FolderRow>> sharedAncestor(const FolderRow& of);
    Result<void> setZone(std::string_view zoneName, const platform::UUID& folderID);
    Result<void> deleteFolder(const platform::UUID& id);

    // Photos.
    Result<void> upsertAsset(const AssetRow& row);
    Result<std::optional<AssetRow>> asset(const platform::UUID& id);
    Result<std::optional<AssetRow>> asset(std::string_view rootPath, std::string_view relativePath);
    Result<std::vector<AssetRow>> assets(std::string_view fingerprint);
    Result<std::vector<AssetRow>> assets(const platform::UUID& inFolder);
    Result<std::vector<AssetRow>> pendingAssets(int limit);
    Result<void> addPending(int bits, const platform::UUID& assetID, bool allEnvironments);
    Result<void> clearPending(int bits, const platform::UUID& assetID);
    Result<void> setXMPDigest(std::string_view digest, std::optional<platform::Date> modifiedAt,
                              const platform::UUID& assetID);
    Result<void> setMaskDigest(std::string_view digest, std::optional<platform::Date> modifiedAt,
                               const platform::UUID& assetID);
    Result<void> setRecordChangeTag(const std::optional<std::string>& tag,
                                    const platform::UUID& assetID);
    Result<void> deleteAsset(const platform::UUID& id);

    // Meta values: global, or the environment's ("key@Production").
    Result<std::optional<Bytes>> metaData(std::string_view key);
    Result<void> setMetaData(const std::optional<Bytes>& value, std::string_view key);
    Result<std::optional<Bytes>> metaValue(std::string_view key);
    Result<void> setMetaValue(const std::optional<Bytes>& value, std::string_view key);

    // Archived system fields of server records, per environment.
    Result<std::optional<Bytes>> systemFields(const RecordKey& key);
    Result<void> saveServerSystemFields(
        const std::vector<std::pair<RecordKey, std::optional<Bytes>>>& fields, bool keepExisting);
    Result<void> deleteServerSystemFields(std::string_view zoneName, std::string_view ownerName);
    Result<std::set<RecordKey>> serverRecordKeys();

    // A zone of this environment is gone from the server. Of the photos of
    // the folders in `zoneName` (the library zone's also those without a zone
    // name): with `records` they become unverified; with `previews` those
    // whose preview went up owe it again (bit 4). One transaction.
    Result<void> forgetZoneUploads(std::string_view zoneName, bool records, bool previews);

    Result<UploadSummary> uploadSummary();
    // Photos whose state is not trusted: pending work first, then oldest file.
    Result<std::vector<AssetRow>> unverifiedAssets();
    // Records verdicts on rows still unverified, all in one transaction.
    Result<void> applyVerdicts(
        const std::vector<std::pair<platform::UUID, UploadVerdict>>& verdicts);

private:
    BTSyncStoreLite(std::string queueLabel, Environment environment);

    template <class F>
    auto onQueue(F&& body) -> decltype(body());
    Result<void> configure();
    Result<void> migrateToPerEnvironment();
    Result<void> migrateProxySize();
    Result<void> addColumnIfMissing(std::string_view table, std::string_view column,
                                    std::string_view definition);
    Result<int> userVersion();

    // A statement prepared for one call, finalised when it goes.
    class Prepared {
    public:
        explicit Prepared(platform::SQLiteStatement statement) : statement_(std::move(statement)) {}
        platform::SQLiteStatement& operator*() { return statement_; }
        platform::SQLiteStatement* operator->() { return &statement_; }

    private:
        platform::SQLiteStatement statement_;
    };

    Result<void> execute(std::string_view sql);
    Result<Prepared> prepare(std::string_view sql);
    using Binder = std::function<void(platform::SQLiteStatement&)>;
    Result<void> write(std::string_view sql, const Binder& bind);
    Result<std::int64_t> count(std::string_view sql, const Binder& bind);
    Result<std::optional<Bytes>> readBytes(std::string_view sql, const Binder& bind);
    Result<void> runWithID(std::string_view sql, const std::string& id);
    // Runs `body` and sets the version in one transaction when the file is
    // older than `toVersion`; true when it ran.
    Result<bool> migrate(int toVersion, std::string_view setVersion,
                         const std::function<Result<void>()>& body);
    Result<void> setDigest(std::string_view sql, std::string_view digest,
                           std::optional<platform::Date> modifiedAt, const platform::UUID& assetID);
    Result<void> stepWrite(platform::SQLiteStatement& statement);
    StoreError sqlError() const;
    static StoreError storeError(const platform::SQLiteDatabase::Error& error);
    // `body` in a transaction of its own, or in the one already open.
    Result<void> inOpenTransaction(const std::function<Result<void>()>& body);

    Result<std::vector<FolderRow>> readFolders(std::string_view rest,
                                               std::optional<std::string_view> parameter);
    Result<std::vector<AssetRow>> readAssets(
        std::string_view rest, const std::function<void(platform::SQLiteStatement&)>& bind);
    Result<void> upsertAssetInTransaction(const AssetRow& row);
    std::string environmentKey(std::string_view key) const;
    Result<std::optional<Bytes>> readMeta(const std::string& key);
    Result<void> writeMeta(const std::optional<Bytes>& value, const std::string& key);

    Environment environment_;
    platform::DispatchQueue queue_;
    platform::SQLiteDatabase db_;  // its statement cache on queue_
    std::int64_t migratedAssetCount_ = 0;
    bool didMigrateToPerEnvironment_ = false;
    std::map<Environment, std::int64_t> requeuedProxyCounts_;
    int foundFormatVersion_ = 0;
};

}  // namespace librarykit
