/*
 * Runs the app and its helper programs as child processes against a cloud store made for the test,
 * then checks what they show and save. Cloud creates the store through cloudctl and reads records
 * back as a given user; Device gives one app instance its own folders and environment and talks to
 * it over a Unix socket. Both start children through one spawn helper, and the waits on them go
 * through pollUntil, so each has a time limit. Cloud::addUser must come before Device::signIn,
 * since it produces the settings file that signIn copies. The destructors stop the processes,
 * close the readers and drop the test database.
 */
#include "app/shell/tests/journeys/JourneyHarness.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "library-kit/BTSchema.hpp"
#include "platform/FileSystem.hpp"
#include "platform/UUID.hpp"
#include "platform/cloud/CloudSettings.hpp"
#include "platform/cloud/Container.hpp"
#include "platform/cloud/Entitlements.hpp"
#include "platform/cloud/server/PgStore.hpp"
#include "platform/testing/TestEnvironment.hpp"

// POSIX leaves it to the program to declare this variable; environmentWith reads the test's own
// environment from it.
extern char** environ;

namespace journeys {

namespace {

// A file that is missing or cannot be opened reads as an empty string, so callers cannot tell it
// from an empty file.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The mode is set in a second step because create_directories is subject to the umask. Only the
// last folder of the path gets it; parents created on the way keep the default mode.
fs::path makeFolder(const fs::path& path, fs::perms mode = fs::perms::owner_all) {
    fs::create_directories(path);
    fs::permissions(path, mode);
    return path;
}

// Starts `program`; its output appended to `outputFile`.
pid_t spawn(const fs::path& program, const std::vector<std::string>& arguments,
            const std::vector<std::string>& environment, const fs::path& outputFile) {
    // The pointers handed to posix_spawn point into these strings, so the vector must be complete
    // before data() is taken: a later insertion could move the strings and leave the pointers
    // dangling.
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    // A copy, because envp needs non-const pointers while the caller's list is const. The child
    // gets exactly these variables and inherits none besides them.
    std::vector<std::string> env = environment;
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the child in the order they are added. Appending lets several starts
    // share one file without overwriting each other's text.
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    // Standard error becomes a duplicate of the descriptor just opened, so both streams land in
    // the file in the order they are written. It has to follow the open, or it would copy the
    // test's own standard output.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    // posix_spawn returns an error number rather than -1, so anything but 0 is a failure; callers
    // see it as pid -1.
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The exit status once `pid` ends within `seconds`; none while it runs.
std::optional<int> waitForExit(pid_t pid, double seconds) {
    std::optional<int> status;
    // A successful wait also reaps the child, after which its pid must not be waited for or
    // signalled again.
    pollUntil(
        [&] {
            int raw = 0;
            const pid_t done = ::waitpid(pid, &raw, WNOHANG);
            // A signal is reported the way shells do it: a process ended by SIGKILL (9) gives 137,
            // while exit(3) gives 3.
            if (done == pid) status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            // An error from waitpid, such as a child already reaped, ends the polling at once and
            // leaves the status empty.
            return done == pid || done < 0;
        },
        seconds);
    return status;
}

// Runs `sql` as the server's administrator; the rows it answers, as text.
using Rows = std::vector<std::vector<std::string>>;
std::expected<Rows, std::string> administer(const std::string& conninfo, const std::string& sql) {
    // Each call opens and closes a connection of its own, so no session of the administrator
    // lingers between calls.
    PGconn* conn = PQconnectdb(conninfo.c_str());
    if (!conn || PQstatus(conn) != CONNECTION_OK) {
        // The message belongs to the connection, so it is copied before PQfinish frees it.
        std::string why = conn ? PQerrorMessage(conn) : "no connection";
        PQfinish(conn);
        return std::unexpected("cannot reach the PostgreSQL test server: " + why);
    }
    PGresult* r = PQexec(conn, sql.c_str());
    std::expected<Rows, std::string> outcome = Rows{};
    const auto status = PQresultStatus(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        outcome = std::unexpected(PQresultErrorMessage(r));
    // Values are copied out before PQclear frees the result. An SQL NULL arrives as an empty
    // string. A command without rows, such as CREATE DATABASE, gives an empty but successful Rows.
    for (int row = 0; outcome && row < PQntuples(r); ++row) {
        outcome->emplace_back();
        for (int column = 0; column < PQnfields(r); ++column)
            outcome->back().emplace_back(PQgetvalue(r, row, column));
    }
    PQclear(r);
    PQfinish(conn);
    return outcome;
}

// The path is fixed when the tests are built, not looked up in PATH.
const char* cloudctlPath() {
    return QM_CLOUDCTL_PATH;
}

}  // namespace

// Copies the current environment with some variables replaced. A pair with an empty value removes
// the variable instead of setting it to nothing: {"A", "1"} yields A=1, and {"A", ""} leaves no A
// at all.
std::vector<std::string> environmentWith(
    const std::vector<std::pair<std::string, std::string>>& replaced) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        const std::string key = entry.substr(0, entry.find('='));
        // Inherited entries are dropped for every replaced key, even one being removed, so no key
        // ends up both inherited and replaced.
        if (std::ranges::none_of(replaced, [&](const auto& r) { return r.first == key; }))
            env.push_back(entry);
    }
    for (const auto& [key, value] : replaced)
        if (!value.empty()) env.push_back(key + "=" + value);
    return env;
}

std::string storeName(Store store) {
    return store == Store::sqlite ? "SQLite" : "PostgreSQL";
}

// The condition is tested before the deadline, so it runs at least once even with zero seconds,
// and once more after the last sleep. With 1 second and an interval of 0.25, quick tests happen at
// about 0, 0.25, 0.5, 0.75 and 1. A slow condition is not interrupted, so the total can exceed the
// limit.
bool pollUntil(const std::function<bool()>& until, double seconds, double intervalSeconds) {
    // A steady clock keeps the limit unaffected by changes to the system time.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(long(seconds * 1000));
    while (true) {
        if (until()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(long(intervalSeconds * 1000)));
    }
}

double secondsSince(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Runs a program to its end and returns its exit status with both output streams together. After a
// timeout the process is killed, the status is -2 and the output written so far is still returned.
// If the program cannot be started, the status keeps its initial value.
ProgramRun runProgram(const fs::path& program, const std::vector<std::string>& arguments,
                      const std::vector<std::pair<std::string, std::string>>& environment,
                      double timeoutSeconds) {
    // mkstemp replaces the X characters in place, hence a writable array. It creates the file, and
    // spawn reopens it by name in the child.
    char name[] = "/tmp/qm-journey-run-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) return {};
    ::close(fd);
    ProgramRun run;
    const pid_t pid = spawn(program, arguments, environmentWith(environment), name);
    if (pid > 0) {
        // This tests whether a status exists, not its value, so an exit status of 0 takes this
        // branch too.
        if (auto status = waitForExit(pid, timeoutSeconds)) {
            run.status = *status;
        } else {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            run.status = -2;
        }
    }
    run.output = readAll(name);
    ::unlink(name);
    return run;
}

// ---- Service ----

Service::~Service() {
    stop();
}

std::expected<void, std::string> Service::start(
    const fs::path& program, const std::vector<std::string>& arguments, const fs::path& outputFile,
    const std::optional<std::vector<std::string>>& environment) {
    // A Service holds at most one process, so the former one is ended before its pid is
    // overwritten.
    stop();
    outputFile_ = outputFile;
    // No environment given means the test's own one is passed on; a list that is given, even an
    // empty one, is used as it is.
    pid_ = spawn(program, arguments, environment ? *environment : environmentWith({}), outputFile);
    if (pid_ < 0) return std::unexpected("cannot start " + program.string());
    return {};
}

// Not a plain query: when the process has ended, this call reaps it and forgets the pid. Clearing
// the pid matters because the system may give the same number to another process, which stop()
// would then signal.
bool Service::running() {
    if (pid_ <= 0) return false;
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

// The process first gets SIGTERM and the given time to shut down by itself, then SIGKILL, which it
// cannot refuse. Calling it again, or before any start, does nothing.
void Service::stop(double seconds) {
    if (!running()) return;
    ::kill(pid_, SIGTERM);
    if (!waitForExit(pid_, seconds)) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
}

pid_t Service::pid() const {
    return pid_;
}

// Reads the whole file anew on each call. Since spawn appends, the text covers every start that
// used the same file.
std::string Service::output() const {
    return outputFile_.empty() ? std::string() : readAll(outputFile_);
}

// Searches the output from its beginning on every poll and returns the first line with the prefix,
// whole and without its newline.
std::optional<std::string> Service::waitForLine(std::string_view prefix, double seconds) {
    std::optional<std::string> found;
    pollUntil(
        [&] {
            std::istringstream lines(output());
            for (std::string line; std::getline(lines, line);)
                if (line.starts_with(prefix)) {
                    found = line;
                    return true;
                }
            // Polling also ends when the process is gone, because waiting longer could bring no
            // more lines; the result then stays empty.
            return !running();
        },
        seconds);
    return found;
}

// ---- Cloud ----

struct Cloud::Reader {
    std::shared_ptr<platform::cloud::Container> container;
};

// Skipping is allowed just for PostgreSQL without QM_TEST_PG, and not when CI is exactly "true":
// there make() fails instead, so a missing server cannot pass unnoticed.
bool Cloud::maySkip(Store store) {
    const char* ci = std::getenv("CI");
    return store == Store::postgresql && !std::getenv("QM_TEST_PG") &&
           !(ci && std::string(ci) == "true");
}

std::expected<std::unique_ptr<Cloud>, std::string> Cloud::make(Store store,
                                                               const fs::path& folder) {
    std::unique_ptr<Cloud> cloud(new Cloud());
    cloud->store_ = store;
    cloud->folder_ = makeFolder(folder);
    if (store == Store::sqlite) {
        // Both forms of location_ are an option followed by its value. cloudctl() puts them before
        // each command, and webReaderArguments() takes the folder from the second element.
        cloud->location_ = {"--container", (folder / "server").string()};
    } else {
        const char* admin = std::getenv("QM_TEST_PG");
        if (!admin || !*admin)
            return std::unexpected(
                "QM_TEST_PG is not set: no PostgreSQL test server (scripts/pg-test-server)");
        cloud->adminConninfo_ = admin;
        // Eight random hex digits keep runs on the same server from sharing a database.
        const std::string database = "qm_journey_" + platform::UUID::random().string().substr(0, 8);
        if (auto made = administer(cloud->adminConninfo_, "CREATE DATABASE \"" + database + "\"");
            !made)
            return std::unexpected(made.error());
        // Stored only once the database exists, as the destructor drops whatever is named here. A
        // failure in the later init therefore still removes the database.
        cloud->database_ = database;
        // The database name is added as a further keyword, so QM_TEST_PG has to be in libpq's
        // keyword=value form rather than a URI.
        cloud->location_ = {"--server", cloud->adminConninfo_ + " dbname=" + database};
    }
    if (auto made = cloud->cloudctl({"init"}); !made) return std::unexpected(made.error());
    return cloud;
}

// Applies the session limit that a server with maxConnections would give each user, and returns
// that limit. The count comes from the users present now, so users have to be added first. If one
// role fails, those before it keep their new limit.
std::expected<int, std::string> Cloud::limitSessionsAsOn(int maxConnections) {
    if (store_ != Store::postgresql) return std::unexpected("the embedded store has no sessions");
    // The ck schema is in the journey's own database, while adminConninfo_ alone need not connect
    // to that one.
    const std::string here = adminConninfo_ + " dbname=" + database_;
    auto roles = administer(here,
                            "SELECT u.pg_role FROM ck.users u JOIN pg_roles r ON r.rolname = "
                            "u.pg_role");
    if (!roles) return std::unexpected(roles.error());
    const auto limits = platform::cloud::server::PgStore::sessionLimits(
        maxConnections, 3, static_cast<int>(roles->size()));
    if (!limits.fits) return std::unexpected("the users do not fit such a server");
    for (const auto& role : *roles)
        if (auto limited = administer(here, "SELECT ck.limit_role('" + role.at(0) + "', " +
                                                std::to_string(limits.perUser) + ")");
            !limited)
            return std::unexpected(limited.error());
    return limits.perUser;
}

std::expected<Cloud::Sessions, std::string> Cloud::sessions() {
    if (store_ != Store::postgresql) return std::unexpected("the embedded store has no sessions");
    // The query's own connection is left out by its backend pid, which matters when the
    // administrator's connection uses the same database.
    auto rows = administer(adminConninfo_,
                           "SELECT application_name, usename FROM pg_stat_activity WHERE datname "
                           "= '" +
                               database_ + "' AND pid <> pg_backend_pid()");
    if (!rows) return std::unexpected(rows.error());
    Sessions open;
    // Each session counts once in both maps: two sessions of one role under different program
    // names give byRole 2 and byProgram 1 each. Devices are recognisable by the PGAPPNAME set in
    // ownVariables().
    for (const auto& row : *rows) {
        ++open.byProgram[row.at(0)];
        ++open.byRole[row.at(1)];
    }
    return open;
}

Cloud::~Cloud() {
    // The readers go first so that their containers are released before the database disappears.
    // FORCE then ends the sessions that are still open, which would otherwise make the DROP fail.
    readers_.clear();
    if (!database_.empty())
        (void)administer(adminConninfo_,
                         "DROP DATABASE IF EXISTS \"" + database_ + "\" WITH (FORCE)");
}

// The command must not be empty, since its first word goes into the error message. The caller's
// output is written on success only; on failure the text is part of the error.
std::expected<void, std::string> Cloud::cloudctl(const std::vector<std::string>& command,
                                                 std::string* output) {
    std::vector<std::string> arguments = location_;
    arguments.insert(arguments.end(), command.begin(), command.end());
    ProgramRun run = runProgram(cloudctlPath(), arguments);
    if (run.status != 0)
        return std::unexpected("cloudctl " + command.front() + " failed (" +
                               std::to_string(run.status) + "): " + run.output);
    if (output) *output = run.output;
    return {};
}

namespace {

// The first line cloudctl printed as its result: its warnings (on standard
// error, which the run keeps too) start with "cloudctl:".
std::string resultLine(const std::string& output) {
    // For "cloudctl: a\nabc\n" the loop moves from 0 to 12, just past the first newline, and the
    // result is "abc". Output made of warnings alone gives an empty string.
    std::size_t at = 0;
    while (output.compare(at, 9, "cloudctl:") == 0) {
        const auto end = output.find('\n', at);
        if (end == std::string::npos) return {};
        at = end + 1;
    }
    return output.substr(at, output.find('\n', at) - at);
}

}  // namespace

// cloudctl writes the user's settings file itself, and the record name is taken from its result
// line. Without quotaBytes no quota option is passed, which leaves the choice to cloudctl.
std::expected<CloudUser, std::string> Cloud::addUser(const std::string& email,
                                                     const std::string& name,
                                                     std::optional<std::int64_t> quotaBytes) {
    CloudUser user;
    user.settings = folder_ / (email + ".cloud.json");
    std::vector<std::string> command = {"user",  "add", "--email", email, "--name",
                                        name,    "--write-settings", user.settings.string()};
    if (quotaBytes) command.insert(command.end(), {"--quota", std::to_string(*quotaBytes)});
    std::string output;
    if (auto added = cloudctl(command, &output); !added)
        return std::unexpected(added.error());
    user.recordName = resultLine(output);
    return user;
}

// For SQLite the arguments just name the container folder. For PostgreSQL each call runs a
// "web-reader add" command and passes on the line it prints, so this is not a mere getter.
std::expected<std::vector<std::string>, std::string> Cloud::webReaderArguments() {
    if (store_ == Store::sqlite) return std::vector<std::string>{"--sqlite", location_[1]};
    std::string output;
    const fs::path passfile = folder_ / "web-reader.pass";
    if (auto added =
            cloudctl({"web-reader", "add", "--write-passfile", passfile.string()}, &output);
        !added)
        return std::unexpected(added.error());
    return std::vector<std::string>{"--postgresql", resultLine(output)};
}

// Opens a container as the user on first use and keeps it for later calls. A failed opening is
// kept as well, with a null container, so callers check container before using it.
Cloud::Reader& Cloud::reader(const CloudUser& user) {
    for (auto& [name, reader] : readers_)
        if (name == user.recordName) return *reader;
    // Each Reader lives on the heap, so references returned earlier stay valid when readers_
    // grows.
    auto reader = std::make_unique<Reader>();
    auto settings = platform::cloud::CloudSettings::load(user.settings);
    if (settings) {
        platform::cloud::ContainerConfig config;
        config.user = user.recordName;
        config.environment = platform::Entitlements::process().detectEnvironment().first;
        config.clock = platform::Clock::sharedPointer();
        // The record name in the path gives every user a separate asset folder.
        config.assetFolder = folder_ / ("reader-assets-" + user.recordName);
        config.changeHints = false;
        if (settings->backend == platform::cloud::CloudSettings::Backend::sqlite) {
            config.sqliteFolder = settings->container;
        } else if (auto store = platform::cloud::server::PgStore::open(settings->conninfo())) {
            config.store = *store;
        }
        if (auto opened = platform::cloud::Container::open(
                std::string(platform::Entitlements::programContainer), std::move(config)))
            reader->container = *opened;
    }
    readers_.emplace_back(user.recordName, std::move(reader));
    return *readers_.back().second;
}

std::expected<std::vector<platform::cloud::Record>, std::string> Cloud::records(
    const CloudUser& user) {
    Reader& r = reader(user);
    if (!r.container) return std::unexpected("cannot open the container as " + user.recordName);
    auto& database = r.container->privateCloudDatabase();
    auto zones = database.allRecordZones();
    if (!zones) return std::unexpected(zones.error().description);
    std::vector<platform::cloud::Record> records;
    // Each zone gets a new request without a token, so its changes are read from the start and
    // amount to its present records.
    for (const auto& zone : *zones) {
        platform::cloud::ZoneChangesRequest request;
        request.zoneID = zone.zoneID;
        while (true) {
            auto changes = database.recordZoneChanges(request);
            if (!changes) return std::unexpected(changes.error().description);
            // An entry that carries no record is left out of the result.
            for (auto& [id, record] : changes->modifications)
                if (record) records.push_back(std::move(*record));
            if (!changes->moreComing) break;
            // The token continues after the last page; without it the loop would fetch the first
            // page again and again.
            request.since = changes->token;
        }
    }
    return records;
}

// Writes with the user's own settings, as a further client of the same store beside the devices.
std::expected<void, std::string> Cloud::save(const CloudUser& user,
                                             const platform::cloud::Record& record) {
    Reader& r = reader(user);
    if (!r.container) return std::unexpected("cannot open the container as " + user.recordName);
    auto saved = r.container->privateCloudDatabase().saveRecord(record);
    if (!saved) return std::unexpected(saved.error().description);
    return {};
}

// ---- Device ----

Device::Device(std::string name, const fs::path& root) : name_(std::move(name)), root_(root) {
    // Every folder has mode 0700, which the XDG rules demand of the runtime folder. They all lie
    // under root, so two devices with different roots share no files.
    home_ = makeFolder(root / "home");
    config_ = makeFolder(root / "config");
    data_ = makeFolder(root / "data");
    cache_ = makeFolder(root / "cache");
    runtime_ = makeFolder(root / "runtime");
    control_ = makeFolder(root / "control");
    makeFolder(config_ / "Mossgardener");
}

Device::~Device() {
    stop();
}

fs::path Device::dataFolder() const {
    return data_ / "Mossgardener";
}

// Replaces the device's cloud settings with a copy of the user's file, readable by the owner only.
// Signing in another user overwrites the former settings.
void Device::signIn(const CloudUser& user) {
    auto written = platform::FileSystem::writeAtomically(config_ / "Mossgardener" / "cloud.json",
                                                         readAll(user.settings), 0600);
    if (!written) throw std::runtime_error("cannot write " + name_ + "'s cloud.json");
}

// Writes the whole defaults file, so values set by an earlier call and absent from this one are
// lost.
void Device::setDefaults(const json& values) {
    auto written = platform::FileSystem::writeAtomically(config_ / "Mossgardener" / "defaults.json",
                                                         values.dump(), 0600);
    if (!written) throw std::runtime_error("cannot write " + name_ + "'s defaults");
}

// Points the home and XDG folders into the device's root, which keeps the programs off the real
// user's files. Qt's offscreen platform needs no display. The variable with the empty value is
// removed from the environment, as environmentWith() defines it.
std::vector<std::pair<std::string, std::string>> Device::ownVariables() const {
    return {{"HOME", home_.string()},
            {"XDG_CONFIG_HOME", config_.string()},
            {"XDG_DATA_HOME", data_.string()},
            {"XDG_CACHE_HOME", cache_.string()},
            {"XDG_RUNTIME_DIR", runtime_.string()},
            {"QT_QPA_PLATFORM", "offscreen"},
            {"QUILLMARSH_LOG_KEEP_STDERR", ""},
            {"PGAPPNAME", "journey-" + name_}};
}

std::vector<std::string> Device::environment() const {
    auto variables = ownVariables();
    // Only the app is told the socket's path; request() connects to the same one.
    variables.emplace_back("QUILLMARSH_JOURNEY_CONTROL", (control_ / "control.socket").string());
    return environmentWith(variables);
}

ProgramRun Device::run(const fs::path& program, const std::vector<std::string>& arguments,
                       double timeoutSeconds) const {
    auto variables = ownVariables();
    // The empty value removes the variable, so a program run beside the app does not receive the
    // app's control socket.
    variables.emplace_back("QUILLMARSH_JOURNEY_CONTROL", "");
    return runProgram(program, arguments, variables, timeoutSeconds);
}

std::pair<fs::path, std::vector<std::string>> Device::launchedProgram(
    const std::vector<std::string>& arguments) const {
    // With a launcher, the app becomes one of its arguments: launcher {"L", "-x"} and arguments
    // {"a"} run L with -x, the app's path and a.
    if (launcher_.empty()) return {QM_APP_PATH, arguments};
    std::vector<std::string> launched(launcher_.begin() + 1, launcher_.end());
    launched.push_back(QM_APP_PATH);
    launched.insert(launched.end(), arguments.begin(), arguments.end());
    return {launcher_.front(), launched};
}

// Returns once the app has answered a state request with ok, not merely when the process exists,
// so requests can follow directly. An app that is still starting refuses the connection, which
// counts as not ready yet.
std::expected<void, std::string> Device::start(const std::vector<std::string>& arguments) {
    const auto [program, launched] = launchedProgram(arguments);
    if (auto started = process_.start(program, launched, root_ / "output.txt", environment());
        !started)
        return started;
    const bool answers = pollUntil(
        [&] {
            return running() && request({{"op", "state"}}).value("ok", false);
        },
        60);
    if (!answers) return std::unexpected(name_ + "'s control channel never answered");
    return {};
}

// Starts the app again with the same folders and control path while process_ stays untouched, and
// waits for this second process to end. Status -2 means it did not end within 30 seconds.
ProgramRun Device::secondStart(const std::vector<std::string>& arguments) {
    ProgramRun run;
    const fs::path output = root_ / "second-start.txt";
    std::error_code ec;
    // spawn appends, so the file of an earlier call is removed first to keep its text out of this
    // result.
    fs::remove(output, ec);
    const auto [program, launched] = launchedProgram(arguments);
    const pid_t pid = spawn(program, launched, environment(), output);
    if (pid < 0) return run;
    run.status = waitForExit(pid, 30).value_or(-2);
    run.output = readAll(output);
    return run;
}

bool Device::running() {
    return process_.running();
}

void Device::stop() {
    process_.stop();
}

std::string Device::log() const {
    return readAll(logFile());
}

std::string Device::output() const {
    return process_.output();
}

// Sends one JSON line over a new connection and reads one line back. Failures do not throw: they
// come back as an object with "ok" false and an "error", so callers can look at "ok" in every
// case.
json Device::request(const json& message) {
    const fs::path path = control_ / "control.socket";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The structure starts zeroed and its last byte is never written, so the path stays
    // terminated. The path has to fit into sun_path, 108 bytes on Linux, which limits how deep a
    // device's root may lie.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        if (fd >= 0) ::close(fd);
        return {{"ok", false}, {"error", "cannot connect"}};
    }
    const std::string line = message.dump() + "\n";
    std::string answer;
    // Without MSG_NOSIGNAL, an app that closes the connection early would end the test process
    // with SIGPIPE.
    if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == ssize_t(line.size())) {
        // An answer may arrive in several pieces, so reading goes on until the newline. The 10
        // seconds apply to each wait for data, not to the whole answer.
        while (answer.empty() || answer.back() != '\n') {
            pollfd wait{fd, POLLIN, 0};
            if (::poll(&wait, 1, 10000) <= 0) break;
            char chunk[65536];
            const ssize_t got = ::read(fd, chunk, sizeof(chunk));
            if (got <= 0) break;
            answer.append(chunk, std::size_t(got));
        }
    }
    ::close(fd);
    // Parsing without exceptions turns an empty or cut-off answer into a discarded value, reported
    // as "no answer".
    json parsed = json::parse(answer, nullptr, false);
    if (parsed.is_discarded()) return {{"ok", false}, {"error", "no answer"}};
    return parsed;
}

// Polls the app's state until the condition holds and returns that state. The condition only sees
// states with ok true, so it need not handle error answers.
std::optional<json> Device::waitFor(const std::function<bool(const json&)>& until, double seconds,
                                    json* last) {
    std::optional<json> found;
    json seen;
    pollUntil(
        [&] {
            seen = state();
            if (seen.value("ok", false) && until(seen)) found = seen;
            // A dead app ends the wait early with no result.
            return found.has_value() || !running();
        },
        seconds);
    // Filled on failure too, so a test can print the state that did not satisfy it.
    if (last) *last = seen;
    return found;
}

// ---- Steps ----

namespace {

// Counts fatal and non-fatal failures of the running test. It works only inside a test, as there
// is no current test info outside one.
int failureCount() {
    const auto* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
    int count = 0;
    for (int i = 0; i < result->total_part_count(); ++i)
        if (result->GetTestPartResult(i).failed()) ++count;
    return count;
}

}  // namespace

Steps::~Steps() {
    for (const auto& [step, seconds] : timings_)
        std::printf("⏱ %s %s: %.1f s\n", store_.c_str(), step.c_str(), seconds);
}

// Runs one named part of a journey and tells whether it passed. Passing that result as ready to
// the next step makes a failure skip the steps that build on it. A pending step returns false
// without failing the test, unless QM_JOURNEY_RUN_PENDING is set.
bool Steps::step(const std::string& name, const std::function<void()>& body, bool ready) {
    auto pending = pending_.find(name);
    if (pending != pending_.end() && !std::getenv("QM_JOURNEY_RUN_PENDING")) {
        std::printf("⏸ %s pending: %s — waits for: %s\n", store_.c_str(), name.c_str(),
                    pending->second.c_str());
        return false;
    }
    if (!ready) {
        std::printf("– %s not run: %s (an earlier step did not pass)\n", store_.c_str(),
                    name.c_str());
        return false;
    }
    const int before = failureCount();
    body();
    // Comparing counts judges this step alone: with 2 failures before and 2 after it passes, with
    // 3 after it fails.
    const bool passed = failureCount() == before;
    std::printf("%s %s %s\n", passed ? "✔" : "✘", store_.c_str(), name.c_str());
    std::fflush(stdout);
    return passed;
}

// ---- Reading a state ----

const json* cell(const json& state, const std::string& name) {
    if (!state.contains("cells")) return nullptr;
    for (const auto& c : state["cells"])
        if (c.value("name", "") == name) return &c;
    return nullptr;
}

// True when the cells are exactly as many as the names, each name is found, and every named cell
// in view has its picture. If a is in view with a picture and b is out of view, the answer is
// true.
bool showsWithPictures(const json& state, const std::vector<std::string>& names) {
    if (!state.contains("cells") || state["cells"].size() != names.size()) return false;
    bool anyInView = false;
    for (const auto& name : names) {
        const json* c = cell(state, name);
        if (!c) return false;
        if (!(*c)["inView"].get<bool>()) continue;
        anyInView = true;
        if ((*c)["picture"] != true) return false;
    }
    // With no named cell in view no picture was checked, so the answer is false; that includes an
    // empty list of names.
    return anyInView;
}

// A missing or hidden section gives no rows, the same as a visible empty one. The defaults at each
// level let an incomplete state pass through without an exception.
std::vector<std::string> sectionRows(const json& state, const std::string& section) {
    const json sidebar = state.value("sidebar", json::object());
    const json sections = sidebar.value("sections", json::object());
    const json wanted = sections.value(section, json::object());
    if (!wanted.value("visible", false)) return {};
    return wanted.value("rows", std::vector<std::string>{});
}

bool hasRow(const json& state, const std::string& section, const std::string& row) {
    const auto rows = sectionRows(state, section);
    return std::ranges::find(rows, row) != rows.end();
}

// Unlike sectionRows(), this ignores whether the section is visible. A row without a badge and a
// row that does not exist both give an empty string.
std::string rowBadge(const json& state, const std::string& section, const std::string& row) {
    const json sidebar = state.value("sidebar", json::object());
    const json sections = sidebar.value("sections", json::object());
    const json badges = sections.value(section, json::object()).value("badges", json::object());
    return badges.value(row, std::string());
}

// Looks for part anywhere within a text, so "port" is found in "Import". An empty title searches
// all windows; otherwise the title must match exactly.
bool windowSays(const json& state, const std::string& part, const std::string& title) {
    for (const auto& window : state.value("windows", json::array())) {
        if (!title.empty() && window.value("title", "") != title) continue;
        for (const auto& text : window.value("texts", json::array()))
            if (text.is_string() && text.get<std::string>().find(part) != std::string::npos)
                return true;
    }
    return false;
}

// Makes a condition for waitFor(). It owns its copy of the name, so it can outlive the caller's
// string, and it is false while the cell is absent.
std::function<bool(const json&)> showsRating(std::string name, std::int64_t rating) {
    return [name = std::move(name), rating](const json& state) {
        const json* c = cell(state, name);
        return c && (*c)["rating"] == rating;
    };
}

// ---- Reading the server's records ----

const platform::cloud::Record* assetNamed(const std::vector<platform::cloud::Record>& records,
                                          const std::string& name) {
    for (const auto& record : records) {
        if (record.recordType() != librarykit::BTSchema::RecordType::asset) continue;
        const auto* file = record.get<std::string>(librarykit::BTSchema::AssetField::fileName);
        if (file && *file == name) return &record;
    }
    return nullptr;
}

// An asset without the field gives no value, which keeps it apart from one rated 0.
std::optional<std::int64_t> ratingOf(const platform::cloud::Record& asset) {
    if (const auto* rating = asset.get<std::int64_t>(librarykit::BTSchema::AssetField::rating))
        return *rating;
    return std::nullopt;
}

void stopAndReport(Device& device) {
    // Stopping first lets the log and output include what the app writes while shutting down. They
    // are printed only if the test has failed.
    device.stop();
    if (::testing::Test::HasFailure())
        std::printf("---- %s's log ----\n%s\n---- %s's output ----\n%s\n", device.name().c_str(),
                    device.log().c_str(), device.name().c_str(), device.output().c_str());
}

void removeJourneyFolder(const fs::path& root) {
    std::error_code ec;
    // An empty root is refused, QM_KEEP_TEST_FILES keeps the folder for inspection, and errors
    // while deleting are ignored.
    if (!root.empty() && !std::getenv("QM_KEEP_TEST_FILES")) fs::remove_all(root, ec);
}

SoleDevice::SoleDevice(const std::string& folder)
    : root(platform::testing::scratchRoot() / folder) {
    fs::create_directories(root);
    device = std::make_unique<Device>("A", root / "A");
}

// The order matters: the log is read while its folder still exists, and the device is gone before
// the folder is removed, so no running app writes into it.
SoleDevice::~SoleDevice() {
    if (device) stopAndReport(*device);
    device.reset();
    removeJourneyFolder(root);
}

}  // namespace journeys
