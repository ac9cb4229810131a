#include "platform/cloud/server/PgStore.hpp"

#include <fmt/format.h>
#include <libpq-fe.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <thread>

#include "platform/Clock.hpp"
#include "platform/SHA256.hpp"
#include "platform/UUID.hpp"
#include "platform/cloud/server/Migrations.hpp"
#include "platform/cloud/server/Random.hpp"

namespace platform::cloud::server {

namespace {

constexpr std::size_t chunkBytes = 1u << 20;

// What each session of the store runs with, whatever its role's defaults
// say: the limits for a statement and a lock; none for an idle transaction
// (a save holds its own while it uploads the records' files) nor for an idle
// session (the pool keeps a few, the listener waits); warnings and errors
// alone from the server.
constexpr const char* sessionOptions =
    " connect_timeout=10 options='-c statement_timeout=60s -c lock_timeout=5s"
    " -c idle_in_transaction_session_timeout=0 -c idle_session_timeout=0"
    " -c client_min_messages=warning'";

// The failure of a connection: the database missing, the sign-in refused,
// or the server not reached. The message names host and role, never the password.
CloudError connectionError(PGconn* conn) {
    const std::string message = PQerrorMessage(conn);
    const char* database = PQdb(conn);
    if (database && message.find(std::string("database \"") + database + "\" does not exist") !=
                        std::string::npos) {
        CloudError error = CloudError::make(
            CloudErrorCode::badContainer,
            std::string("The cloud database \"") + database + "\" does not exist on the server");
        error.userInfo.emplace_back("database", database);
        return error;
    }
    const bool refused = message.find("password") != std::string::npos ||
                         message.find("authentication") != std::string::npos;
    return CloudError::make(
        refused ? CloudErrorCode::notAuthenticated : CloudErrorCode::networkUnavailable,
        "Cannot connect to the cloud database");
}

std::string envText(Environment environment) {
    return environment == Environment::development ? "development" : "production";
}

CloudError pgError(PGconn* conn, const PGresult* result) {
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    std::string sqlstate = state ? state : "";
    if (sqlstate == "53100") {
        const char* message = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
        CloudError error = diskFullError(message ? message : "disk full");
        error.userInfo.emplace_back("sqlstate", sqlstate);
        return error;
    }
    CloudErrorCode code = CloudErrorCode::internalError;
    if (sqlstate.starts_with("08") || (!result && PQstatus(conn) != CONNECTION_OK))
        code = CloudErrorCode::networkFailure;
    else if (sqlstate == "57P01" || sqlstate == "57P03" || sqlstate == "53300" ||
             sqlstate == "57014")
        code = CloudErrorCode::serviceUnavailable;
    else if (sqlstate == "28P01" || sqlstate == "28000")
        code = CloudErrorCode::notAuthenticated;
    else if (sqlstate == "42501")
        code = CloudErrorCode::permissionFailure;
    else if (sqlstate == "40P01" || sqlstate == "40001" || sqlstate == "55P03")
        code = CloudErrorCode::zoneBusy;
    else if (sqlstate == "QM025")  // bytes past the quota (blob_within_quota)
        code = CloudErrorCode::quotaExceeded;
    CloudError error = CloudError::make(code);
    if (!sqlstate.empty()) error.userInfo.emplace_back("sqlstate", sqlstate);
    return error;
}

struct ResultCloser {
    void operator()(PGresult* r) const { PQclear(r); }
};
using PgResult = std::unique_ptr<PGresult, ResultCloser>;

// "?" and "?N" placeholders as "$N".
std::string numbered(std::string_view sql) {
    std::string out;
    int next = 0;
    for (std::size_t i = 0; i < sql.size(); ++i) {
        if (sql[i] != '?') {
            out += sql[i];
            continue;
        }
        std::size_t j = i + 1;
        while (j < sql.size() && sql[j] >= '0' && sql[j] <= '9') ++j;
        if (j > i + 1) {
            out += '$';
            out.append(sql.substr(i + 1, j - i - 1));
            i = j - 1;
        } else {
            out += '$' + std::to_string(++next);
        }
    }
    return out;
}

class PgCursor final : public SqlCursor {
public:
    PgCursor(PGconn* conn, std::string_view sql) : conn_(conn), sql_(numbered(sql)) {}

    void bindText(std::string_view text) override { params_.emplace_back(std::string(text)); }
    void bindInteger(std::int64_t value) override { params_.emplace_back(std::to_string(value)); }
    void bindReal(double value) override { params_.emplace_back(fmt::format("{}", value)); }
    void bindNull() override { params_.emplace_back(std::nullopt); }

    Result<bool> step() override {
        if (!result_) {
            std::vector<const char*> values;
            for (const auto& p : params_) values.push_back(p ? p->c_str() : nullptr);
            result_.reset(PQexecParams(conn_, sql_.c_str(), static_cast<int>(values.size()),
                                       nullptr, values.data(), nullptr, nullptr, 0));
            auto status = result_ ? PQresultStatus(result_.get()) : PGRES_FATAL_ERROR;
            if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
                return std::unexpected(pgError(conn_, result_.get()));
            row_ = -1;
        }
        ++row_;
        return row_ < PQntuples(result_.get());
    }
    bool isNull(int column) const override { return PQgetisnull(result_.get(), row_, column) != 0; }
    std::string text(int column) const override {
        return std::string(PQgetvalue(result_.get(), row_, column),
                           static_cast<std::size_t>(PQgetlength(result_.get(), row_, column)));
    }
    std::int64_t integer(int column) const override {
        std::string t = text(column);
        std::int64_t value = 0;
        std::from_chars(t.data(), t.data() + t.size(), value);
        return value;
    }
    double real(int column) const override {
        std::string t = text(column);
        double value = 0;
        std::from_chars(t.data(), t.data() + t.size(), value);
        return value;
    }

private:
    PGconn* conn_;
    std::string sql_;
    std::vector<std::optional<std::string>> params_;
    PgResult result_;
    int row_ = -1;
};

class PgConnection final : public SqlConnection {
public:
    // `closed` runs once the session is closed (a pool counting its sessions).
    explicit PgConnection(PGconn* conn, std::function<void()> closed = {})
        : conn_(conn), closed_(std::move(closed)) {}
    ~PgConnection() override {
        PQfinish(conn_);
        if (closed_) closed_();
    }
    std::unique_ptr<SqlCursor> prepare(std::string_view sql) override {
        return std::make_unique<PgCursor>(conn_, sql);
    }
    Result<void> execute(std::string_view sql) override {
        PgResult result(PQexec(conn_, std::string(sql).c_str()));
        auto status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            return std::unexpected(pgError(conn_, result.get()));
        return {};
    }
    PGconn* handle() const { return conn_; }
    // The connection, no longer closed by this object.
    PGconn* release() { return std::exchange(conn_, nullptr); }

    // Runs `sql` with text parameters and, where `binary` says, binary ones.
    Result<PgResult> run(const std::string& sql, const std::vector<std::string>& params,
                         const std::vector<int>& binary = {}, bool binaryResult = false) {
        std::vector<const char*> values;
        std::vector<int> lengths, formats;
        for (std::size_t i = 0; i < params.size(); ++i) {
            values.push_back(params[i].data());
            lengths.push_back(static_cast<int>(params[i].size()));
            formats.push_back(i < binary.size() ? binary[i] : 0);
        }
        PgResult result(PQexecParams(conn_, sql.c_str(), static_cast<int>(params.size()), nullptr,
                                     values.data(), lengths.data(), formats.data(),
                                     binaryResult ? 1 : 0));
        auto status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            return std::unexpected(pgError(conn_, result.get()));
        return result;
    }

private:
    PGconn* conn_;
    std::function<void()> closed_;
};

// The subscribers of one listening connection; the handles they hold reach
// it weakly, so a handle may outlive the listener.
struct NoticeSubscribers {
    std::mutex mutex;
    std::map<std::uint64_t, std::pair<DatabaseScope, std::function<void()>>> entries;
    std::uint64_t next = 0;

    void deliver(DatabaseScope scope) {
        std::lock_guard lock(mutex);
        for (const auto& [id, entry] : entries)
            if (entry.first == scope) entry.second();
    }
};

// A connection that LISTENs on the signed-in user's channel; none for a
// role without a user.
Result<PGconn*> listeningConnection(const std::string& conninfo) {
    PGconn* conn = PQconnectdb(conninfo.c_str());
    if (!conn) return fail(CloudErrorCode::networkUnavailable);
    PgConnection connection(conn);
    if (PQstatus(conn) != CONNECTION_OK) return std::unexpected(connectionError(conn));
    // Row security shows the signed-in role its own row alone.
    auto row = connection.run("SELECT notify_key FROM ck.users WHERE pg_role = session_user", {});
    if (!row) return std::unexpected(row.error());
    if (PQntuples(row->get()) != 1 || PQgetisnull(row->get(), 0, 0)) return nullptr;
    const std::string key = PQgetvalue(row->get(), 0, 0);
    // The channel is an identifier, which LISTEN takes only as text: the key
    // must be hex digits alone, and is quoted besides.
    if (key.empty() || !std::ranges::all_of(key, [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c));
        }))
        return fail(CloudErrorCode::internalError, "The user's notice key is damaged");
    std::string channel = "ck_" + key;
    char* quoted = PQescapeIdentifier(conn, channel.c_str(), channel.size());
    if (!quoted) return fail(CloudErrorCode::internalError);
    std::string listen = std::string("LISTEN ") + quoted;
    PQfreemem(quoted);
    if (auto r = connection.execute(listen); !r) return std::unexpected(r.error());
    return connection.release();
}

// LISTENs on the user's channel; each notice's payload names the database
// ("private" or "shared"). A connection that breaks (a restart, an
// administrator's pg_terminate_backend), or none to start with, is replaced
// on the listener's thread: it connects at once, then after listenRetry,
// twice as long after each failure up to listenRetryMost, waiting on the
// process clock; once it listens again every subscriber hears one notice,
// for the writes it may have missed. Meanwhile engines go on by their polls.
class PgNotices final : public ChangeHints {
public:
    using Connect = std::function<Result<PGconn*>()>;
    // `conn` listens already, or is null.
    PgNotices(PGconn* conn, int wake, Connect connect)
        : conn_(conn), wake_(wake), connect_(std::move(connect)) {
        thread_ = std::thread([this] {
            run();
            listening_ = false;
        });
    }
    // False once the role has no user any more: the hints have ended.
    bool listening() const { return listening_; }
    ~PgNotices() override {
        {
            std::lock_guard lock(stopMutex_);
            stopping_ = true;
        }
        stopped_.notify_all();
        std::uint64_t one = 1;
        (void)::write(wake_, &one, sizeof one);
        thread_.join();
        ::close(wake_);
        if (conn_) PQfinish(conn_);
    }

    Subscription subscribe(DatabaseScope scope, std::function<void()> hint) override {
        std::uint64_t id;
        {
            std::lock_guard lock(subscribers_->mutex);
            id = subscribers_->next++;
            subscribers_->entries.emplace(id, std::pair(scope, std::move(hint)));
        }
        std::weak_ptr<NoticeSubscribers> weak = subscribers_;
        return std::shared_ptr<void>(nullptr, [weak, id](void*) {
            if (auto subscribers = weak.lock()) {
                std::lock_guard lock(subscribers->mutex);
                subscribers->entries.erase(id);
            }
        });
    }

private:
    void run() {
        if (conn_ && !listen()) return;
        for (;;) {
            if (conn_) PQfinish(std::exchange(conn_, nullptr));
            if (!reconnect()) return;
            for (auto scope : {DatabaseScope::privateDatabase, DatabaseScope::sharedDatabase})
                subscribers_->deliver(scope);
            if (!listen()) return;
        }
    }

    // Delivers notices until the connection breaks (true) or the listener
    // is dropped (false).
    bool listen() {
        pollfd fds[2] = {{PQsocket(conn_), POLLIN, 0}, {wake_, POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return true;
            }
            if (fds[1].revents) return false;
            if (!fds[0].revents) continue;
            if (PQconsumeInput(conn_) == 0) return true;
            while (PGnotify* notice = PQnotifies(conn_)) {
                std::string_view payload = notice->extra ? notice->extra : "";
                if (payload == "private")
                    subscribers_->deliver(DatabaseScope::privateDatabase);
                else if (payload == "shared")
                    subscribers_->deliver(DatabaseScope::sharedDatabase);
                PQfreemem(notice);
            }
            if (PQstatus(conn_) != CONNECTION_OK) return true;
        }
    }

    // A listening connection again; false when the listener is dropped
    // first or the role has no user any more.
    bool reconnect() {
        using Seconds = std::chrono::duration<double>;
        double delay = Seconds(PgStore::listenRetry).count();
        for (bool first = true;; first = false) {
            if (!first) {
                Clock& clock = Clock::shared();
                std::unique_lock lock(stopMutex_);
                if (clock.waitUntil(lock, stopped_, clock.uptime() + delay,
                                    [&] { return stopping_; }))
                    return false;
                delay = std::min(2 * delay, Seconds(PgStore::listenRetryMost).count());
            } else if (std::lock_guard lock(stopMutex_); stopping_) {
                return false;
            }
            auto made = connect_();
            if (made && !*made) return false;
            if (made) {
                conn_ = *made;
                return true;
            }
        }
    }

    PGconn* conn_;  // the listener's thread's alone while it runs
    int wake_;
    Connect connect_;
    std::shared_ptr<NoticeSubscribers> subscribers_ = std::make_shared<NoticeSubscribers>();
    std::mutex stopMutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::atomic<bool> listening_{true};
    std::thread thread_;
};

}  // namespace

// The sessions of one connection string in this process, whichever of its
// stores take them: at most callSessions open at once (idle and in use),
// and one listener that every store's hints share.
struct PgStore::Sessions {
    std::mutex mutex;
    std::condition_variable freed;
    std::vector<std::unique_ptr<SqlConnection>> idle;
    int open = 0;
    std::mutex listenerMutex;  // held while a listener connects; before `mutex`
    std::weak_ptr<PgNotices> listener;

    void closed() {
        {
            std::lock_guard lock(mutex);
            --open;
        }
        freed.notify_one();
    }
};

std::shared_ptr<PgStore::Sessions> PgStore::sessionsFor(const std::string& conninfo) {
    static std::mutex mutex;
    static std::map<std::string, std::weak_ptr<Sessions>> all;
    std::lock_guard lock(mutex);
    std::erase_if(all, [](const auto& entry) { return entry.second.expired(); });
    auto& weak = all[conninfo];
    if (auto sessions = weak.lock()) return sessions;
    auto sessions = std::make_shared<Sessions>();
    weak = sessions;
    return sessions;
}

PgStore::~PgStore() = default;

Result<std::shared_ptr<ChangeHints>> PgStore::changeHints() {
    std::lock_guard listening(sessions_->listenerMutex);
    if (auto kept = sessions_->listener.lock(); kept && kept->listening())
        return std::shared_ptr<ChangeHints>(std::move(kept));
    const std::string conninfo = conninfo_ + sessionOptions;
    auto conn = listeningConnection(conninfo);
    // A server not reached or refusing sessions for now: the listener's
    // thread tries again.
    const bool later =
        !conn && (conn.error().code == CloudErrorCode::networkUnavailable ||
                  conn.error().code == CloudErrorCode::networkFailure ||
                  conn.error().code == CloudErrorCode::serviceUnavailable);
    if (!conn && !later) return std::unexpected(conn.error());
    if (conn && !*conn) return std::shared_ptr<ChangeHints>();
    int wake = ::eventfd(0, EFD_CLOEXEC);
    if (wake < 0) {
        if (conn) PQfinish(*conn);
        return fail(CloudErrorCode::internalError, "Cannot make the listener's wake-up");
    }
    auto hints = std::make_shared<PgNotices>(conn.value_or(nullptr), wake,
                                             [conninfo] { return listeningConnection(conninfo); });
    sessions_->listener = hints;
    return std::shared_ptr<ChangeHints>(std::move(hints));
}

namespace {

// Whether a kept session is still open. An idle one is sent nothing, so
// anything to read is the server ending it (a restart, an administrator's
// pg_terminate_backend): its error and the end of the stream.
bool stillOpen(PGconn* conn) {
    if (PQstatus(conn) != CONNECTION_OK) return false;
    pollfd fd{PQsocket(conn), POLLIN, 0};
    int ready;
    do ready = ::poll(&fd, 1, 0);
    while (ready < 0 && errno == EINTR);
    return ready == 0;
}

}  // namespace

Result<std::unique_ptr<SqlConnection>> PgStore::take() {
    auto& sessions = *sessions_;
    Clock& clock = Clock::shared();
    const double deadline = clock.uptime() + std::chrono::duration<double>(sessionWait).count();
    std::unique_lock lock(sessions.mutex);
    for (;;) {
        while (!sessions.idle.empty()) {
            auto kept = std::move(sessions.idle.back());
            sessions.idle.pop_back();
            if (stillOpen(static_cast<PgConnection&>(*kept).handle())) return kept;
            lock.unlock();
            kept.reset();  // counted out as it closes
            lock.lock();
        }
        if (sessions.open < callSessions) break;
        // Every session is at work: a caller holds one at a time, so one comes back.
        if (!clock.waitUntil(lock, sessions.freed, deadline, [&] {
                return !sessions.idle.empty() || sessions.open < callSessions;
            }))
            return fail(CloudErrorCode::serviceUnavailable,
                        "Every session with the cloud database is busy");
    }
    ++sessions.open;
    lock.unlock();
    std::weak_ptr<Sessions> weak = sessions_;
    auto closed = [weak] {
        if (auto counted = weak.lock()) counted->closed();
    };
    std::string conninfo = conninfo_ + sessionOptions;
    PGconn* conn = PQconnectdb(conninfo.c_str());
    if (!conn) {
        closed();
        return fail(CloudErrorCode::networkUnavailable);
    }
    std::unique_ptr<PgConnection> connection = std::make_unique<PgConnection>(conn, closed);
    if (PQstatus(conn) != CONNECTION_OK) return std::unexpected(connectionError(conn));
    if (auto r = connection->execute("SET search_path = ck, pg_catalog"); !r)
        return std::unexpected(r.error());
    return std::unique_ptr<SqlConnection>(std::move(connection));
}

void PgStore::giveBack(std::unique_ptr<SqlConnection> connection) {
    auto* pg = static_cast<PgConnection*>(connection.get());
    if (PQstatus(pg->handle()) != CONNECTION_OK ||
        PQtransactionStatus(pg->handle()) != PQTRANS_IDLE)
        return;  // closed, and counted out
    {
        std::lock_guard lock(sessions_->mutex);
        sessions_->idle.push_back(std::move(connection));
    }
    sessions_->freed.notify_one();
}

Result<std::unique_ptr<Transaction>> PgStore::begin(bool write) {
    auto connection = take();
    if (!connection) return std::unexpected(connection.error());
    const char* start = write ? "BEGIN" : "BEGIN ISOLATION LEVEL REPEATABLE READ";
    auto r = (*connection)->execute(start);
    // A kept session the server ended as it was taken: nothing ran, so a new
    // one makes the call again.
    if (!r && PQstatus(static_cast<PgConnection&>(**connection).handle()) != CONNECTION_OK) {
        connection->reset();  // counted out first: the pool may have no other place
        connection = take();
        if (!connection) return std::unexpected(connection.error());
        r = (*connection)->execute(start);
    }
    if (!r) return std::unexpected(r.error());
    std::weak_ptr<PgStore> weak = weak_from_this();
    return makeSqlTransaction(std::move(*connection), true, write,
                              [weak](std::unique_ptr<SqlConnection> c) {
                                  if (auto store = weak.lock()) store->giveBack(std::move(c));
                              });
}

Result<std::shared_ptr<PgStore>> PgStore::open(std::string conninfo) {
    std::shared_ptr<PgStore> store(new PgStore(std::move(conninfo)));
    store->sessions_ = sessionsFor(store->conninfo_);
    auto connection = store->take();
    if (!connection) return std::unexpected(connection.error());
    auto& pg = static_cast<PgConnection&>(**connection);
    if (auto r = pg.execute("BEGIN"); !r) return std::unexpected(r.error());
    // One process migrates at a time.
    if (auto r = pg.execute("SELECT pg_advisory_xact_lock(7424501)"); !r)
        return std::unexpected(r.error());
    auto exists = pg.run("SELECT to_regclass('ck.meta') IS NOT NULL", {});
    if (!exists) return std::unexpected(exists.error());
    std::int64_t version = 0;
    if (std::string(PQgetvalue(exists->get(), 0, 0)) == "t") {
        auto row = pg.run("SELECT value FROM ck.meta WHERE key = 'schema_version'", {});
        if (!row) return std::unexpected(row.error());
        if (PQntuples(row->get()) == 1) version = std::atoll(PQgetvalue(row->get(), 0, 0));
    }
    const auto& migrations = postgresMigrations();
    if (version > static_cast<std::int64_t>(migrations.size())) {
        (void)pg.execute("ROLLBACK");
        return fail(CloudErrorCode::serverRejectedRequest);
    }
    for (std::size_t i = static_cast<std::size_t>(version); i < migrations.size(); ++i) {
        if (auto r = pg.execute(migrations[i].sql); !r) {
            (void)pg.execute("ROLLBACK");
            return std::unexpected(r.error());
        }
    }
    if (version < static_cast<std::int64_t>(migrations.size())) {
        auto set = pg.run(
            "INSERT INTO ck.meta (key, value) VALUES ('schema_version', $1) "
            "ON CONFLICT (key) DO UPDATE SET value = excluded.value",
            {std::to_string(migrations.size())});
        if (!set) return std::unexpected(set.error());
    }
    if (auto r = pg.execute("COMMIT"); !r) return std::unexpected(r.error());
    (void)pg.execute("SET search_path = ck, pg_catalog");
    store->giveBack(std::move(*connection));
    return store;
}

Result<PgStore::LoginRole> PgStore::createRole(SqlConnection& connection, std::string_view prefix,
                                               std::string_view group) {
    auto name = randomHex(8);
    if (!name) return std::unexpected(name.error());
    auto secret = randomBase64URL(32);
    if (!secret) return std::unexpected(secret.error());
    LoginRole role;
    role.role = std::string(prefix) + *name;
    role.password = std::move(*secret);
    auto& pg = static_cast<PgConnection&>(connection);
    // Only the SCRAM verifier reaches the server, never the password itself.
    char* verifier = PQencryptPasswordConn(pg.handle(), role.password.c_str(), role.role.c_str(),
                                           "scram-sha-256");
    if (!verifier) return fail(CloudErrorCode::internalError, "Cannot make a password verifier");
    std::string text = verifier;
    PQfreemem(verifier);
    if (text.find_first_of("'\\") != std::string::npos) return fail(CloudErrorCode::internalError);
    auto made = pg.execute("CREATE ROLE " + role.role + " LOGIN PASSWORD '" + text + "' IN ROLE " +
                           std::string(group));
    if (!made) return std::unexpected(made.error());
    return role;
}

PgStore::SessionLimits PgStore::sessionLimits(int maxConnections, int superuserReserved,
                                              int users) {
    // Room for three of a user's computers, each a program at its most.
    constexpr int fewestPerUser = 3 * sessionsPerProgram, mostPerUser = 64;
    const int open = std::max(0, maxConnections - superuserReserved);
    const int administrator = std::max(4, open / 10);
    const int readerShare = std::clamp(open / 8, 4, 32);
    SessionLimits limits;
    limits.perReader = readerShare;
    limits.perUser = std::clamp((open - administrator - readerShare) / std::max(1, users),
                                fewestPerUser, mostPerUser);
    limits.fits = users * limits.perUser + limits.perReader + administrator <= open;
    return limits;
}

int PgStore::mostUsers(int maxConnections, int superuserReserved) {
    int users = 0;
    while (sessionLimits(maxConnections, superuserReserved, users + 1).fits) ++users;
    return users;
}

Result<PgStore::RoleLimits> PgStore::applyRoleLimits(SqlConnection& connection) {
    auto& pg = static_cast<PgConnection&>(connection);
    // One administrator's tool at a time gives this database's roles their limits.
    if (auto r = pg.run("SELECT pg_advisory_xact_lock(7424503)", {}); !r)
        return std::unexpected(r.error());
    auto server = pg.run(
        "SELECT current_setting('max_connections')::int, "
        "current_setting('superuser_reserved_connections')::int",
        {});
    if (!server) return std::unexpected(server.error());
    auto users = pg.run(
        "SELECT u.pg_role FROM ck.users u JOIN pg_roles r ON r.rolname = u.pg_role ORDER BY 1", {});
    if (!users) return std::unexpected(users.error());
    auto readers = pg.run(
        "SELECT r.rolname FROM pg_auth_members m JOIN pg_roles r ON r.oid = m.member "
        "WHERE m.roleid = 'ck_anonymous'::regrole AND r.rolname LIKE 'ck\\_web\\_%' "
        "AND NOT r.rolsuper ORDER BY 1",
        {});
    if (!readers) return std::unexpected(readers.error());
    RoleLimits applied;
    const int maxConnections = std::atoi(PQgetvalue(server->get(), 0, 0));
    const int reserved = std::atoi(PQgetvalue(server->get(), 0, 1));
    applied.sessions = std::max(0, maxConnections - reserved);
    applied.users = PQntuples(users->get());
    applied.limits = sessionLimits(maxConnections, reserved, applied.users);
    for (auto [roles, sessions] : {std::pair{users->get(), applied.limits.perUser},
                                   std::pair{readers->get(), applied.limits.perReader}})
        for (int row = 0; row < PQntuples(roles); ++row)
            if (auto r = pg.run("SELECT ck.limit_role($1, $2)",
                                {PQgetvalue(roles, row, 0), std::to_string(sessions)});
                !r)
                return std::unexpected(r.error());
    return applied;
}

namespace {

// `f` on a connection of `store` in one transaction: all of it or nothing.
template <class F>
auto inTransaction(PgStore& store, Result<std::unique_ptr<SqlConnection>> connection, F&& f)
    -> decltype(f(static_cast<PgConnection&>(**connection))) {
    if (!connection) return std::unexpected(connection.error());
    auto& pg = static_cast<PgConnection&>(**connection);
    auto done = [&]() -> decltype(f(pg)) {
        if (auto r = pg.execute("BEGIN"); !r) return std::unexpected(r.error());
        auto result = f(pg);
        if (!result) return result;
        if (auto r = pg.execute("COMMIT"); !r) return std::unexpected(r.error());
        return result;
    }();
    if (!done) (void)pg.execute("ROLLBACK");
    store.giveBack(std::move(*connection));
    return done;
}

}  // namespace

Result<PgStore::RoleLimits> PgStore::limitRoles() {
    return inTransaction(*this, take(), [](PgConnection& pg) { return applyRoleLimits(pg); });
}

Result<PgStore::LoginRole> PgStore::createLoginRole(const std::string& recordName) {
    // The role, its limits and its user's row come together or not at all.
    return inTransaction(*this, take(), [&](PgConnection& pg) -> Result<LoginRole> {
        auto role = createRole(pg, "ck_u_", "ck_user");
        if (!role) return role;
        auto named = pg.run("UPDATE ck.users SET pg_role = $1 WHERE record_name = $2 RETURNING 1",
                            {role->role, recordName});
        if (!named) return std::unexpected(named.error());
        if (PQntuples(named->get()) != 1) return fail(CloudErrorCode::unknownItem);
        if (auto r = applyRoleLimits(pg); !r) return std::unexpected(r.error());
        return role;
    });
}

Result<PgStore::LoginRole> PgStore::createPublicReaderRole() {
    return inTransaction(*this, take(), [&](PgConnection& pg) -> Result<LoginRole> {
        auto role = createRole(pg, "ck_web_", "ck_anonymous");
        if (!role) return role;
        if (auto r = applyRoleLimits(pg); !r) return std::unexpected(r.error());
        return role;
    });
}

Result<PgStore::SessionsShown> PgStore::hideSessions() {
    auto connection = take();
    if (!connection) return std::unexpected(connection.error());
    auto& pg = static_cast<PgConnection&>(**connection);
    auto hidden = pg.run("SELECT ck.hide_sessions()", {});
    if (!hidden) return std::unexpected(hidden.error());
    auto open = pg.run(
        "SELECT datname FROM pg_database WHERE datallowconn AND datname <> current_database() "
        "AND has_database_privilege('ck_user', datname, 'CONNECT') ORDER BY datname",
        {});
    if (!open) return std::unexpected(open.error());
    giveBack(std::move(*connection));
    SessionsShown shown;
    shown.here = std::string_view(PQgetvalue(hidden->get(), 0, 0)) != "t";
    for (int row = 0; row < PQntuples(open->get()); ++row)
        shown.otherDatabases.emplace_back(PQgetvalue(open->get(), row, 0));
    return shown;
}

Result<AssetContent> PgStore::importBlobFile(Environment environment, std::int64_t ownerID,
                                             const std::filesystem::path& source,
                                             std::int64_t uploaderID, double now) {
    std::ifstream in(source, std::ios::binary);
    if (!in) return fail(CloudErrorCode::assetFileNotFound);
    auto connection = take();
    if (!connection) return std::unexpected(connection.error());
    auto& pg = static_cast<PgConnection&>(**connection);
    // Chunks go in under a name of their own, then take the hash of what was
    // read, all in one transaction with the blob's row: an import cut short,
    // by the end of its process too, leaves no chunk behind.
    const std::string incoming = "incoming-" + UUID::random().string();
    const std::string env = envText(environment), owner = std::to_string(ownerID);
    auto end = [&](std::string_view how) {
        auto ended = pg.run(std::string(how), {});
        giveBack(std::move(*connection));
        return ended;
    };
    auto abandon = [&](CloudError error) -> Result<AssetContent> {
        (void)end("ROLLBACK");
        return std::unexpected(std::move(error));
    };
    auto exists = [&](const std::string& sha256) {
        // Asked of a function: a participant uploading for a zone's owner sees
        // none of the owner's other blobs, nor the chunks it just wrote.
        auto have = pg.run("SELECT ck.blob_exists($1, $2, $3)", {env, owner, sha256});
        return have && PQntuples(have->get()) > 0 &&
               std::string(PQgetvalue(have->get(), 0, 0)) == "t";
    };
    // The bytes and the row go in under the owner's blob lock, so a
    // collection finds both, or neither.
    if (auto begun = pg.run("BEGIN", {}); !begun) {
        giveBack(std::move(*connection));
        return std::unexpected(begun.error());
    }
    if (auto r = pg.run(pgBlobLock(false), {env, owner}); !r) return abandon(r.error());
    SHA256 hash;
    std::uint64_t size = 0;
    std::string buffer(chunkBytes, '\0');
    for (int chunk = 0; in; ++chunk) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        auto n = static_cast<std::size_t>(in.gcount());
        if (n == 0) break;
        std::string data = buffer.substr(0, n);
        hash.update(data);
        size += n;
        auto r = pg.run(
            "INSERT INTO ck.blob_chunks (env, owner_id, sha256, chunk_no, data) "
            "VALUES ($1, $2, $3, $4, $5)",
            {env, owner, incoming, std::to_string(chunk), data}, {0, 0, 0, 0, 1});
        if (!r) return abandon(r.error());
    }
    if (in.bad()) return abandon(CloudError::make(CloudErrorCode::assetFileNotFound));
    AssetContent content{SHA256::hexDigest(hash.finalize()), size};
    const std::string at = fmt::format("{:.6f}", now);
    // Bytes the owner holds already stay, sent again now; those just read go.
    auto named = exists(content.sha256) ? pg.run("SELECT ck.blob_sent_again($1, $2, $3, $4, $5)",
                                                 {env, owner, incoming, content.sha256, at})
                                        : pg.run("SELECT ck.name_incoming_blob($1, $2, $3, $4)",
                                                 {env, owner, incoming, content.sha256});
    if (!named) {
        // Another import of the same bytes committed first, with its row:
        // they are sent again, so a request that made them and keeps nothing
        // of them leaves them.
        const auto& info = named.error().userInfo;
        const bool taken = std::ranges::find(info, std::pair<std::string, std::string>(
                                                       "sqlstate", "23505")) != info.end();
        (void)pg.run("ROLLBACK", {});
        if (taken && exists(content.sha256)) {
            giveBack(std::move(*connection));
            return importBlobFile(environment, ownerID, source, uploaderID, now);
        }
        giveBack(std::move(*connection));
        return std::unexpected(named.error());
    }
    // Made, or sent again: a collection that comes later finds the blob new.
    const std::string bytes = std::to_string(content.size), uploader = std::to_string(uploaderID);
    auto made = pg.run(
        "INSERT INTO ck.blobs (env, owner_id, sha256, size, uploader_id, created_at, made_at) "
        "VALUES ($1, $2, $3, $4, $5, $6, $6) ON CONFLICT DO NOTHING",
        {env, owner, content.sha256, bytes, uploader, at});
    if (!made) return abandon(made.error());
    auto sent = pg.run(
        "UPDATE ck.blobs SET created_at = $4 WHERE env = $1 AND owner_id = $2 AND sha256 = $3 "
        "AND created_at < $4",
        {env, owner, content.sha256, at});
    if (!sent) return abandon(sent.error());
    if (auto committed = end("COMMIT"); !committed) return std::unexpected(committed.error());
    return content;
}

Result<std::int64_t> PgStore::collectBlobs(double before) {
    auto connection = take();
    if (!connection) return std::unexpected(connection.error());
    auto& pg = static_cast<PgConnection&>(**connection);
    auto owners = pg.run(
        "SELECT DISTINCT env, owner_id::text FROM ck.blobs UNION "
        "SELECT DISTINCT env, owner_id::text FROM ck.blob_chunks",
        {});
    if (!owners) {
        giveBack(std::move(*connection));
        return std::unexpected(owners.error());
    }
    std::int64_t removed = 0;
    Result<void> outcome;
    // One owner at a time, so a collection holds one lock and waits for no other.
    for (int i = 0; outcome && i < PQntuples(owners->get()); ++i) {
        const std::vector<std::string> key{PQgetvalue(owners->get(), i, 0),
                                           PQgetvalue(owners->get(), i, 1)};
        auto collected = [&]() -> Result<void> {
            if (auto r = pg.run("BEGIN", {}); !r) return std::unexpected(r.error());
            if (auto r = pg.run(pgBlobLock(true), key); !r) return std::unexpected(r.error());
            // An import holds the lock until its chunks have left their incoming
            // name: those seen under one now were left by no import at work.
            auto gone = pg.run(
                "WITH gone AS (DELETE FROM ck.blobs b WHERE b.env = $1 AND b.owner_id = $2::bigint "
                "AND b.created_at < $3::float8 AND NOT EXISTS (SELECT 1 FROM ck.record_assets a "
                "JOIN ck.zones z ON z.zone_pk = a.zone_pk WHERE a.sha256 = b.sha256 AND z.env = "
                "b.env AND z.owner_id = b.owner_id) RETURNING sha256), "
                "chunks AS (DELETE FROM ck.blob_chunks c WHERE c.env = $1 AND c.owner_id = "
                "$2::bigint AND (c.sha256 IN (SELECT sha256 FROM gone) OR NOT EXISTS (SELECT 1 "
                "FROM ck.blobs b WHERE b.env = c.env AND b.owner_id = c.owner_id AND b.sha256 = "
                "c.sha256))), "
                "senders AS (DELETE FROM ck.blob_senders s WHERE s.env = $1 AND s.owner_id = "
                "$2::bigint AND s.sha256 IN (SELECT sha256 FROM gone)) "
                "SELECT count(*) FROM gone",
                {key[0], key[1], fmt::format("{:.6f}", before)});
            if (!gone) return std::unexpected(gone.error());
            removed += std::atoll(PQgetvalue(gone->get(), 0, 0));
            return pg.execute("COMMIT");
        }();
        if (!collected) {
            (void)pg.execute("ROLLBACK");
            outcome = collected;
        }
    }
    giveBack(std::move(*connection));
    if (!outcome) return std::unexpected(outcome.error());
    return removed;
}

Result<void> PgStore::takeBackBlob(Environment environment, std::int64_t ownerID,
                                   const std::string& sha256, std::int64_t uploaderID, double at) {
    (void)uploaderID;  // the function takes back the signed-in user's own
    return inTransaction(*this, take(), [&](PgConnection& pg) -> Result<void> {
        auto r = pg.run(
            "SELECT ck.take_back_blob($1, $2, $3, $4)",
            {envText(environment), std::to_string(ownerID), sha256, fmt::format("{:.6f}", at)});
        if (!r) return std::unexpected(r.error());
        return {};
    });
}

Result<void> PgStore::readBlob(Environment environment, std::int64_t ownerID,
                               const std::string& sha256, const BlobSink& sink, BlobRange range) {
    auto connection = take();
    if (!connection) return std::unexpected(connection.error());
    auto& pg = static_cast<PgConnection&>(**connection);
    Result<void> outcome;
    bool any = false;
    std::uint64_t skip = range.offset % chunkBytes;
    std::uint64_t left = range.length.value_or(std::numeric_limits<std::uint64_t>::max());
    for (auto chunk = range.offset / chunkBytes; left > 0; ++chunk) {
        auto row = pg.run(
            "SELECT data FROM ck.blob_chunks WHERE env = $1 AND owner_id = $2 AND sha256 = $3 "
            "AND chunk_no = $4",
            {envText(environment), std::to_string(ownerID), sha256, std::to_string(chunk)}, {},
            true);
        if (!row) {
            outcome = std::unexpected(row.error());
            break;
        }
        if (PQntuples(row->get()) == 0) break;
        any = true;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(PQgetvalue(row->get(), 0, 0));
        auto length = static_cast<std::uint64_t>(PQgetlength(row->get(), 0, 0));
        if (skip >= length) break;
        auto taken = std::min(length - skip, left);
        if (auto r = sink(std::span(bytes + skip, static_cast<std::size_t>(taken))); !r) {
            outcome = r;
            break;
        }
        left -= taken;
        skip = 0;
    }
    giveBack(std::move(*connection));
    if (outcome && !any && range.offset == 0 && sha256 != SHA256::hexDigest(std::string_view()))
        return fail(CloudErrorCode::assetFileNotFound);
    return outcome;
}

}  // namespace platform::cloud::server
