// The embedded store: one SQLite file per container folder (container.sqlite,
// 0600, WAL, synchronous FULL, foreign keys, a 5 s busy wait) and its blobs
// as files under assets/<env>/<owner>/<ab>/<sha256>. Any number of processes
// may open one folder; connections are pooled, one per transaction at a time.
// Thread-safe.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/cloud/server/SqlTransaction.hpp"
#include "platform/cloud/server/Store.hpp"

namespace platform::cloud::server {

class SqliteStore final : public Store, public std::enable_shared_from_this<SqliteStore> {
public:
    // Opens the folder's store, making folder (0700) and file when absent and
    // running the migrations the file lacks, and removes the incoming files
    // of asset imports a crash cut short and the blobs no live record holds
    // that were stored over an hour ago; 15 for a file of a newer schema.
    static Result<std::shared_ptr<SqliteStore>> open(const std::filesystem::path& folder);
    // Opens a container that `cloudctl init` made, as open does, but makes
    // nothing and changes no mode where there is none (requireContainer).
    static Result<std::shared_ptr<SqliteStore>> openExisting(const std::filesystem::path& folder);
    // 5, "There is no cloud container at FOLDER", unless the folder holds a
    // container file, and "FILE is not a cloud container" for a file that is
    // not an SQLite database with the container's tables (read, never written).
    static Result<void> requireContainer(const std::filesystem::path& folder);
    // Opens an existing container for reading only (SQLite's mode=ro): writes
    // fail with 10; 5 for a missing container (requireContainer) or one of an
    // older schema, 15 for a newer one.
    static Result<std::shared_ptr<SqliteStore>> openReadOnly(const std::filesystem::path& folder);
    ~SqliteStore() override;

    Result<std::unique_ptr<Transaction>> begin(bool write) override;
    Result<AssetContent> importBlobFile(Environment environment, std::int64_t ownerID,
                                        const std::filesystem::path& source,
                                        std::int64_t uploaderID, double now) override;
    Result<void> readBlob(Environment environment, std::int64_t ownerID, const std::string& sha256,
                          const BlobSink& sink, BlobRange range) override;
    // Takes back with the owner folder locked alone, as a collection would.
    Result<void> takeBackBlob(Environment environment, std::int64_t ownerID,
                              const std::string& sha256, std::int64_t uploaderID,
                              double at) override;
    // Each owner folder's collection runs with the folder locked alone, so no
    // import puts a file there meanwhile (a busy folder waits for the next);
    // a blob file there without a row goes too.
    Result<std::int64_t> collectBlobs(double before) override;
    // The file's data_version, read on a connection of its own.
    Result<std::shared_ptr<ChangeHints>> changeHints() override;

    const std::filesystem::path& folder() const { return folder_; }

    // Connections go back to the pool when their transaction ends.
    void giveBack(std::unique_ptr<SqlConnection> connection);

private:
    // Removes the incoming files of imports a crash cut short.
    void sweepIncomingBlobs();
    std::filesystem::path blobFile(Environment environment, std::int64_t ownerID,
                                   const std::string& sha256) const;
    explicit SqliteStore(std::filesystem::path folder) : folder_(std::move(folder)) {}
    // The file's migrations and the sweep, in a folder that exists.
    static Result<std::shared_ptr<SqliteStore>> openFile(const std::filesystem::path& folder);
    Result<std::unique_ptr<SqlConnection>> take();

    std::filesystem::path folder_;
    bool readOnly_ = false;
    std::mutex mutex_;
    std::vector<std::unique_ptr<SqlConnection>> pool_;
};

}  // namespace platform::cloud::server
