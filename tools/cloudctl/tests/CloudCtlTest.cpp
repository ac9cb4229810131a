/*
 * Runs command lines through cloudctl::run inside the test process and compares its status and two
 * streams with what the command left in files, SQLite containers and PostgreSQL databases. Tests
 * that need a server first take a scratch database; without one they skip, or run just their
 * SQLite half. The usual path is init, then user add, whose printed record name and written
 * settings file feed the next step. Server tests then sign in as the new role, through libpq or
 * PgStore, to see what it may do. The last test saves a list of fully filled records into both
 * environments to prove the shipped schema covers them.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "library-kit/BTAssetHistoryRecord.hpp"
#include "library-kit/BTAssetProxyRecord.hpp"
#include "library-kit/BTAssetRecord.hpp"
#include "library-kit/BTCollectionRecord.hpp"
#include "library-kit/BTFolderRecord.hpp"
#include "library-kit/BTOriginalRecords.hpp"
#include "library-kit/BTPublishedGalleryRecord.hpp"
#include "library-kit/BTSchema.hpp"
#include "library-kit/GalleryRecord.hpp"
#include "platform/FileSystem.hpp"
#include "platform/UUID.hpp"
#include "platform/cloud/CloudSettings.hpp"
#include "platform/cloud/Container.hpp"
#include "platform/cloud/server/PgStore.hpp"
#include "platform/cloud/server/SqliteStore.hpp"
#include "platform/cloud/values/FieldValue.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "suite-sync-documents/SDDocumentRecord.hpp"
#include "suite-sync-documents/SuiteDocsSchema.hpp"
#include "tools/cloudctl/CloudCtl.hpp"

namespace {

// What one command line gave back. Inside a TEST body the type has to be written ::Run, because
// testing::Test has a member function named Run that hides it.
struct Run {
    int status;
    std::string out, err;
};

// Stands in for a shell: string streams take the place of the standard output and error, so a test
// can compare the text exactly. What libpq itself prints to the process's standard error does not
// pass through here; standardErrorOf catches that.
Run cloudctl(std::vector<std::string> args) {
    std::ostringstream out, err;
    int status = cloudctl::run(args, out, err);
    return {status, out.str(), err.str()};
}

// A database of its own on the PostgreSQL test server, dropped with the
// object; `server` is the administrator's connection string to it.
class CloudCtlScratchDatabase {
public:
    // False when there is no test server (a failure in CI).
    bool open() {
        // The variable holds a connection string in libpq's keyword=value form, since a dbname is
        // appended to it below. An empty value counts as unset.
        const char* admin = std::getenv("QM_TEST_PG");
        if (!admin || !*admin) {
            // Outside CI the missing server just gives false and the caller skips. With CI set to
            // exactly "true" a failure is recorded first, and GoogleTest reports a test that has
            // failed and then skips as failed, so server tests cannot drop out of CI unnoticed.
            const char* ci = std::getenv("CI");
            if (ci && std::string(ci) == "true") ADD_FAILURE() << "QM_TEST_PG is not set";
            return false;
        }
        // The random part keeps test processes that share a server apart. Eight characters stop
        // short of the first hyphen in a UUID's text, so the name can stand in SQL without quotes.
        name_ = "qm_cloudctl_" + platform::UUID::random().string().substr(0, 8);
        conn_ = PQconnectdb(admin);
        // A failed connection stays in conn_, because libpq wants PQfinish called for it too; the
        // destructor does that.
        if (PQstatus(conn_) != CONNECTION_OK) {
            ADD_FAILURE() << PQerrorMessage(conn_);
            return false;
        }
        PQclear(PQexec(conn_, ("CREATE DATABASE " + name_).c_str()));
        // libpq takes the last value when a keyword is repeated, so the appended dbname wins over
        // one in the administrator's string: "host=localhost dbname=postgres" followed by "
        // dbname=qm_cloudctl_1a2b3c4d" opens the second database.
        server = std::string(admin) + " dbname=" + name_;
        return true;
    }
    ~CloudCtlScratchDatabase() {
        // An open() that found no test server made no connection, so there is nothing to drop or
        // close.
        if (!conn_) return;
        // PostgreSQL refuses to drop a database that has sessions in it; FORCE ends those a failed
        // test left open. The command goes through conn_, which is connected to the
        // administrator's database, as a session cannot drop the database it is in.
        if (!name_.empty())
            PQclear(PQexec(conn_, ("DROP DATABASE " + name_ + " WITH (FORCE)").c_str()));
        PQfinish(conn_);
    }
    // Empty until open() succeeds. The dbname stands last in it, and
    // InitSaysWhatTheDatabaseLacksAndNothingElse relies on that when it lengthens the name by
    // appending to this string.
    std::string server;

private:
    // Kept open for the object's whole life, because the destructor drops the database through it.
    PGconn* conn_ = nullptr;
    std::string name_;
};

// Follows one user from the command line to an open container: the record name comes from the
// command's output, the container's folder from the settings file, and the two together have to
// open the container.
TEST(CloudCtl, MakesUsersWhoseSettingsOpenTheirContainer) {
    auto folder = platform::testing::makeScratchFolder("cloudctl");
    auto dir = (folder / "container").string();
    ASSERT_EQ(cloudctl({"--container", dir, "init"}).status, 0);
    auto settings = folder / "cloud.json";
    auto added = cloudctl({"--container", dir, "user", "add", "--email", "ada@example.org",
                           "--name", "Ada Maria Rowe", "--write-settings", settings.string()});
    ASSERT_EQ(added.status, 0) << added.err;
    // The command prints the record name and a newline; cutting the last character leaves the bare
    // name, which the settings file and the user list must repeat.
    std::string recordName = added.out.substr(0, added.out.size() - 1);
    EXPECT_EQ(recordName.size(), 33u);

    struct stat info {};
    ASSERT_EQ(::stat(settings.c_str(), &info), 0);
    // st_mode also holds the kind of file, so the mask keeps just the permission bits for the
    // comparison.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    auto json = platform::FileSystem::readJSON(settings);
    ASSERT_TRUE(json);
    EXPECT_EQ((*json)["backend"], "sqlite");
    EXPECT_EQ((*json)["sqlite"]["user"], recordName);

    auto list = cloudctl({"--container", dir, "user", "list"});
    // The columns are separated by tabs, and a column without a value keeps its tab: hence the two
    // tabs in a row between the address and the name.
    EXPECT_NE(list.out.find(recordName + "\tada@example.org\t\tAda Maria Rowe"), std::string::npos);

    platform::cloud::ContainerConfig config;
    // The folder is taken from the settings file, not from dir, so a wrong path written there
    // makes the open below fail.
    config.sqliteFolder = (*json)["sqlite"]["container"].get<std::string>();
    config.user = recordName;
    config.assetFolder = folder / "assets";
    auto container =
        platform::cloud::Container::open("iCloud.tollbridgeyards.mossgardener", config);
    ASSERT_TRUE(container);
    EXPECT_EQ((*container)->accountStatus(), platform::cloud::AccountStatus::available);
}

// A settings file holds a password: whatever was there, it ends 0600, and a
// link in its place is refused with the file it points at untouched.
TEST(CloudCtl, WritesSettingsOwnerOnlyAndNeverThroughALink) {
    auto folder = platform::testing::makeScratchFolder("cloudctl");
    auto dir = (folder / "container").string();
    ASSERT_EQ(cloudctl({"--container", dir, "init"}).status, 0);
    // Adds a user without an e-mail address or phone number, so the repeated calls on one
    // container cannot be refused for sharing an address.
    auto add = [&](const std::filesystem::path& settings) {
        return cloudctl({"--container", dir, "user", "add", "--write-settings", settings.string()});
    };
    // Two modes that let others read and one that does not even let the owner write: a command
    // that opened the old 0400 file for writing would fail on it unless run as root.
    for (mode_t before : {0644u, 0666u, 0400u}) {
        // to_string writes the mode in decimal, so 0644 gives the file existing-420, 0666
        // existing-438 and 0400 existing-256; the failure messages below show the same numbers.
        auto settings = folder / ("existing-" + std::to_string(before));
        ASSERT_TRUE(platform::FileSystem::writeAtomically(settings, "{}", before));
        // The mode given when a file is made can lose bits to the umask (0666 becomes 0644 under
        // 022). chmod sets it exactly, so the test really starts from the mode it names.
        ASSERT_EQ(::chmod(settings.c_str(), before), 0);
        auto added = add(settings);
        ASSERT_EQ(added.status, 0) << added.err;
        struct stat info {};
        // lstat looks at the path itself, so a link left there would not pass for the file behind
        // it. The wider mask 07777 also shows a stray set-user-ID, set-group-ID or sticky bit.
        ASSERT_EQ(::lstat(settings.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u) << before;
        // The old content was "{}", so the key proves that the settings were written and not just
        // the mode changed.
        EXPECT_TRUE(platform::FileSystem::readJSON(settings)->contains("sqlite")) << before;
    }
    auto target = folder / "elsewhere.json";
    ASSERT_TRUE(platform::FileSystem::writeAtomically(target, "untouched", 0644));
    auto link = folder / "linked.json";
    std::filesystem::create_symlink(target, link);
    auto refused = add(link);
    EXPECT_NE(refused.status, 0);
    // The message has to name the path the user typed, not the file the link leads to.
    EXPECT_NE(refused.err.find(link.string()), std::string::npos) << refused.err;
    // There are two ways to get this wrong: renaming a new file over the path would replace the
    // link, which this check sees, and writing through the link would change the target, which the
    // next one sees.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(*platform::FileSystem::readUTF8(target), "untouched");
}

// Separates the two failing statuses: 2 for a command line that cannot be understood, 1 for a
// well-formed command that could not be carried out.
TEST(CloudCtl, RefusesBadCommandLines) {
    auto dir = (platform::testing::makeScratchFolder("cloudctl") / "c").string();
    // In order: no words at all, no store, no command, half a command, a quota that is not a
    // number, an environment that does not exist and an option without its value.
    const std::vector<std::vector<std::string>> lines = {
        {},
        {"init"},
        {"--container", dir},
        {"--container", dir, "user"},
        {"--container", dir, "user", "add", "--quota", "lots"},
        {"--container", dir, "zone", "purge", "--env", "staging", "--owner", "_x", "--zone", "z"},
        {"--container"},
    };
    for (const auto& line : lines) {
        auto r = cloudctl(line);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_FALSE(r.err.empty());
    }
    // The same command as the "staging" line above but with a real environment, so it gets past
    // the reading of its words. It then fails with 1, as init was not run on this folder.
    auto purge = cloudctl({"--container", dir, "zone", "purge", "--env", "development", "--owner",
                           "_nobody", "--zone", "z"});
    EXPECT_EQ(purge.status, 1);
}

// Only init makes a container: another command, or a mistyped one, given a
// folder without one says so and leaves no folder behind.
TEST(CloudCtl, OnlyInitMakesAContainer) {
    // The scratch folder exists but "not-made" inside it does not, so a folder appearing at this
    // path can only come from the command under test.
    const auto dir = platform::testing::makeScratchFolder("cloudctl") / "not-made";
    // The last entry is the mistyped command. The loop asks just for a status other than 0,
    // because a wrong word and a missing container need not fail with the same one.
    for (const std::vector<std::string>& words : {std::vector<std::string>{"user", "list"},
                                                  {"gc"},
                                                  {"schema", "deploy"},
                                                  {"user", "add", "--email", "ada@example.org"},
                                                  {"user", "lst"}}) {
        std::vector<std::string> line{"--container", dir.string()};
        line.insert(line.end(), words.begin(), words.end());
        const auto r = cloudctl(line);
        EXPECT_NE(r.status, 0) << words.front();
        EXPECT_FALSE(r.err.empty()) << words.front();
        // Looked at after each command and not once at the end, so the failure names the command
        // that made the folder.
        EXPECT_FALSE(std::filesystem::exists(dir)) << words.front();
    }
    EXPECT_NE(cloudctl({"--container", dir.string(), "gc"}).err.find("There is no cloud container"),
              std::string::npos);
    // The same gc now succeeds, which shows that the earlier refusal was about the missing
    // container and not about the command.
    ASSERT_EQ(cloudctl({"--container", dir.string(), "init"}).status, 0);
    EXPECT_EQ(cloudctl({"--container", dir.string(), "gc"}).status, 0);
}

// A folder's entries with their modes and bytes, to see that nothing changed.
std::string folderState(const std::filesystem::path& folder) {
    // Works by recursion: a file gives its mode and bytes, a folder its mode and then "name:" with
    // the state of each entry. Modes are in decimal, so a 0755 folder holding a 0644 file a with
    // the byte x gives "493 a:420 x". Times are left out, so rewriting a file with the same bytes
    // does not show.
    std::string state;
    struct stat info {};
    // lstat does not follow a link, so a link to a folder is not walked into. A path that does not
    // exist has a state too, and can be compared like the others.
    if (::lstat(folder.c_str(), &info) != 0) return "missing";
    state = std::to_string(info.st_mode & 07777);
    if (!S_ISDIR(info.st_mode)) {
        std::ifstream in(folder, std::ios::binary);
        return state + " " + std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        entries.push_back(entry.path().filename().string() + ":" + folderState(entry.path()));
    // A directory iterator gives entries in no set order; without the sort, two looks at an
    // unchanged folder could differ.
    std::ranges::sort(entries);
    for (const auto& entry : entries) state += " " + entry;
    return state;
}

// An SQLite database that is not a container, as another program leaves one.
void writeForeignDatabase(const std::filesystem::path& file) {
    // The helper returns void because the ASSERT macros leave a function by a plain return. That
    // ends the helper alone: the calling test goes on.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('mine')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Closed before the caller records the folder's state, so that SQLite has finished with the
    // file and what is compared afterwards is the command's doing.
    sqlite3_close(db);
}

// init makes a container in a new or empty folder, or opens the one a
// folder holds; any other folder, or a path that is not a folder, it leaves
// exactly as it was and says why.
TEST(CloudCtl, InitMakesAContainerOnlyInANewOrEmptyFolder) {
    const auto folder = platform::testing::makeScratchFolder("cloudctl-init");
    auto init = [](const std::filesystem::path& dir) {
        return cloudctl({"--container", dir.string(), "init"});
    };
    // Neither "new" nor "container" exists yet, so init has to make the parent folder as well.
    const auto fresh = folder / "new" / "container";
    const auto first = init(fresh);
    EXPECT_EQ(first.status, 0) << first.err;
    // A first init says "Made"; on a container that is already there it says "is up to date", as
    // checked further down. The whole text is compared, so a change of wording in the tool has to
    // be made here too.
    EXPECT_EQ(first.out, "Made the container iCloud.tollbridgeyards.mossgardener in " +
                             fresh.string() +
                             ", with the program's record types in Development and Production\n");
    const auto empty = folder / "empty";
    std::filesystem::create_directory(empty);
    // An empty folder that others can read: init has to tighten its mode as well as fill it, which
    // the check for owner_all (0700) below would otherwise not prove.
    ASSERT_EQ(::chmod(empty.c_str(), 0755), 0);
    EXPECT_EQ(init(empty).status, 0);
    for (const auto& made : {fresh, empty}) {
        EXPECT_EQ(std::filesystem::status(made).permissions(), std::filesystem::perms::owner_all);
        // Running init a second time must be harmless: it succeeds, reports the container as it
        // stands and leaves it usable for the user list that follows.
        const auto again = init(made);
        EXPECT_EQ(again.status, 0) << "again, on the container it made";
        EXPECT_EQ(again.out, "The container iCloud.tollbridgeyards.mossgardener in " +
                                 made.string() +
                                 " is up to date, with the program's record types in "
                                 "Development and Production\n");
        EXPECT_EQ(cloudctl({"--container", made.string(), "user", "list"}).status, 0);
    }

    // One thing init has to refuse: make puts it at the path, and said is the part of the message
    // that gives the reason. The name is both the entry's file name and the label in failures.
    struct Case {
        std::string name;
        std::function<void(const std::filesystem::path&)> make;
        std::string said;
    };
    const Case cases[] = {
        {"photos",
         [](const std::filesystem::path& dir) {
             // The folder gets mode 0755, not the 0700 init gives its own, so folderState would
             // show it if init changed the mode before refusing. A file and a subfolder cover both
             // kinds of content.
             std::filesystem::create_directory(dir);
             ::chmod(dir.c_str(), 0755);
             std::ofstream(dir / "IMG_0001.jpg") << "a photo";
             std::filesystem::create_directory(dir / "Trips");
         },
         "is not empty"},
        {"text-named-container",
         [](const std::filesystem::path& dir) {
             std::filesystem::create_directory(dir);
             // The temporary stream closes at the end of the statement, so the bytes are in the
             // file before the state is recorded.
             std::ofstream(dir / "container.sqlite") << "not a database";
         },
         "is not a cloud container"},
        {"foreign-database",
         [](const std::filesystem::path& dir) {
             std::filesystem::create_directory(dir);
             // A well-formed SQLite file, unlike the text above: that SQLite can open it must not
             // be enough for it to pass as a container.
             writeForeignDatabase(dir / "container.sqlite");
         },
         "is not a cloud container"},
        {"a-file", [](const std::filesystem::path& path) { std::ofstream(path) << "notes"; },
         "is not a folder"},
    };
    for (const auto& c : cases) {
        const auto dir = folder / c.name;
        c.make(dir);
        // Recorded after the case is set up and before init runs, so a difference is init's own.
        const std::string before = folderState(dir);
        const auto r = init(dir);
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_NE(r.err.find(dir.string()), std::string::npos) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << c.name << ": " << r.err;
        // This also catches something added beside the old entries, such as a journal or lock file
        // left next to container.sqlite.
        EXPECT_EQ(folderState(dir), before) << c.name;
    }
}

// A file named container.sqlite that init did not make is refused by every
// command, and nothing is written into it.
TEST(CloudCtl, CommandsRefuseAFileThatIsNotAContainerAndLeaveItAlone) {
    const auto folder = platform::testing::makeScratchFolder("cloudctl-foreign");
    // Three files a loose check could let through. SQLite opens a file of no bytes as a new, empty
    // database; the text begins like SQLite's own file header but stops after six bytes; and the
    // last is a real database with somebody else's table.
    const std::vector<std::pair<std::string, std::function<void(const std::filesystem::path&)>>>
        files = {
            {"empty", [](const std::filesystem::path& file) { std::ofstream{file}; }},
            {"text", [](const std::filesystem::path& file) { std::ofstream(file) << "SQLite"; }},
            {"foreign", writeForeignDatabase},
        };
    for (const auto& [name, make] : files) {
        const auto dir = folder / name;
        std::filesystem::create_directory(dir);
        make(dir / "container.sqlite");
        const std::string before = folderState(dir);
        // The three commands run one after another on the same folder, and the state is compared
        // after each, so a failure names the first command that wrote something.
        for (const std::vector<std::string>& words :
             {std::vector<std::string>{"user", "list"}, {"gc"}, {"schema", "deploy"}}) {
            std::vector<std::string> line{"--container", dir.string()};
            line.insert(line.end(), words.begin(), words.end());
            const auto r = cloudctl(line);
            EXPECT_EQ(r.status, 1) << name << " " << words.front();
            EXPECT_NE(r.err.find((dir / "container.sqlite").string() + " is not a cloud container"),
                      std::string::npos)
                << name << ": " << r.err;
            EXPECT_EQ(folderState(dir), before) << name << " " << words.front();
        }
    }
}

// A second user with another's e-mail address or phone number is refused,
// naming the user who has it, on either store.
TEST(CloudCtl, ASecondUserWithAnothersAddressIsRefusedByName) {
    // Declared outside the loop so that the database lasts as long as its store is in use; it is
    // dropped when the test ends.
    CloudCtlScratchDatabase database;
    const auto folder = platform::testing::makeScratchFolder("cloudctl-same");
    // A store is the option that picks it and its value, put in front of the words of a command.
    // The rest of the test is then the same for SQLite and PostgreSQL.
    std::vector<std::vector<std::string>> stores = {
        {"--container", (folder / "container").string()}};
    // No skip here: without a server the list keeps just the SQLite store and the test still
    // counts.
    if (database.open()) stores.push_back({"--server", database.server});
    for (const auto& store : stores) {
        auto command = [&](std::vector<std::string> words) {
            std::vector<std::string> line = store;
            line.insert(line.end(), words.begin(), words.end());
            return cloudctl(line);
        };
        ASSERT_EQ(command({"init"}).status, 0) << store.front();
        // Counts refused calls too, so the adds for one store write to u0, u1 and so on up to u4,
        // and no result depends on an earlier settings file. It starts again for the next store,
        // whose files replace the first one's.
        int made = 0;
        auto add = [&](std::vector<std::string> words) {
            words.insert(words.begin(), {"user", "add"});
            words.insert(words.end(),
                         {"--write-settings", (folder / ("u" + std::to_string(made++))).string()});
            return command(words);
        };
        const auto ada = add({"--email", "ada@example.org", "--phone", "+15550100"});
        ASSERT_EQ(ada.status, 0) << ada.err;
        const std::string adaName = ada.out.substr(0, ada.out.size() - 1);
        // The second entry differs from the stored address in its capitals alone: addresses are
        // matched without regard to case, and the message quotes the address as the first user has
        // it, not as it was typed.
        const std::pair<std::vector<std::string>, std::string> refused[] = {
            {{"--email", "ada@example.org"}, "already has the e-mail address ada@example.org"},
            {{"--email", "Ada@Example.org"}, "already has the e-mail address ada@example.org"},
            {{"--phone", "+15550100"}, "already has the phone number +15550100"},
        };
        for (const auto& [words, said] : refused) {
            const auto r = add(words);
            EXPECT_EQ(r.status, 1) << store.front() << " " << words.back();
            // Compares the whole error text, so the message must name Ada's record and nothing
            // else may be printed with it.
            EXPECT_EQ(r.err, "cloudctl: The user " + adaName + " " + said + "\n") << store.front();
        }
        // After three refusals a user with an address of her own still gets in, so a refusal
        // leaves nothing behind that blocks the next add.
        const auto bea = add({"--email", "bea@example.org"});
        EXPECT_EQ(bea.status, 0) << store.front() << " " << bea.err;
        const auto list = command({"user", "list"}).out;
        // The list has one line for each user. Ada and Bea make two; a refused add that had still
        // left its user in the store would raise the count.
        EXPECT_EQ(std::ranges::count(list, '\n'), 2) << store.front() << list;
    }
}

// Asking for help is not an error: it needs no store, ends with 0 and writes to the output, with
// the error stream left empty.
TEST(CloudCtl, HelpPrintsTheUsage) {
    for (const char* asked : {"--help", "-h"}) {
        auto r = cloudctl({asked});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out.starts_with("usage: cloudctl")) << r.out;
        // The usage shows the variable's name as it stands, not its value, so the text is the same
        // on every machine.
        EXPECT_NE(r.out.find("$XDG_CONFIG_HOME/Mossgardener/cloud.json"), std::string::npos);
        EXPECT_EQ(r.err, "");
    }
}

}  // namespace

namespace {

TEST(CloudCtl, PostgresUsersSignInWithTheirOwnRoleFromTheirSettings) {
    // Comes before what connects to the database. Locals are destroyed in reverse order, so the
    // container, the configuration and the store are gone before the database is dropped.
    CloudCtlScratchDatabase database;
    if (!database.open()) GTEST_SKIP() << "no PostgreSQL test server";
    const std::string& server = database.server;
    auto folder = platform::testing::makeScratchFolder("cloudctl");
    auto settings = folder / "cloud.json";
    EXPECT_EQ(cloudctl({"--server", server, "init"}).status, 0);
    // On a server, user add needs --write-settings, and without it the command line counts as
    // wrong. The file is how the new role's password is handed over; addPostgresUser below shows
    // that an e-mail address is not required.
    EXPECT_EQ(cloudctl({"--server", server, "user", "add", "--name", "Ada Rowe"}).status, 2);
    auto added = cloudctl({"--server", server, "user", "add", "--email", "ada@example.org",
                           "--write-settings", settings.string()});
    ASSERT_EQ(added.status, 0) << added.err;
    std::string recordName = added.out.substr(0, added.out.size() - 1);
    auto loaded = platform::cloud::CloudSettings::load(settings);
    ASSERT_TRUE(loaded) << loaded.error().description;
    ASSERT_TRUE(loaded->password);
    // The output may end up in a terminal's history or a log, so the password must appear in the
    // settings file and not there.
    EXPECT_EQ(added.out.find(*loaded->password), std::string::npos);
    // rfind with position 0 looks at the start of the text alone, so a result of 0 means the
    // role's name begins with this prefix.
    EXPECT_EQ(loaded->pgUser.rfind("ck_u_", 0), 0u);

    // Connects with the settings' own role and password, not as the administrator, so a role that
    // lacks a right the program needs fails here or in the open below.
    auto store = platform::cloud::server::PgStore::open(loaded->conninfo());
    ASSERT_TRUE(store) << store.error().description;
    platform::cloud::ContainerConfig config;
    // The server's store is passed ready-made, where the SQLite test above gives a folder for the
    // container to open.
    config.store = *store;
    config.user = recordName;
    config.assetFolder = folder / "assets";
    auto container =
        platform::cloud::Container::open("iCloud.tollbridgeyards.mossgardener", config);
    ASSERT_TRUE(container) << container.error().description;
    EXPECT_EQ((*container)->accountStatus(), platform::cloud::AccountStatus::available);
    container->reset();
    store->reset();
}

// What `f` writes to the process's standard error, where libpq prints what
// the server says beside the answers.
std::string standardErrorOf(const std::function<void()>& f) {
    const auto file = platform::testing::makeScratchFolder("stderr") / "stderr";
    // Text already in the buffer belongs to the real standard error; written out later, it would
    // land in the file and look like f's output.
    std::fflush(stderr);
    // The copy keeps the real standard error open while descriptor 2 points at the file, and is
    // put back afterwards. The switch holds for the whole process, so output from other threads
    // meanwhile goes to the file as well.
    const int saved = ::dup(2);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
    f();
    // Has to come before descriptor 2 is put back, or what f left in the buffer would go to the
    // real standard error and be missing from the answer.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    return platform::FileSystem::readUTF8(file).value_or("");
}

// init on a database the server lacks says so and how to make it; on one
// that exists, it prints nothing of what the server notes as it sets up.
TEST(CloudCtl, InitSaysWhatTheDatabaseLacksAndNothingElse) {
    CloudCtlScratchDatabase database;
    if (!database.open()) GTEST_SKIP() << "no PostgreSQL test server";
    // The dbname is the last thing in the string, so this lengthens the name: qm_cloudctl_1a2b3c4d
    // becomes qm_cloudctl_1a2b3c4d_missing, which open() did not create.
    const std::string missing = database.server + "_missing";
    // Searches from the end because the administrator's string may hold a dbname of its own
    // further left; the 7 skips the length of "dbname=".
    const std::string name = missing.substr(missing.rfind("dbname=") + 7);
    const auto refused = cloudctl({"--server", missing, "init"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("The cloud database \"" + name + "\" does not exist"),
              std::string::npos)
        << refused.err;
    // The message also has to give the command that makes the database, with the name already
    // filled in.
    EXPECT_NE(refused.err.find("createdb " + name), std::string::npos) << refused.err;

    ::Run init;
    const std::string printed = standardErrorOf([&] {
        init = cloudctl({"--server", database.server, "init"});
    });
    EXPECT_EQ(init.status, 0) << init.err;
    // Cutting "_missing" off again gives back the name of the scratch database, which the message
    // must show without the rest of the connection string.
    EXPECT_EQ(init.out, "Made the container iCloud.tollbridgeyards.mossgardener in the database " +
                            name.substr(0, name.size() - std::string("_missing").size()) +
                            ", with the program's record types in Development and Production\n");
    // libpq's default is to print the server's notices straight to the process's standard error,
    // past the stream given to run. Both places are checked, since a notice could come out in
    // either.
    EXPECT_EQ(printed, "");
    EXPECT_EQ(init.err.find("NOTICE"), std::string::npos) << init.err;
}

// A user made by cloudctl on `server`: its connection string from its settings.
std::string addPostgresUser(const std::string& server, const std::filesystem::path& settings,
                            std::string* warnings = nullptr) {
    auto added =
        cloudctl({"--server", server, "user", "add", "--write-settings", settings.string()});
    // EXPECT and not ASSERT, because the ASSERT macros need a function that returns void.
    EXPECT_EQ(added.status, 0) << added.err;
    // A successful add may still write to the error stream, for instance about other databases the
    // role can connect to; a test that wants to see this passes a string for it.
    if (warnings) *warnings = added.err;
    auto loaded = platform::cloud::CloudSettings::load(settings);
    EXPECT_TRUE(loaded) << loaded.error().description;
    return loaded ? loaded->conninfo() : std::string();
}

// The first text of the answer to `sql`, or the error's SQLSTATE.
std::string answer(PGconn* conn, const char* sql) {
    // PQexec returns the result of the last statement it ran when sql holds several, or of the one
    // that failed. A command that returns no rows, such as ALTER ROLE, gives an empty text on
    // success, and so does a query that finds nothing.
    PGresult* result = PQexec(conn, sql);
    std::string text;
    if (PQresultStatus(result) == PGRES_TUPLES_OK)
        text = PQntuples(result) ? PQgetvalue(result, 0, 0) : "";
    else if (const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE))
        text = std::string("error ") + state;
    // The value and the SQLSTATE point into the result, so they are copied into text before it is
    // freed.
    PQclear(result);
    return text;
}

// A change of a shared catalogue row that another session writes at the same
// moment fails with "tuple concurrently updated" (XX000) and is asked again.
std::string changed(PGconn* conn, const std::string& sql) {
    // Asks up to four times in all: once here and three times more while the answer is XX000. That
    // code stands for internal errors in general, so the tries are bounded; other errors go back
    // to the caller at once.
    std::string text = answer(conn, sql.c_str());
    for (int again = 0; again < 3 && text == "error XX000"; ++again)
        text = answer(conn, sql.c_str());
    return text;
}

TEST(CloudCtl, OneUsersSessionsCannotTakeEveryConnection) {
    CloudCtlScratchDatabase database;
    if (!database.open()) GTEST_SKIP() << "no PostgreSQL test server";
    auto folder = platform::testing::makeScratchFolder("cloudctl-limits");
    ASSERT_EQ(cloudctl({"--server", database.server, "init"}).status, 0);
    const std::string ada = addPostgresUser(database.server, folder / "ada.json");
    const std::string bea = addPostgresUser(database.server, folder / "bea.json");

    // The test server takes 300 sessions; Ada's role is refused long before.
    std::vector<PGconn*> held;
    std::string refusal;
    // Stops at the first refused connection. The bound ends the loop if the role has no limit, and
    // the count of 64 below then fails.
    while (held.size() < 300) {
        PGconn* conn = PQconnectdb(ada.c_str());
        if (PQstatus(conn) != CONNECTION_OK) {
            // The message belongs to the connection, so it has to be copied before PQfinish frees
            // it.
            refusal = PQerrorMessage(conn);
            PQfinish(conn);
            break;
        }
        held.push_back(conn);
    }
    // Two users on a server of 300 sessions: the same case is in the table of the next test, which
    // gives 64 for each user.
    EXPECT_EQ(held.size(), 64u);
    EXPECT_NE(refusal.find("too many connections for role"), std::string::npos) << refusal;
    // front() on an empty vector is undefined, so the test must stop here if not even one
    // connection was made.
    ASSERT_FALSE(held.empty());
    // A session of hers stops a statement after 60 s unless told otherwise.
    EXPECT_EQ(answer(held.front(), "SHOW statement_timeout"), "1min");
    // 57014 is PostgreSQL's code for a cancelled query: the sleep of one second is cut off after
    // 10 ms. The minute is thus just a default, which a session may change for itself.
    EXPECT_EQ(answer(held.front(), "SET statement_timeout = '10ms'; SELECT pg_sleep(1)"),
              "error 57014");

    // Bea connects while Ada's sessions are still held; closing them first would leave nothing to
    // show. That is why they are finished last.
    PGconn* other = PQconnectdb(bea.c_str());
    EXPECT_EQ(PQstatus(other), CONNECTION_OK) << PQerrorMessage(other);
    EXPECT_EQ(answer(other, "SELECT 1"), "1");
    PQfinish(other);
    for (PGconn* conn : held) PQfinish(conn);
}

// Users' roles and the gallery's readers at their limits leave the
// administrator room, however few sessions the server has; where even the
// fewest the program needs do not fit, the limits say so.
TEST(CloudCtl, RolesSessionsFitTheServerWithRoomForTheAdministrator) {
    // The sessions a server allows and the users on it, with the limits expected for one user's
    // role and for a gallery reader's, and whether all of them fit.
    struct Case {
        int maxConnections, users;
        int perUser, perReader;
        bool fits;
    };
    // The fewest are three of the program's sessions: room for three computers of a user.
    const int fewest = 3 * platform::cloud::server::PgStore::sessionsPerProgram;
    // Fixes the program's need at five sessions, three times over. The figure 15 is the lowest
    // limit for a user in the table, so a change of the constant shows here first.
    EXPECT_EQ(fewest, 15);
    // With 100 sessions, 3 of them reserved, two users get 38 each: 2 x 38 + 12 = 88 of 97. Six
    // users at the lowest limit would take 6 x 15 + 12 = 102, which does not fit. With few users
    // the limit stops at 64, even for none. Sixty users on 1000 sessions need 932 of 997 and are
    // still refused, so fitting asks for more spare room than the bare sum.
    const Case cases[] = {
        {100, 2, 38, 12, true},    {100, 3, 25, 12, true},   {100, 5, 15, 12, true},
        {100, 6, 15, 12, false},   {300, 2, 64, 32, true},   {20, 1, 15, 4, false},
        {100, 0, 64, 12, true},    {1000, 40, 21, 32, true}, {1000, 57, 15, 32, true},
        {1000, 60, 15, 32, false},
    };
    for (const auto& c : cases) {
        const auto limits =
            platform::cloud::server::PgStore::sessionLimits(c.maxConnections, 3, c.users);
        EXPECT_EQ(limits.perUser, c.perUser) << c.maxConnections << " " << c.users;
        EXPECT_EQ(limits.perReader, c.perReader) << c.maxConnections;
        EXPECT_EQ(limits.fits, c.fits) << c.maxConnections << " " << c.users;
        // Limits that do not fit are still the lowest the program can work with, so their sum may
        // exceed the server's sessions, as in the case of six users; the comparison would be wrong
        // for them.
        if (limits.fits) {
            // The strict comparison leaves at least one ordinary session free even when the users'
            // roles and one reader are at their limits together.
            EXPECT_LT(c.users * limits.perUser + limits.perReader, c.maxConnections - 3)
                << c.maxConnections << " " << c.users;
        }
    }
    // How many users a server holds, as the tool's README gives them.
    const std::pair<int, int> most[] = {{20, 0},   {100, 5},  {200, 10},
                                        {300, 15}, {500, 27}, {1000, 57}};
    // Agrees with the table above: 100 sessions fit five users and not six, and 1000 fit 57.
    // Twenty sessions hold nobody, since one user and a reader would need 15 + 4 = 19 of 17.
    for (const auto& [maxConnections, users] : most)
        EXPECT_EQ(platform::cloud::server::PgStore::mostUsers(maxConnections, 3), users)
            << maxConnections;
}

// Past the users a server holds, another user's computers could not always
// connect: `user add` refuses them with the reason and makes nothing.
TEST(CloudCtl, AUserTheServerHasNoRoomForIsRefusedAndNothingIsMade) {
    CloudCtlScratchDatabase database;
    if (!database.open()) GTEST_SKIP() << "no PostgreSQL test server";
    auto folder = platform::testing::makeScratchFolder("cloudctl-room");
    ASSERT_EQ(cloudctl({"--server", database.server, "init"}).status, 0);
    PGconn* admin = PQconnectdb(database.server.c_str());
    ASSERT_EQ(PQstatus(admin), CONNECTION_OK) << PQerrorMessage(admin);
    // The figures come from the running server, so the test fills whatever size of server it is
    // given.
    const int most = platform::cloud::server::PgStore::mostUsers(
        std::stoi(answer(admin, "SHOW max_connections")),
        std::stoi(answer(admin, "SHOW superuser_reserved_connections")));
    // With room for nobody the loop below would add no users, and the refusal after it would prove
    // nothing about a server that has filled up.
    ASSERT_GT(most, 0);
    // Each of these adds must succeed, the last one included; the user after them is the first
    // past the limit.
    for (int i = 0; i < most; ++i)
        addPostgresUser(database.server, folder / ("user" + std::to_string(i) + ".json"));

    const auto settings = folder / "one-more.json";
    auto refused = cloudctl({"--server", database.server, "user", "add", "--email",
                             "more@example.org", "--write-settings", settings.string()});
    EXPECT_EQ(refused.status, 1);
    // The number stands in the message twice, as the room there is and as the users there are; on
    // a server of 300 sessions both are 15.
    EXPECT_NE(refused.err.find("room for the roles of " + std::to_string(most) +
                               " users, and the container has " + std::to_string(most)),
              std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("raise max_connections. No user was added"), std::string::npos)
        << refused.err;
    EXPECT_EQ(refused.out, "");
    // A settings file left behind would hold sign-in details for a user who does not exist.
    EXPECT_FALSE(std::filesystem::exists(settings));
    // Counts the users who have a role of their own, and the next query looks for the refused
    // address, so a half-made user shows whether or not a role was recorded for it.
    EXPECT_EQ(answer(admin, "SELECT count(*) FROM ck.users WHERE pg_role IS NOT NULL"),
              std::to_string(most));
    EXPECT_EQ(answer(admin, "SELECT count(*) FROM ck.users WHERE email = 'more@example.org'"), "0");
    PQfinish(admin);
}

// PostgreSQL lets any role change its own defaults: what a user's role or
// the gallery's reader sets for itself is gone once cloudctl opens the
// database again; its number of sessions it cannot change at all.
TEST(CloudCtl, LimitsARoleLiftsForItselfComeBackWhenCloudctlOpensTheDatabase) {
    CloudCtlScratchDatabase database;
    if (!database.open()) GTEST_SKIP() << "no PostgreSQL test server";
    auto folder = platform::testing::makeScratchFolder("cloudctl-lifted");
    ASSERT_EQ(cloudctl({"--server", database.server, "init"}).status, 0);
    const std::string ada = addPostgresUser(database.server, folder / "ada.json");
    // The command prints the reader's connection string, which names the password file, so the
    // line below can use it for signing in like a user's.
    auto reader = cloudctl({"--server", database.server, "web-reader", "add", "--write-passfile",
                            (folder / "web.pass").string()});
    ASSERT_EQ(reader.status, 0) << reader.err;
    const std::string web = reader.out.substr(0, reader.out.size() - 1);
    // The values are written as SHOW prints them, in the largest unit that fits: "1min" and not
    // 60000.
    const std::vector<std::pair<const char*, const char*>> limits = {
        {"statement_timeout", "1min"},
        {"idle_in_transaction_session_timeout", "1min"},
        {"idle_session_timeout", "10min"}};
    // Each role here is a whole connection string, and both kinds of role go through the same
    // steps.
    for (const std::string& role : {ada, web}) {
        PGconn* session = PQconnectdb(role.c_str());
        ASSERT_EQ(PQstatus(session), CONNECTION_OK) << PQerrorMessage(session);
        for (const auto& [name, value] : limits) {
            EXPECT_EQ(answer(session, ("SHOW " + std::string(name)).c_str()), value) << name;
            // Zero turns these timeouts off. ALTER ROLE stores a default in two places, for the
            // role everywhere and for the role in one database, where the second wins; both are
            // set, so cloudctl has to clear both.
            const std::string lift = std::string("SET ") + name + " = 0";
            EXPECT_EQ(changed(session, "ALTER ROLE CURRENT_USER " + lift), "") << name;
            EXPECT_EQ(
                changed(session, "ALTER ROLE CURRENT_USER IN DATABASE " +
                                     answer(session, "SELECT current_database()") + " " + lift),
                "")
                << name;
        }
        // 42501 is insufficient privilege: the number of sessions is not a setting a role may
        // store for itself, so it needs no putting back.
        EXPECT_EQ(answer(session, "ALTER ROLE CURRENT_USER CONNECTION LIMIT -1"), "error 42501");
        // From here to the end of the loop's body this name hides the list of timeouts above. The
        // 1 is the number of users: Ada alone, as the gallery's reader has a limit of its own.
        const auto limits = platform::cloud::server::PgStore::sessionLimits(
            std::stoi(answer(session, "SHOW max_connections")),
            std::stoi(answer(session, "SHOW superuser_reserved_connections")), 1);
        EXPECT_EQ(answer(session, "SELECT rolconnlimit FROM pg_roles WHERE rolname = session_user"),
                  std::to_string(role == ada ? limits.perUser : limits.perReader));
        PQfinish(session);
        // Stored defaults are read when a session starts, so a new connection is needed to see
        // them. It shows that the role's change did take effect; otherwise the check after the
        // next command would pass without cloudctl having done anything.
        session = PQconnectdb(role.c_str());
        EXPECT_EQ(answer(session, "SHOW statement_timeout"), "0") << "what the role set holds";
        PQfinish(session);
    }

    // A command that merely lists is enough, because the limits are put back when the database is
    // opened.
    ASSERT_EQ(cloudctl({"--server", database.server, "user", "list"}).status, 0);
    // Connects afresh for the same reason as above: a session from before the command would keep
    // its old values.
    for (const std::string& role : {ada, web}) {
        PGconn* session = PQconnectdb(role.c_str());
        ASSERT_EQ(PQstatus(session), CONNECTION_OK) << PQerrorMessage(session);
        for (const auto& [name, value] : limits)
            EXPECT_EQ(answer(session, ("SHOW " + std::string(name)).c_str()), value) << name;
        PQfinish(session);
    }
}

// A reader's role serves every database of the server: a tool putting a
// role's limits back in one database while a tool in another does the same
// waits for the other and then succeeds, whatever the other changed first.
TEST(CloudCtl, ARolesLimitsPutBackFromTwoDatabasesAtOnceBothSucceed) {
    CloudCtlScratchDatabase first, second;
    if (!first.open() || !second.open()) GTEST_SKIP() << "no PostgreSQL test server";
    for (const auto* database : {&first, &second})
        ASSERT_EQ(cloudctl({"--server", database->server, "init"}).status, 0);
    // Two administrator sessions, one in each database. The roles they change belong to the server
    // as a whole, so both write the same catalogue rows.
    PGconn* one = PQconnectdb(first.server.c_str());
    PGconn* other = PQconnectdb(second.server.c_str());
    for (PGconn* session : {one, other}) ASSERT_EQ(PQstatus(session), CONNECTION_OK);
    // A role no other test's tool limits, with a setting of its own, so that
    // both have to reset it.
    const std::string role = "qm_two_" + platform::UUID::random().string().substr(0, 8);
    EXPECT_EQ(answer(one, ("CREATE ROLE " + role).c_str()), "");
    // Without a stored setting there would be nothing to reset, and the two calls might not meet
    // on the same row.
    EXPECT_EQ(answer(one, ("ALTER ROLE " + role + " SET work_mem = '1MB'").c_str()), "");
    const std::string limit = "SELECT ck.limit_role('" + role + "', 5)";
    // The open transaction keeps its locks on the role's rows until COMMIT, which holds the second
    // call in the middle of its work for as long as the test wants.
    EXPECT_EQ(answer(one, "BEGIN"), "");
    EXPECT_EQ(answer(one, limit.c_str()), "");
    // PQexec would wait for an answer that cannot come until this same thread sends the COMMIT,
    // and the test would hang. PQsendQuery returns at once.
    ASSERT_EQ(PQsendQuery(other, limit.c_str()), 1);
    const std::string otherWaits =
        "SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' AND pid = " +
        std::to_string(PQbackendPID(other));
    // Goes on until the server reports the second session waiting for a lock. It also stops if
    // that session's connection breaks or its query ends without waiting, so it cannot run
    // forever.
    while (answer(one, otherWaits.c_str()) != "1" && PQconsumeInput(other) && PQisBusy(other)) {
    }
    EXPECT_EQ(answer(one, "COMMIT"), "");
    // With the lock released the waiting call can finish, and it has to succeed rather than fail
    // because the row changed under it. Results are then read until there are none left, which
    // libpq requires before the next command on that session.
    PGresult* result = PQgetResult(other);
    EXPECT_EQ(PQresultStatus(result), PGRES_TUPLES_OK) << PQresultErrorMessage(result);
    PQclear(result);
    while ((result = PQgetResult(other))) PQclear(result);
    const std::string sessions = "SELECT rolconnlimit FROM pg_roles WHERE rolname = '" + role + "'";
    EXPECT_EQ(answer(other, sessions.c_str()), "5");
    // A role belongs to the server and would outlast both scratch databases, so it is dropped by
    // name.
    EXPECT_EQ(answer(other, ("DROP ROLE " + role).c_str()), "");
    PQfinish(one);
    PQfinish(other);
}

TEST(CloudCtl, AUsersRoleSeesNoOtherSessionsOfTheServer) {
    CloudCtlScratchDatabase database;
    if (!database.open()) GTEST_SKIP() << "no PostgreSQL test server";
    auto folder = platform::testing::makeScratchFolder("cloudctl-sessions");
    auto init = cloudctl({"--server", database.server, "init"});
    ASSERT_EQ(init.status, 0) << init.err;
    std::string warnings;
    const std::string ada = addPostgresUser(database.server, folder / "ada.json", &warnings);
    const std::string bea = addPostgresUser(database.server, folder / "bea.json");
    // The test server's own database stays open to every role: cloudctl says so.
    EXPECT_NE(warnings.find("may also connect to"), std::string::npos) << warnings;
    // The leading space matches the name as a word of its own in the list of databases the warning
    // gives.
    EXPECT_NE(warnings.find(" postgres"), std::string::npos) << warnings;
    EXPECT_EQ(warnings.find("still see"), std::string::npos) << warnings;

    // Bea's session stays open through the queries below, so that there is another user's session
    // to be seen.
    PGconn* beaSession = PQconnectdb(bea.c_str());
    ASSERT_EQ(PQstatus(beaSession), CONNECTION_OK) << PQerrorMessage(beaSession);
    const std::string beaRole = answer(beaSession, "SELECT session_user");
    PGconn* adaSession = PQconnectdb(ada.c_str());
    ASSERT_EQ(PQstatus(adaSession), CONNECTION_OK) << PQerrorMessage(adaSession);
    // The view, the view by its full name, which a lookalike earlier on the search path could not
    // replace, and the server functions that give the same facts without the view. Each must be
    // refused with 42501; a shortened answer would not do.
    for (const char* sql : {
             "SELECT string_agg(usename, ' ') FROM pg_stat_activity",
             "SELECT string_agg(usename, ' ') FROM pg_catalog.pg_stat_activity",
             "SELECT string_agg(r.rolname, ' ') FROM pg_stat_get_activity(NULL) a "
             "JOIN pg_roles r ON r.oid = a.usesysid",
             "SELECT string_agg(r.rolname, ' ') FROM pg_stat_get_backend_idset() b "
             "JOIN pg_roles r ON r.oid = pg_stat_get_backend_userid(b)",
         })
        EXPECT_EQ(answer(adaSession, sql), "error 42501") << sql;
    PQfinish(adaSession);

    // The administrator still sees them all.
    PGconn* admin = PQconnectdb(database.server.c_str());
    ASSERT_EQ(PQstatus(admin), CONNECTION_OK) << PQerrorMessage(admin);
    // Finding Bea's role here shows two things: her session really was there to be seen when Ada
    // asked, and the refusal does not reach the administrator.
    EXPECT_NE(answer(admin, "SELECT string_agg(usename, ' ') FROM pg_stat_activity").find(beaRole),
              std::string::npos);
    PQfinish(admin);
    PQfinish(beaSession);
}

TEST(CloudCtl, AWebReaderSignsInWithItsPasswordFileAndReadsPublicRowsAlone) {
    CloudCtlScratchDatabase database;
    if (!database.open()) GTEST_SKIP() << "no PostgreSQL test server";
    const std::string& server = database.server;
    auto folder = platform::testing::makeScratchFolder("cloudctl-web");
    const auto passfile = folder / "web.pass";
    EXPECT_EQ(cloudctl({"--server", server, "init"}).status, 0);
    // Like a user's settings file, the password file is required: without a place for the password
    // the command line counts as wrong.
    EXPECT_EQ(cloudctl({"--server", server, "web-reader", "add"}).status, 2);
    auto added =
        cloudctl({"--server", server, "web-reader", "add", "--write-passfile", passfile.string()});
    ASSERT_EQ(added.status, 0) << added.err;
    // Compared for equality, so the file is 0600 exactly: readable and writable by its owner and
    // closed to the rest.
    EXPECT_EQ(std::filesystem::status(passfile).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The string printed has no password in it, yet signing in with it just as it stands works
    // below, so libpq finds the password by way of the file.
    EXPECT_EQ(added.out.find("password="), std::string::npos);
    EXPECT_NE(added.out.find("user=ck_web_"), std::string::npos);
    const std::string conninfo = added.out.substr(0, added.out.size() - 1);
    PGconn* reader = PQconnectdb(conninfo.c_str());
    ASSERT_EQ(PQstatus(reader), CONNECTION_OK) << PQerrorMessage(reader);
    // It is enough that the query is allowed; a new database may well have no such zones, so the
    // count is not looked at.
    PGresult* zones = PQexec(reader, "SELECT count(*) FROM ck.zones WHERE owner_id = 0");
    EXPECT_EQ(PQresultStatus(zones), PGRES_TUPLES_OK);
    PQclear(zones);
    PGresult* users = PQexec(reader, "SELECT count(*) FROM ck.users");
    EXPECT_EQ(PQresultStatus(users), PGRES_FATAL_ERROR);
    PQclear(users);
    PQfinish(reader);
    // The folder "c" was not made by init, and still the status is 2 and not 1: the command is
    // refused because web readers exist on a server alone, before a container is looked for.
    EXPECT_EQ(cloudctl({"--container", (folder / "c").string(), "web-reader", "add",
                        "--write-passfile", passfile.string()})
                  .status,
              2);
}

}  // namespace

namespace {

using platform::cloud::Asset;
using platform::cloud::Record;
using platform::cloud::RecordZoneID;

// Every record type the program writes, each through its own writer with
// every field it can carry set (a photo's sidecar inline and as a file).
std::vector<Record> wholeRecords(const std::filesystem::path& files, const RecordZoneID& zone) {
    using namespace librarykit;
    std::filesystem::create_directories(files);
    // Makes a small file and an asset that points to it. The content is made from the name, so
    // asking twice for the same name, as the loop over two photos does, writes the same bytes
    // again.
    auto file = [&](const std::string& name) {
        std::ofstream(files / name) << "bytes of " << name;
        return Asset(files / name);
    };
    const auto now = platform::Date::fromUnixTime(1'700'000'000);
    // Ties the records together: it is the folder's identifier and the folderID of both photos.
    const auto id = platform::UUID::random();
    std::vector<Record> records;

    BTFolderRecord folder;
    folder.id = id;
    folder.displayName = "Trips";
    folder.displayPath = "Pictures/Trips";
    folder.macPath = "/home/ada/Pictures/Trips";
    folder.rootName = "Pictures";
    folder.deviceID = platform::UUID::random().string();
    folder.deviceName = "Desk";
    folder.thumbnail = file("folder-thumb");
    folder.photoCount = 3;
    folder.totalBytes = 3000;
    folder.libraryID = "library";
    folder.libraryName = "Library";
    folder.isFavorite = true;
    records.push_back(folder.makeRecord(zone));

    // A photo carries its sidecar as text or as a file, not both, so two photos are needed for the
    // two fields to be covered.
    for (bool inlineXMP : {true, false}) {
        BTAssetRecord photo;
        photo.id = platform::UUID::random();
        photo.folderID = id;
        photo.fileName = "a.jpg";
        photo.relativePath = "a.jpg";
        photo.macRootPath = folder.macPath;
        photo.deviceID = folder.deviceID;
        photo.byteSize = 1000;
        photo.fileModifiedAt = now;
        photo.contentFingerprint = "fingerprint";
        photo.pixelWidth = 4000;
        photo.pixelHeight = 3000;
        photo.captureDate = now;
        photo.rating = 4;
        photo.label = "Red";
        photo.thumb = file("thumb");
        photo.thumb256 = file("thumb256");
        photo.thumb1024 = file("thumb1024");
        photo.thumb2048 = file("thumb2048");
        photo.hasProxy = true;
        if (inlineXMP)
            photo.xmpContent = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
        else
            photo.xmpAsset = file("sidecar.xmp");
        photo.xmpModifiedAt = now;
        photo.xmpWriterDevice = "Desk";
        photo.maskAsset = file("mask");
        photo.maskModifiedAt = now;
        photo.search = BTAssetSearchFields::make({"beach", "sea"}, {0.9, 0.5}, "text", 2, 1, "Desk",
                                                 std::vector<std::string>{"Ada"});
        records.push_back(photo.newRecord(zone));

        BTAssetProxyRecord proxy;
        proxy.assetID = photo.id;
        proxy.proxy = file("proxy");
        proxy.longEdge = 2560;
        proxy.isHDR = true;
        records.push_back(proxy.newRecord(zone));
        // The remaining kinds do not depend on how the sidecar is stored, so one photo's worth of
        // them is enough.
        if (!inlineXMP) continue;

        records.push_back(
            BTAssetHistoryRecord::make(photo.id, {{now, "Desk", "{\"edit\":1}"}}).makeRecord(zone));
        BTOriginalRequestRecord request;
        request.assetID = photo.id;
        request.requesterDeviceID = platform::UUID::random();
        request.requesterName = "Laptop";
        request.fileName = "a.jpg";
        request.requestedAt = now;
        request.state = BTOriginalRequestState::approved;
        request.decidedAt = now;
        records.push_back(request.newRecord(zone));
        BTOriginalPayloadRecord payload;
        payload.assetID = photo.id;
        payload.original = file("original");
        payload.fileName = "a.jpg";
        payload.byteSize = 1000;
        payload.uploaderDeviceID = platform::UUID::random();
        payload.uploadedAt = now;
        records.push_back(payload.makeRecord(zone));
    }

    BTPublishedGalleryRecord published;
    published.galleryID = platform::UUID::random().string();
    published.title = "Summer";
    published.link = "https://example.org/gallery/?g=x";
    published.photoCount = 1;
    published.photoRecordNames = {"photo-1"};
    published.createdAt = now;
    published.kind = "web";
    published.sizeOption = "fullRes";
    published.zoneName = "BTGallery-x";
    published.linkAccess = "anyone";
    published.sourcePaths = {"/home/ada/Pictures/Trips/a.jpg"};
    published.sourceAssetIDs = {"asset-1"};
    published.sourceNames = {"a.jpg"};
    published.publisherDeviceID = folder.deviceID;
    records.push_back(published.makeRecord(zone));

    // A collection is split by makeChunks into one or more records, and a chunk fills in a record
    // it is given instead of making one. The name therefore has to come from the chunk itself.
    for (const auto& chunk :
         BTCollectionRecord::makeChunks(platform::UUID::random(), "Best", "library", "Library",
                                        folder.deviceID, "Desk", "Sets", {"asset-1"}, now)) {
        Record record(std::string(BTSchema::RecordType::collection),
                      platform::cloud::RecordID{chunk.recordName(), zone});
        chunk.write(record);
        records.push_back(record);
    }

    GalleryRecord gallery;
    gallery.galleryID = platform::UUID::random().string();
    gallery.title = "Summer";
    gallery.photoCount = 1;
    gallery.publishedAt = now;
    gallery.coverThumb = file("cover");
    records.push_back(gallery.makeRecord(zone));
    GalleryPhotoRecord galleryPhoto;
    galleryPhoto.recordName = platform::UUID::random().string();
    // A photo belongs to its gallery by this identifier, which is separate from the record name
    // above it.
    galleryPhoto.galleryID = gallery.galleryID;
    galleryPhoto.image = file("image");
    galleryPhoto.thumb = file("gallery-thumb");
    galleryPhoto.thumb256 = file("gallery-thumb256");
    galleryPhoto.image1024 = file("image1024");
    galleryPhoto.image2048 = file("image2048");
    galleryPhoto.filename = "a.jpg";
    galleryPhoto.sortOrder = 1;
    galleryPhoto.width = 4000;
    galleryPhoto.height = 3000;
    galleryPhoto.byteSize = 1000;
    galleryPhoto.captureDate = now;
    records.push_back(galleryPhoto.makeRecord(zone));

    using namespace suitesyncdocuments;
    // A document is kept as two records, its description and its bytes. Both are named from this
    // one identifier, by different functions, so the names do not collide in the zone.
    const auto docID = platform::UUID::random();
    SDDocumentRecord document;
    document.id = docID;
    document.name = "Notes.txt";
    document.relativePath = "Notes.txt";
    document.contentType = "public.plain-text";
    document.byteSize = 5;
    document.contentHash = std::string(64, 'a');
    document.modifiedAt = now;
    document.deviceID = folder.deviceID;
    document.deviceName = "Desk";
    document.appBuild = "1";
    document.thumb = file("doc-thumb");
    document.appKey = "zelko";
    document.platform = "linux";
    document.originDeviceID = folder.deviceID;
    document.companionOf = "Other.txt";
    Record documentRecord(std::string(SuiteDocsSchema::RecordType::document),
                          {SuiteDocsSchema::documentRecordName(docID), zone});
    document.write(documentRecord);
    records.push_back(documentRecord);
    SDDocumentBytesRecord bytes;
    bytes.id = docID;
    bytes.content = file("doc-content");
    // Repeats the text in the description record, so the two records agree with each other; it was
    // not worked out from the bytes of doc-content.
    bytes.contentHash = document.contentHash;
    Record bytesRecord(std::string(SuiteDocsSchema::RecordType::bytes),
                       {SuiteDocsSchema::bytesRecordName(docID), zone});
    bytes.write(bytesRecord);
    records.push_back(bytesRecord);
    return records;
}

// A container made by cloudctl init (or brought up to date by a schema
// deploy) takes whole records of every type in Production, on either store,
// without one field refused, and Development learns nothing from them
// beyond what it was given.
TEST(CloudCtl, InitGivesBothEnvironmentsTheSchemaOfEveryRecordTheProgramWrites) {
    auto folder = platform::testing::makeScratchFolder("cloudctl-schema");
    CloudCtlScratchDatabase database;
    // Kept as a flag instead of skipping the test, so the SQLite half runs without a server too.
    const bool postgres = database.open();
    for (const bool onServer : {false, true}) {
        if (onServer && !postgres) continue;
        SCOPED_TRACE(onServer ? "postgresql" : "sqlite");
        const auto place = folder / (onServer ? "pg" : "sqlite");
        std::filesystem::create_directories(place);
        std::vector<std::string> where = {"--container", (place / "container").string()};
        if (onServer) where = {"--server", database.server};
        // Puts the store's option and value in front of a command's words, so the steps below read
        // the same for both stores.
        auto args = [&](std::vector<std::string> words) {
            words.insert(words.begin(), where.begin(), where.end());
            return words;
        };
        ASSERT_EQ(cloudctl(args({"init"})).status, 0);
        const auto settings = place / "cloud.json";
        auto added = cloudctl(args({"user", "add", "--write-settings", settings.string()}));
        ASSERT_EQ(added.status, 0) << added.err;
        auto loaded = platform::cloud::CloudSettings::load(settings);
        ASSERT_TRUE(loaded) << loaded.error().description;
        // The user's store, and the administrator's that the schema is read and changed through.
        std::shared_ptr<platform::cloud::server::Store> store, admin;
        if (onServer) {
            auto opened = platform::cloud::server::PgStore::open(loaded->conninfo());
            auto administrator = platform::cloud::server::PgStore::open(database.server);
            ASSERT_TRUE(opened && administrator);
            store = *opened;
            admin = *administrator;
        } else {
            auto opened = platform::cloud::server::SqliteStore::open(place / "container");
            ASSERT_TRUE(opened) << opened.error().description;
            // SQLite has no roles, so one store serves both as the user's and as the
            // administrator's.
            store = admin = *opened;
        }
        // Flattens an environment's schema to lines of type, field and field type, so two schemas
        // compare as lists and a mismatch names the field. The transaction is opened for reading
        // and let go without a commit.
        auto schemaOf = [&](platform::cloud::Environment environment) {
            auto t = admin->begin(false);
            auto schema = (*t)->schema(environment);
            std::vector<std::string> fields;
            for (const auto& entry : *schema)
                for (const auto& [name, field] : entry.fields)
                    fields.push_back(entry.type + "." + name + " " +
                                     platform::cloud::typeName(field.type));
            return fields;
        };
        // The schema as init left it is the yardstick for the rest of the test; it is read before
        // anything is removed or saved.
        const auto shipped = schemaOf(platform::cloud::Environment::production);
        EXPECT_EQ(schemaOf(platform::cloud::Environment::development), shipped);
        // A container made before these fields existed gets them from a deploy.
        {
            // Makes the container look like an older one by taking two fields out of both
            // environments, in one transaction. The block ends its life before the deploy below
            // opens the same store for itself.
            auto t = admin->begin(true);
            ASSERT_TRUE(t);
            for (auto environment : {platform::cloud::Environment::production,
                                     platform::cloud::Environment::development})
                for (const char* field : {"deviceID", "displayName"})
                    ASSERT_TRUE((*t)->removeField(environment, "BTFolder", field));
            ASSERT_TRUE((*t)->commit());
        }
        // Makes sure the fields are really gone; if they were not, the deploy could do nothing and
        // the comparison after it would still pass.
        ASSERT_NE(schemaOf(platform::cloud::Environment::production), shipped);
        ASSERT_EQ(cloudctl(args({"schema", "deploy"})).status, 0);
        EXPECT_EQ(schemaOf(platform::cloud::Environment::production), shipped);
        EXPECT_EQ(schemaOf(platform::cloud::Environment::development), shipped);
        // The two environments show a gap in the schema differently. Production refuses a field it
        // does not know, so the save fails; Development takes it and adds it to its schema, which
        // the comparison after this loop finds.
        for (auto environment : {platform::cloud::Environment::production,
                                 platform::cloud::Environment::development}) {
            platform::cloud::ContainerConfig config;
            config.store = store;
            config.user = added.out.substr(0, added.out.size() - 1);
            config.environment = environment;
            config.assetFolder = place / "assets";
            auto container =
                platform::cloud::Container::open("iCloud.tollbridgeyards.mossgardener", config);
            ASSERT_TRUE(container) << container.error().description;
            auto& db = (*container)->privateCloudDatabase();
            platform::cloud::ModifyRecordZonesRequest zones;
            // The owner is the placeholder for the user who is signed in, so the zone is made in
            // that user's own private database.
            const RecordZoneID zone{"Library",
                                    std::string(platform::cloud::currentUserDefaultName)};
            zones.recordZonesToSave = {platform::cloud::RecordZone{zone, std::nullopt}};
            // Records can be saved only into a zone that exists, hence an ASSERT: without the zone
            // the saves below would fail for the wrong reason.
            ASSERT_TRUE(db.modifyRecordZones(zones));
            // The list is built anew for each environment, with new random identifiers and the
            // same files.
            for (const auto& record : wholeRecords(place / "files", zone)) {
                // Saved one at a time and checked with EXPECT, so a refused record is reported
                // with its type and the others are still tried.
                auto saved = db.saveRecord(record);
                EXPECT_TRUE(saved) << record.recordType() << ": " << saved.error().description
                                   << " " << saved.error().userInfoText();
            }
        }
        // Saves into Development added no field the shipped schema lacked.
        EXPECT_EQ(schemaOf(platform::cloud::Environment::development), shipped);
    }
}

}  // namespace
