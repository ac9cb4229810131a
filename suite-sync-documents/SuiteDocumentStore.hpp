// The SQLite store of one application's document sync: a `documents` table
// (one row per document: in the documents folder, referenced in place, or in
// the cloud only) and a `meta` table of named values, which also keeps the
// sync engine's state and, through the state-store operations, the server's
// system fields and change tag of each document's two records. Every
// operation runs its statement on the store's serial queue and waits for it;
// a call made on that queue runs directly. Values reach SQL only as bound
// parameters. Dates are stored as seconds since 1970.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/Date.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/FileSystem.hpp"
#include "platform/SQLiteDatabase.hpp"
#include "platform/UUID.hpp"
#include "platform/cloud/values/Record.hpp"
#include "suite-sync-core/SyncStateStore.hpp"

namespace suitesyncdocuments {

class SuiteDocumentStore final : public suitesynccore::SyncStateStore {
public:
    using Data = platform::Data;

    enum class BytesState : std::int64_t { local = 0, cloudOnly = 1 };
    // None for any raw value but 0 and 1.
    static std::optional<BytesState> bytesState(std::int64_t rawValue);

    // Bits of `pendingMask`.
    struct Pending {
        static constexpr std::int64_t metadata = 1;
        static constexpr std::int64_t bytes = 2;
        static constexpr std::int64_t thumbnail = 4;
        static constexpr std::int64_t rename = 8;
        static constexpr std::int64_t all = metadata | bytes | thumbnail;
    };

    // The 26 columns of `documents`, in table order.
    struct DocumentRow {
        platform::UUID docID;
        std::string relativePath;
        std::optional<Data> bookmark;
        std::string name;
        std::string contentType;
        std::string contentHash;
        std::string syncedHash;
        std::string remoteHash;
        std::optional<std::string> changeTag;
        std::optional<Data> systemFields;
        std::optional<Data> bytesSystemFields;
        std::int64_t pendingMask = 0;
        BytesState bytesState = BytesState::local;
        platform::Date modifiedAt;
        std::int64_t byteSize = 0;
        std::string fingerprint;
        std::optional<platform::Date> fileModifiedAt;
        bool enrolled = true;
        std::optional<platform::Date> remoteModifiedAt;
        std::string remoteDeviceID;
        std::string remoteDeviceName;
        std::optional<std::string> referencedPath;
        std::optional<std::string> companionOf;
        std::string originDeviceID;
        std::string remotePlatform;
        std::optional<std::string> cloudPath;

        bool isReferenced() const { return referencedPath.has_value(); }
        // Nothing known of a copy on the server: no synced or remote hash,
        // cloud path, change tag or system fields.
        void forgetServerCopy();
        // Out of the sync with its file as it is: not enrolled, local,
        // nothing pending, nothing known of the server's copy.
        void leaveSync();
        bool operator==(const DocumentRow&) const = default;
    };

    struct StoreError {
        enum class Kind { open, sql };
        Kind kind = Kind::sql;
        std::string message;
        // "SuiteDocumentStore: open failed — <message>" / "SuiteDocumentStore: <message>".
        std::string description() const;
        bool operator==(const StoreError&) const = default;
    };
    template <class T>
    using Result = std::expected<T, StoreError>;
    // A folder that cannot be made fails with the file system's error.
    using CreationError = std::variant<platform::FileError, StoreError>;
    static std::string description(const CreationError& error);

    // Opens or creates the file (its folder too) and brings its schema up to date.
    static std::expected<std::unique_ptr<SuiteDocumentStore>, CreationError> open(
        const std::filesystem::path& file, std::string queueLabel);
    ~SuiteDocumentStore();
    SuiteDocumentStore(const SuiteDocumentStore&) = delete;
    SuiteDocumentStore& operator=(const SuiteDocumentStore&) = delete;

    // The ALTER statements that bring a `documents` table with these columns
    // up to date, in order; none when it has them all.
    static std::vector<std::string> migrationStatements(const std::vector<std::string>& columns);

    // --- meta values
    // A row whose value is NULL or empty gives empty data; no row gives none.
    Result<std::optional<Data>> meta(std::string_view key);
    // None deletes the key.
    Result<void> setMeta(const std::optional<Data>& value, std::string_view key);
    // None for an absent key, bytes that are not UTF-8 or a failed read.
    std::optional<std::string> metaString(std::string_view key);
    // Failures are dropped; none deletes the key, "" stores an empty value.
    void setMetaString(const std::optional<std::string>& value, std::string_view key);

    // --- document rows
    Result<void> upsert(const DocumentRow& row);
    Result<std::optional<DocumentRow>> row(const platform::UUID& docID);
    // Inside the documents folder only (not referenced), a local row first.
    Result<std::optional<DocumentRow>> row(std::string_view relativePath);
    Result<std::optional<DocumentRow>> rowReferencedAt(std::string_view referencedPath);
    Result<std::vector<DocumentRow>> rows(std::string_view fingerprint);
    // By name, case-insensitively (ASCII letters folded).
    Result<std::vector<DocumentRow>> allRows();
    // The order of allRows() for two names.
    static bool isBeforeByName(std::string_view a, std::string_view b);
    // What a folder scan compares with each file, for every row; the whole
    // row is read only for the few that need work.
    struct ScanFacts {
        platform::UUID docID;
        std::string relativePath;
        BytesState bytesState = BytesState::local;
        bool referenced = false;
        std::int64_t byteSize = 0;
        std::optional<platform::Date> fileModifiedAt;
    };
    Result<std::vector<ScanFacts>> scanFacts();
    // Rows of files outside the documents folder.
    Result<std::vector<DocumentRow>> referencedRows();
    // Enrolled rows with a non-zero mask.
    Result<std::vector<DocumentRow>> pendingRows();
    Result<std::int64_t> enrolledCount();
    // Enrolled rows with nothing pending that are cloud-only or were synced,
    // by name as allRows() gives them: what the server is asked about after a start.
    Result<std::vector<platform::UUID>> syncedDocumentIDs();
    Result<void> markPending(std::int64_t bits, const platform::UUID& docID);
    Result<void> clearPending(std::int64_t bits, const platform::UUID& docID);
    Result<void> deleteRow(const platform::UUID& docID);
    // The change tag goes with the document record's fields only.
    Result<void> setSystemFields(const std::optional<Data>& fields, const platform::UUID& docID,
                                 bool isBytes, const std::optional<std::string>& changeTag);
    Result<void> setChangeTag(const std::optional<std::string>& changeTag,
                              const platform::UUID& docID);
    Result<std::optional<Data>> systemFields(const platform::UUID& docID, bool isBytes);

    // --- the sync engine's state store. Records are chosen by name: "doc-" +
    // UUID is a document's metadata record, "bytes-" + UUID its content
    // record; any other name is ignored. Database errors are dropped.
    std::optional<Data> loadState(const std::string& key) override;
    void saveState(const std::optional<Data>& state, const std::string& key) override;
    void storeChangeTag(const std::optional<std::string>& changeTag,
                        const platform::cloud::RecordID& recordID) override;
    std::optional<platform::cloud::Record> storedRecord(
        const platform::cloud::RecordID& recordID) override;
    void storeSystemFields(const platform::cloud::Record& record) override;
    void removeSystemFields(const platform::cloud::RecordID& recordID) override;
    std::vector<platform::cloud::RecordID> storedRecordIDs(
        const platform::cloud::RecordZoneID& zoneID) override;

private:
    explicit SuiteDocumentStore(std::string queueLabel);
    using Binder = std::function<void(platform::SQLiteStatement&)>;

    template <class F>
    auto onQueue(F&& body) -> decltype(body());
    Result<void> execute(std::string_view sql);
    Result<void> migrate();
    StoreError sqlError() const;
    static StoreError storeError(const platform::SQLiteDatabase::Error& error);
    Result<platform::SQLiteStatement*> prepare(std::string_view sql);
    Result<void> write(std::string_view sql, const Binder& bind);
    // The first result row through `extract`; none when there is none.
    template <class T>
    Result<std::optional<T>> readOne(
        std::string_view sql, const Binder& bind,
        const std::function<std::optional<T>(const platform::SQLiteStatement&)>& extract);
    Result<std::vector<DocumentRow>> readRows(std::string_view where, const Binder& bind);
    Result<std::optional<DocumentRow>> readRow(std::string_view where, const Binder& bind);
    Result<void> upsertOnQueue(const DocumentRow& row);

    platform::DispatchQueue queue_;
    platform::SQLiteDatabase db_;  // its statement cache on queue_
};

// A row the store read; none when it holds none or the read failed.
inline std::optional<SuiteDocumentStore::DocumentRow> rowOrNone(
    SuiteDocumentStore::Result<std::optional<SuiteDocumentStore::DocumentRow>> row) {
    if (!row) return std::nullopt;
    return std::move(*row);
}

}  // namespace suitesyncdocuments
