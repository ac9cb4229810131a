// The PostgreSQL store: schema "ck" in one database, reached through libpq
// with parameters only (no SQL text is built from values), blobs kept as
// 1 MiB chunks. Connections are pooled, one per transaction at a time, and
// every store of one connection string in the process shares the pool; a
// write transaction holds the zones it reads until it ends. Thread-safe.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/cloud/server/SqlTransaction.hpp"
#include "platform/cloud/server/Store.hpp"

namespace platform::cloud::server {

class PgStore final : public Store, public std::enable_shared_from_this<PgStore> {
public:
    // Connects with a libpq connection string (its password from a pass
    // file) and runs the migrations the database lacks; 15 for a newer schema.
    static Result<std::shared_ptr<PgStore>> open(std::string conninfo);
    ~PgStore() override;

    Result<std::unique_ptr<Transaction>> begin(bool write) override;
    Result<AssetContent> importBlobFile(Environment environment, std::int64_t ownerID,
                                        const std::filesystem::path& source,
                                        std::int64_t uploaderID, double now) override;
    Result<void> readBlob(Environment environment, std::int64_t ownerID, const std::string& sha256,
                          const BlobSink& sink, BlobRange range) override;
    // Takes back under the owner's blob lock alone, through a function that
    // lets a participant take back what they sent for a zone's owner.
    Result<void> takeBackBlob(Environment environment, std::int64_t ownerID,
                              const std::string& sha256, std::int64_t uploaderID,
                              double at) override;
    // Each owner's collection holds the owner's blob lock alone
    // (pgBlobLock), so no save holds a blob it removes.
    Result<std::int64_t> collectBlobs(double before) override;
    // Notices on the signed-in user's channel, heard on a connection of its
    // own that LISTENs on a thread of its own; none for a role without a user.
    // One that the server ends, or does not give yet, is replaced: at once,
    // then after `listenRetry`, twice as long after each failure up to
    // `listenRetryMost` (the process clock); its subscribers then hear one
    // notice for what they may have missed.
    Result<std::shared_ptr<ChangeHints>> changeHints() override;
    static constexpr auto listenRetry = std::chrono::seconds(1);
    static constexpr auto listenRetryMost = std::chrono::seconds(32);

    void giveBack(std::unique_ptr<SqlConnection> connection);

    // The sessions one program keeps with the server, whatever its stores
    // (those of one connection string share them): those its calls take and
    // the one that hears notices, never more. A call waits while all are
    // busy, on the process clock, and fails with serviceUnavailable when none
    // came back within `sessionWait`. A caller holds one session at a time.
    static constexpr auto sessionWait = std::chrono::minutes(2);
    static constexpr int callSessions = 4;
    static constexpr int sessionsPerProgram = callSessions + 1;

    // Administrators only: a login role for the user, a member of ck_user and
    // nothing else, with a random password the caller keeps (never logged),
    // and the limits of limitRoles.
    struct LoginRole {
        std::string role, password;
    };
    Result<LoginRole> createLoginRole(const std::string& recordName);
    // Administrators only: a login role for the gallery service ("ck_web_"
    // and random digits), a member of ck_anonymous alone: it reads public
    // records and their blobs, nothing else; with the limits of limitRoles.
    Result<LoginRole> createPublicReaderRole();

    // How many sessions each role may hold. Of the sessions the server gives
    // roles that are not superusers (max_connections less
    // superuser_reserved_connections), a tenth (at least 4) stays for the
    // administrator and an eighth (4 to 32) for the gallery's reader; the
    // users' roles share the rest, at most 64 and at least three programs'
    // sessions (sessionsPerProgram) each, room for three computers. `fits` is
    // false when that takes more than the server has.
    struct SessionLimits {
        int perUser = 0, perReader = 0;
        bool fits = true;
    };
    static SessionLimits sessionLimits(int maxConnections, int superuserReserved, int users);
    // How many users' roles such a server holds at those limits.
    static int mostUsers(int maxConnections, int superuserReserved);
    // Administrators only: every user's role of this database and every
    // gallery reader's role of the server gets its number of sessions
    // (sessionLimits) and its defaults back: 60 s for a statement and for an
    // idle transaction, 10 min for an idle session; what a role set for
    // itself is gone.
    struct RoleLimits {
        SessionLimits limits;
        int users = 0, sessions = 0;
    };
    Result<RoleLimits> limitRoles();
    // Administrators only: takes the server's sessions out of users' sight
    // in this database (pg_stat_activity names every session's role), which
    // only a superuser can do. What is still shown: whether users' roles see
    // them here, and the other databases they may connect to, where they do.
    struct SessionsShown {
        bool here = false;
        std::vector<std::string> otherDatabases;
    };
    Result<SessionsShown> hideSessions();

private:
    explicit PgStore(std::string conninfo) : conninfo_(std::move(conninfo)) {}
    Result<std::unique_ptr<SqlConnection>> take();
    // A new login role named `prefix` + 16 hex digits in `group`, on `pg`.
    Result<LoginRole> createRole(SqlConnection& connection, std::string_view prefix,
                                 std::string_view group);
    // limitRoles on `connection`, inside the caller's transaction.
    static Result<RoleLimits> applyRoleLimits(SqlConnection& connection);

    struct Sessions;
    // The sessions of `conninfo` in this process, shared by its stores.
    static std::shared_ptr<Sessions> sessionsFor(const std::string& conninfo);

    std::string conninfo_;
    std::shared_ptr<Sessions> sessions_;
};

}  // namespace platform::cloud::server
