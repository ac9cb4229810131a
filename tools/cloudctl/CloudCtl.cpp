/*
 * Runs one administrator's command on a cloud container, kept either in an embedded SQLite folder
 * or in a PostgreSQL database. run splits the arguments into words and options, checks the
 * command, opens the matching store and then works through a chain of branches, most of which call
 * server::admin on the common Store interface. PostgreSQL adds login roles, session limits and
 * warnings, reached by casting the store to PgStore, which holds only when --server was given.
 * Results go to `out` and messages to `err`; the exit code is 0 for success, 1 for a failed
 * command and 2 for a bad command line.
 */
#include "tools/cloudctl/CloudCtl.hpp"

#include <fcntl.h>
#include <libpq-fe.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/FileSystem.hpp"
#include "platform/cloud/Entitlements.hpp"
#include "platform/cloud/server/Admin.hpp"
#include "platform/cloud/server/Model.hpp"
#include "platform/cloud/server/PgStore.hpp"
#include "platform/cloud/server/SqliteStore.hpp"

namespace cloudctl {

namespace {

using namespace platform::cloud;

// Goes to `out` with code 0 for --help, and to `err` with code 2 when the command line does not
// fit. A new command needs its line here, its words in run's list and a branch of its own.
constexpr const char* usage =
    "usage: cloudctl --container DIR COMMAND   (the embedded store's folder)\n"
    "       cloudctl --server CONNINFO COMMAND (a PostgreSQL database, as its administrator)\n"
    "  init                                  make the container and install the schema\n"
    "  user add [--email A] [--phone P] [--name \"Given Family\"] [--quota BYTES]\n"
    "           [--write-settings FILE]      add a user (and write its cloud.json)\n"
    "  user list                             list users\n"
    "  schema deploy                         install the shipped schema, then copy\n"
    "                                        Development's schema into Production\n"
    "  tokens expire                         make every change token expire\n"
    "  gc                                    drop tombstones older than 30 days\n"
    "  zone purge --env development|production --owner RECORD_NAME --zone NAME\n"
    "  web-reader add --write-passfile FILE  (PostgreSQL) a role for the public gallery service,\n"
    "                                        its password in FILE; prints its connection string\n"
    "  A user's settings file (--write-settings) goes to\n"
    "  $XDG_CONFIG_HOME/Mossgardener/cloud.json, mode 0600, in the home that runs the program.\n";

// `words` holds the command in the order typed; `values` maps an option's name, without its
// dashes, to its value. Names are not checked, so --server and --email lie side by side in one
// map.
struct Options {
    std::vector<std::string> words;
    std::map<std::string, std::string> values;
};

// Words and options may come in any order: "--container /c user add --email a" gives the words
// user, add and the values container=/c, email=a. There are no switches; whatever follows an
// option is its value, even if it starts with dashes.
std::optional<Options> parse(const std::vector<std::string>& args, std::ostream& err) {
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i].starts_with("--")) {
            if (i + 1 >= args.size()) {
                err << "cloudctl: " << args[i] << " needs a value\n";
                return std::nullopt;
            }
            // An option given twice keeps its last value.
            options.values[args[i].substr(2)] = args[i + 1];
            ++i;
        } else {
            options.words.push_back(args[i]);
        }
    }
    return options;
}

// A file that will hold a password may not be a link: its bytes would land
// wherever the link points.
bool refusedLink(const std::filesystem::path& path, std::ostream& err) {
    // lstat looks at the link itself, so a link whose target does not exist is found too.
    struct stat info {};
    // False means "not a link" and covers a missing path and any lstat error; writeSecretFile
    // meets those again when it opens the file.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return false;
    err << "cloudctl: " << path.string()
        << " is a symbolic link; refusing to write a password there\n";
    return true;
}

// Writes a file that holds a password: 0600 whatever the file had, never
// through a link. An existing file is narrowed to 0600 before the new bytes
// go in, and the write fails if the file is replaced meanwhile.
bool writeSecretFile(const std::filesystem::path& path, std::string_view text, std::ostream& err) {
    if (refusedLink(path, err)) return false;
    platform::WriteOptions options;
    options.newFileMode = 0600;
    options.requireUnchanged = true;
    // The open decides between an existing file and a new one. O_NOFOLLOW makes it fail if a link
    // has taken the path since the check above, and that ends in the error branch below.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        struct stat info {};
        // fstat and fchmod work on the open descriptor, so the file that is checked is the one
        // that is narrowed. A folder can be opened for reading too; S_ISREG turns it away.
        bool narrowed = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::fchmod(fd, 0600) == 0;
        if (narrowed) {
            // The identity is taken after the mode change, so it describes the file as it now is,
            // and the write below is tied to it.
            auto now = platform::FileSystem::stat(path, false);
            if (now) options.expected = platform::FileIdentity::of(*now);
        }
        ::close(fd);
        // Either failure stops here, before any byte of the password is written.
        if (!narrowed || !options.expected) {
            err << "cloudctl: cannot make " << path.string() << " readable by its owner alone\n";
            return false;
        }
    } else if (errno != ENOENT) {
        err << "cloudctl: cannot write " << path.string() << ": " << std::strerror(errno) << "\n";
        return false;
    }
    auto written = platform::FileSystem::writeAtomically(path, text, options);
    if (!written) {
        err << "cloudctl: cannot write " << path.string() << ": " << written.error().description()
            << "\n";
        return false;
    }
    return true;
}

// Returns the exit code 1, so that a caller can report and leave in one statement.
int failed(std::ostream& err, const CloudError& error) {
    err << "cloudctl: " << error.description;
    if (!error.userInfo.empty()) err << " (" << error.userInfoText() << ")";
    err << "\n";
    return 1;
}

// The settings a PostgreSQL user signs in with: the server's address from the
// administrator's connection string, the user's own role and password.
nlohmann::json postgresSettings(const std::string& conninfo,
                                const server::PgStore::LoginRole& role) {
    // Starts with the new role's own name and password. The administrator's user and password are
    // in the connection string as well, but the loop below copies only the keys it lists.
    nlohmann::json pg = {{"user", role.role}, {"password", role.password}};
    char* message = nullptr;
    // On a bad string the parser returns null and may set a message, which has to be freed. It
    // fills in no defaults, so only what the string itself names has a value.
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &message);
    PQfreemem(message);
    // The array ends with an entry whose keyword is null. After a failed parse `options` is null,
    // the loop does nothing and the settings hold the user and password alone.
    for (auto* o = options; o && o->keyword; ++o) {
        if (!o->val) continue;
        std::string key = o->keyword;
        if (key == "host" || key == "dbname" || key == "sslmode" || key == "sslrootcert")
            pg[key] = o->val;
        // The port is stored as a number, the other keys as text: "host=db port=5433" gives
        // "host": "db" and "port": 5433. addWebReader counts on this when it turns the values back
        // into text.
        if (key == "port") pg[key] = std::atoi(o->val);
    }
    PQconninfoFree(options);
    return {{"version", 1}, {"backend", "postgresql"}, {"postgresql", pg}};
}

// Hides the server's sessions from users' roles and says what stays open;
// warnings only, the command itself succeeded.
void hideSessions(server::PgStore& store, std::ostream& err) {
    // Returns nothing, so callers go on whatever happens here. `here` speaks of this database,
    // `otherDatabases` of the others that users' roles may still connect to.
    auto shown = store.hideSessions();
    if (!shown) {
        err << "cloudctl: cannot hide the server's sessions from users: "
            << shown.error().description << "\n";
        return;
    }
    if (shown->here)
        err << "cloudctl: users' roles still see every session's role in pg_stat_activity; "
               "run this command as a superuser to hide them\n";
    if (!shown->otherDatabases.empty()) {
        err << "cloudctl: users' roles may also connect to";
        for (const auto& name : shown->otherDatabases) err << " " << name;
        err << ", where pg_stat_activity shows every session's role; let members of ck_user reach "
               "this database alone in pg_hba.conf, or revoke CONNECT on those from PUBLIC\n";
    }
}

// Gives users' and readers' roles their limits back, as every command on
// PostgreSQL does first, and says when the server has too few sessions for
// them; none when it could not.
std::optional<server::PgStore::RoleLimits> limitRoles(server::PgStore& store, std::ostream& err) {
    // A failure is reported but does not stop the command; run then only skips the check for
    // another user's room.
    auto limited = store.limitRoles();
    if (!limited) {
        err << "cloudctl: cannot put back the limits of users' roles: "
            << limited.error().description << "\n";
        return std::nullopt;
    }
    // Too few sessions is a warning at this point. Only adding a user is refused for it, in
    // roomForAnotherUser.
    if (!limited->limits.fits)
        err << "cloudctl: the server gives roles that are not superusers " << limited->sessions
            << " sessions, too few for the roles of " << limited->users << " users at "
            << limited->limits.perUser << " sessions each, the gallery reader's "
            << limited->limits.perReader << " and room for the administrator (it holds "
            << server::PgStore::mostUsers(limited->sessions, 0) << " users); raise "
            << "max_connections\n";
    return *limited;
}

// Whether the server holds one user more, each of whose computers can then
// always connect; said on `err` when it does not.
bool roomForAnotherUser(const server::PgStore::RoleLimits& limited, std::ostream& err) {
    // Asks for one user more than there are now, so it has to run before the user is added. With
    // room for 10 users and 9 present the tenth passes; with 10 present the eleventh is refused.
    if (server::PgStore::sessionLimits(limited.sessions, 0, limited.users + 1).fits) return true;
    err << "cloudctl: the server gives roles that are not superusers " << limited.sessions
        << " sessions, room for the roles of " << server::PgStore::mostUsers(limited.sessions, 0)
        << " users, and the container has " << limited.users
        << ": another user's computers could not always connect; raise max_connections. "
           "No user was added\n";
    return false;
}

// A role that reads public records alone, for the gallery service: its
// password goes into a libpq password file, the connection string that names
// the file goes out.
int addWebReader(server::PgStore& store, const std::string& conninfo, const Options& o,
                 std::ostream& out, std::ostream& err) {
    auto file = o.values.find("write-passfile");
    if (file == o.values.end()) {
        err << "cloudctl: a web reader needs --write-passfile FILE for its password\n";
        return 2;
    }
    // The file option and a link are checked before the role is made, so a command refused for
    // either adds no role to the database.
    if (refusedLink(file->second, err)) return 1;
    auto role = store.createPublicReaderRole();
    if (!role) return failed(err, role.error());
    // Any host, port and database: the connection string below names them.
    if (!writeSecretFile(file->second, "*:*:*:" + role->role + ":" + role->password + "\n", err))
        return 1;
    // Copies the inner object, because the settings it comes from are a temporary that ends with
    // this statement.
    const auto settings = postgresSettings(conninfo, *role)["postgresql"];
    std::string line;
    // Only these keys are printed, in this order, so the password in `settings` stays out of the
    // output. A key missing from the administrator's string is left out, as in "host=db port=5433
    // user=R passfile=F".
    for (const char* key : {"host", "port", "dbname", "sslmode", "sslrootcert"}) {
        if (!settings.contains(key)) continue;
        const auto& value = settings[key];
        line += std::string(key) + "=" +
                (value.is_string() ? value.get<std::string>() : std::to_string(value.get<int>())) +
                " ";
    }
    out << line << "user=" << role->role << " passfile=" << file->second << "\n";
    return 0;
}

// Where init may make a container: a new or empty folder, or one that holds
// a container already (init then brings it up to date). Any other path is
// left as it is, with the reason on `err`.
bool mayMakeContainer(const std::filesystem::path& folder, std::ostream& err) {
    std::error_code ec;
    // Looks at the path without following a link, so a link to nothing counts as present. The next
    // check follows it, finds no folder and refuses.
    const auto status = std::filesystem::symlink_status(folder, ec);
    if (!std::filesystem::exists(status)) return true;
    if (!std::filesystem::is_directory(std::filesystem::status(folder, ec))) {
        err << "cloudctl: " << folder.string() << " is not a folder; nothing was changed\n";
        return false;
    }
    // An existing container passes here, before the test for an empty folder that it could not
    // pass.
    auto found = server::SqliteStore::requireContainer(folder);
    if (found) return true;
    // A container.sqlite that is not accepted as a container is reported with the store's own
    // reason, which says more than "not empty" would.
    if (std::filesystem::exists(std::filesystem::symlink_status(folder / "container.sqlite", ec))) {
        err << "cloudctl: " << found.error().description << "; nothing was changed\n";
        return false;
    }
    // A folder that cannot be read sets `ec` and is refused too, since nothing shows that it is
    // empty.
    if (!std::filesystem::is_empty(folder, ec) || ec) {
        err << "cloudctl: " << folder.string()
            << " is not empty; init makes a container only in a new or empty folder, and nothing "
               "was changed\n";
        return false;
    }
    return true;
}

// No value means the option was not given; an option given as an empty text still counts as given.
std::optional<std::string> optionValue(const Options& o, const char* key) {
    auto it = o.values.find(key);
    if (it == o.values.end()) return std::nullopt;
    return it->second;
}

// The user `user add` asks for; none, said on `err`, for a bad command line.
std::optional<server::admin::NewUser> newUserFrom(const Options& o, std::ostream& err) {
    server::admin::NewUser user;
    auto value = [&](const char* key) { return optionValue(o, key); };
    // The new role's password is not printed, so without a settings file nobody could learn it.
    // Asking for the file here stops the command before a store is opened.
    if (value("server") && !value("write-settings")) {
        err << "cloudctl: a PostgreSQL user needs --write-settings FILE for its password\n";
        return std::nullopt;
    }
    user.email = value("email");
    user.phone = value("phone");
    if (auto name = value("name")) {
        // Splits at the last space: "Mary Ann Lee" gives the given name "Mary Ann" and the family
        // name "Lee". A single word is a given name alone.
        auto space = name->rfind(' ');
        if (space == std::string::npos) {
            user.givenName = *name;
        } else {
            user.givenName = name->substr(0, space);
            user.familyName = name->substr(space + 1);
        }
    }
    if (auto quota = value("quota")) {
        std::int64_t bytes = -1;
        auto [end, ec] = std::from_chars(quota->data(), quota->data() + quota->size(), bytes);
        // The whole text must be a number: "10GB" stops at the G and is refused, as are a value
        // too large for 64 bits and a negative one. Without --quota the field stays unset.
        if (ec != std::errc() || end != quota->data() + quota->size() || bytes < 0) {
            err << "cloudctl: --quota needs a number of bytes\n";
            return std::nullopt;
        }
        user.quotaBytes = bytes;
    }
    return user;
}

int addUser(platform::cloud::server::Store& store, const server::admin::NewUser& user,
            const Options& o, const std::filesystem::path& container, std::ostream& out,
            std::ostream& err) {
    auto value = [&](const char* key) { return optionValue(o, key); };
    // Checked before the user is added, so a link in the file's place does not leave a user
    // without settings.
    if (auto file = value("write-settings"); file && refusedLink(*file, err)) return 1;
    auto row = server::admin::addUser(store, user);
    if (!row) return failed(err, row.error());
    std::error_code ec;
    nlohmann::json settings;
    // The embedded store needs no password; its settings name the folder and the user's record
    // name. The path is made absolute so that it holds from any working directory.
    if (!value("server"))
        settings = {{"version", 1},
                    {"backend", "sqlite"},
                    {"sqlite",
                     {{"container", std::filesystem::absolute(container, ec).string()},
                      {"user", row->recordName}}}};
    if (auto conninfo = value("server")) {
        // A role of the user's own; its password goes only into the settings file.
        auto role = static_cast<server::PgStore&>(store).createLoginRole(row->recordName);
        if (!role) return failed(err, role.error());
        settings = postgresSettings(*conninfo, *role);
        hideSessions(static_cast<server::PgStore&>(store), err);
    }
    // For the embedded store the file is optional: without it the user is added and only the
    // record name is printed.
    if (auto file = value("write-settings"))
        if (!writeSecretFile(*file, settings.dump(2) + "\n", err)) return 1;
    // The record name is printed last, so a script that finds it on `out` knows that the settings
    // file, if asked for, was written.
    out << row->recordName << "\n";
    return 0;
}

}  // namespace

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // Handled before parse, which would take --help for an option that lacks its value.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        out << usage;
        return 0;
    }
    auto options = parse(args, err);
    if (!options) return 2;
    auto container = options->values.find("container");
    auto serverInfo = options->values.find("server");
    const bool pg = serverInfo != options->values.end();
    // Exactly one of --container and --server must be given. With neither, both sides are true;
    // with both, both are false; either way they are equal and the usage is shown.
    if ((container == options->values.end()) == !pg || options->words.empty()) {
        err << usage;
        return 2;
    }
    const auto& w = options->words;
    // Compares the whole command, count and order included, so "user add extra" matches nothing.
    auto is = [&](std::initializer_list<const char*> words) {
        if (w.size() != words.size()) return false;
        std::size_t i = 0;
        for (const char* word : words)
            if (w[i++] != word) return false;
        return true;
    };
    // The command line is checked before a store is opened, and only init
    // makes a container: another command given a folder without one fails
    // and leaves nothing behind.
    if (!(is({"init"}) || is({"user", "add"}) || is({"web-reader", "add"}) ||
          is({"user", "list"}) || is({"schema", "deploy"}) || is({"gc"}) ||
          is({"tokens", "expire"}) || is({"zone", "purge"}))) {
        err << usage;
        return 2;
    }
    std::optional<server::admin::NewUser> newUser;
    // The assignment sits inside the condition, so for "user add" `newUser` is filled from here
    // on, and addUser may dereference it below.
    if (is({"user", "add"}) && !(newUser = newUserFrom(*options, err))) return 2;
    std::optional<Environment> purgedEnvironment;
    if (is({"zone", "purge"})) {
        const auto env = optionValue(*options, "env");
        // Only the two exact names count. A missing or misspelt --env leaves this empty and ends
        // in the usage text, so a purge has no default environment.
        purgedEnvironment = env == "development"  ? std::optional(Environment::development)
                            : env == "production" ? std::optional(Environment::production)
                                                  : std::nullopt;
        if (!purgedEnvironment || !options->values.count("owner") ||
            !options->values.count("zone")) {
            err << usage;
            return 2;
        }
    }
    if (is({"web-reader", "add"}) && !pg) {
        err << "cloudctl: the embedded store is read by the gallery service as a file\n";
        return 2;
    }
    std::shared_ptr<server::Store> opened;
    if (pg) {
        auto store = server::PgStore::open(serverInfo->second);
        if (!store) {
            const auto& info = store.error().userInfo;
            // An error that names a missing database gets its own advice, since init installs into
            // a database but does not create one. Any other error is reported as it stands.
            const auto missing = std::ranges::find_if(
                info, [](const auto& pair) { return pair.first == "database"; });
            if (store.error().code != CloudErrorCode::badContainer || missing == info.end())
                return failed(err, store.error());
            err << "cloudctl: " << store.error().description << "; make it first, as the "
                << "server's administrator: createdb " << missing->second
                << " (or CREATE DATABASE), then run init\n";
            return 1;
        }
        // Runs for every PostgreSQL command, even one that only lists. When the limits could not
        // be put back, `limited` is empty and a user is added without the room check.
        const auto limited = limitRoles(**store, err);
        if (is({"user", "add"}) && limited && !roomForAnotherUser(*limited, err)) return 1;
        opened = *store;
    } else {
        // The folder is checked before SqliteStore::open, which may create files in it; the other
        // commands use openExisting.
        if (is({"init"}) && !mayMakeContainer(container->second, err)) return 1;
        auto store = is({"init"}) ? server::SqliteStore::open(container->second)
                                  : server::SqliteStore::openExisting(container->second);
        if (!store) return failed(err, store.error());
        opened = *store;
    }
    // A plain reference for the branches below; `opened` keeps the store alive until run returns.
    server::Store& store = *opened;
    const std::filesystem::path folder =
        pg ? std::filesystem::path() : std::filesystem::path(container->second);
    if (is({"init"})) {
        auto identifier = options->values.count("identifier")
                              ? options->values["identifier"]
                              : std::string(platform::Entitlements::programContainer);
        // Read before Model::make, so that the closing message tells what init found: a new
        // container or one brought up to date. The inner block ends this transaction before the
        // same store is used again.
        bool existed = false;
        {
            auto t = store.begin(false);
            if (!t) return failed(err, t.error());
            auto known = (*t)->meta("container_identifier");
            if (!known) return failed(err, known.error());
            existed = !known->empty();
        }
        auto clock = platform::Clock::sharedPointer();
        auto made = server::Model::make(opened, identifier, Environment::development, "", *clock);
        if (!made) return failed(err, made.error());
        if (auto r = server::admin::installShippedSchema(store); !r) return failed(err, r.error());
        if (pg) hideSessions(static_cast<server::PgStore&>(store), err);
        // The empty role serves only to reuse the parser for the database's name, which comes out
        // empty if the string does not give one.
        const std::string where =
            pg ? "the database " +
                     postgresSettings(serverInfo->second, {})["postgresql"].value("dbname", "")
               : folder.string();
        out << (existed ? "The container " + identifier + " in " + where + " is up to date"
                        : "Made the container " + identifier + " in " + where)
            << ", with the program's record types in Development and Production\n";
        return 0;
    }
    if (is({"user", "add"})) return addUser(store, *newUser, *options, folder, out, err);
    if (is({"web-reader", "add"}))
        return addWebReader(static_cast<server::PgStore&>(store), serverInfo->second, *options, out,
                            err);
    if (is({"user", "list"})) {
        auto users = server::admin::listUsers(store);
        if (!users) return failed(err, users.error());
        // One line for each user, with tabs between record name, email, phone and full name.
        // Missing values are left empty, so the columns keep their places.
        for (const auto& user : *users)
            out << user.recordName << "\t" << user.email.value_or("") << "\t"
                << user.phone.value_or("") << "\t" << user.givenName.value_or("") << " "
                << user.familyName.value_or("") << "\n";
        return 0;
    }
    if (is({"schema", "deploy"})) {
        // The shipped schema first, so a container made before a type or field existed has it.
        if (auto r = server::admin::installShippedSchema(store); !r) return failed(err, r.error());
        // Comes second on purpose: it copies Development into Production, so types installed a
        // moment before reach both.
        if (auto r = server::admin::deploySchema(store); !r) return failed(err, r.error());
        return 0;
    }
    if (is({"gc"})) {
        auto purged = server::admin::collectGarbage(store, platform::Date::now());
        if (!purged) return failed(err, purged.error());
        out << *purged << " tombstones removed\n";
        return 0;
    }
    if (is({"tokens", "expire"})) {
        if (auto r = server::admin::expireTokens(store); !r) return failed(err, r.error());
        return 0;
    }
    // The last command left is "zone purge", which has no test of its own here. A command added to
    // the list above without a branch would fall through to this point, where `purgedEnvironment`
    // is empty.
    if (auto r = server::admin::purgeZone(store, *purgedEnvironment, options->values["owner"],
                                          options->values["zone"]);
        !r)
        return failed(err, r.error());
    return 0;
}

}  // namespace cloudctl
