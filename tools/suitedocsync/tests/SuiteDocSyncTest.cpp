// Two devices, each a home of its own with the same account's cloud.json, run
// the tool against one container that cloudctl made: a document is enrolled,
// received, renamed, edited on both (a conflict copy) and deleted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/FileSystem.hpp"
#include "platform/UUID.hpp"
#include "platform/cloud/Container.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "suite-sync-documents/SDDocumentRecord.hpp"
#include "suite-sync-documents/SuiteDocsSchema.hpp"
#include "tools/cloudctl/CloudCtl.hpp"
#include "tools/suitedocsync/SuiteDocSync.hpp"

// POSIX leaves it to the program to declare this; Device::tool copies the test's own environment
// from it.
extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace cloud = platform::cloud;
using suitesyncdocuments::SuiteDocsSchema::containerIdentifier;

// The status stays -1 when the tool could not be started or did not exit by itself, which matches
// no status the tests expect.
struct Ran {
    int status = -1;
    std::string out, err;
};

// A file that cannot be opened gives an empty string, so a missing file shows up as a failed
// comparison of contents.
std::string fileText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Returns nothing because ASSERT_TRUE needs a void function; a failure is recorded and leaves this
// function, not the calling test.
void writeText(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(platform::FileSystem::writeAtomically(file, text));
}

// A device: its home (config, data and cache folders) and documents folder.
struct Device {
    std::string name;
    fs::path home;
    fs::path documents() const { return home / "Docs"; }
    // Lies below the folder that tool() passes as XDG_CONFIG_HOME, which is how the spawned tool
    // comes to find its account.
    fs::path settings() const { return home / "config" / "Mossgardener" / "cloud.json"; }

    // The tool as its own process, with this home's folders.
    Ran tool(std::vector<std::string> args) const {
        // The defaults go in front, so the caller's own options come later and win: {"--app",
        // "..", "list"} replaces the key "notes" because the parser keeps the last value. The
        // program's path comes first, to serve as argv[0].
        args.insert(args.begin(), {QM_SUITEDOCSYNC, "--app", "notes", "--folder",
                                   documents().string(), "--device", name});
        // A map, so that the four folders set below replace inherited values; appending them to a
        // plain list could leave two entries for one name.
        std::map<std::string, std::string> variables;
        for (char** entry = environ; *entry; ++entry) {
            const std::string text(*entry);
            // Splits at the first "=", since a value may hold more of them: "A=b=c" becomes A with
            // "b=c".
            const auto equals = text.find('=');
            if (equals != std::string::npos)
                variables[text.substr(0, equals)] = text.substr(equals + 1);
        }
        variables["HOME"] = home.string();
        variables["XDG_CONFIG_HOME"] = (home / "config").string();
        variables["XDG_DATA_HOME"] = (home / "data").string();
        variables["XDG_CACHE_HOME"] = (home / "cache").string();
        std::vector<std::string> environment;
        for (const auto& [key, value] : variables) environment.push_back(key + "=" + value);

        // The pointers lead into the strings' own buffers, so the lists are taken by reference and
        // must stay unchanged until the spawn. The closing null marks the end, as posix_spawn
        // requires for both arrays.
        const auto pointers = [](std::vector<std::string>& texts) {
            std::vector<char*> list;
            for (auto& text : texts) list.push_back(text.data());
            list.push_back(nullptr);
            return list;
        };
        auto argv = pointers(args);
        auto envp = pointers(environment);
        // With files in place of pipes the child cannot block on a full pipe while the test waits
        // for it. They lie in the home, outside the documents folder, so files() does not count
        // them; each run overwrites the last one's.
        const fs::path outFile = home / "tool.out", errFile = home / "tool.err";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        pid_t child = 0;
        Ran ran;
        const int spawned =
            posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        // posix_spawn returns the error number itself and does not report through errno, hence
        // strerror on the result.
        if (spawned != 0) {
            ran.err = std::strerror(spawned);
            return ran;
        }
        int status = 0;
        // A tool killed by a signal fails WIFEXITED and keeps the status -1, so a crash cannot
        // pass for an ordinary failure with status 1.
        if (::waitpid(child, &status, 0) == child && WIFEXITED(status))
            ran.status = WEXITSTATUS(status);
        ran.out = fileText(outFile);
        ran.err = fileText(errFile);
        return ran;
    }

    // Paths are relative to the documents folder and include subfolders. Files whose names begin
    // with a dot are left out. Sorting is needed because directory order is unspecified, while the
    // tests compare whole lists and pick entries by index.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(documents()))
            if (entry.is_regular_file() && !entry.path().filename().string().starts_with('.'))
                names.push_back(fs::relative(entry.path(), documents()).string());
        std::ranges::sort(names);
        return names;
    }
};

// Runs inside the test process, unlike the tool, so no environment or home is involved; the
// container is named in the arguments.
Ran cloudctl(std::vector<std::string> args) {
    std::ostringstream out, err;
    const int status = cloudctl::run(args, out, err);
    return {status, out.str(), err.str()};
}

class SuiteDocSyncTest : public ::testing::Test {
protected:
    // The order matters: folders first, then the container, then the user, whose settings file is
    // written into the desk's new config folder and copied from there. A fatal failure here keeps
    // the test body from running.
    void SetUp() override {
        scratch = platform::testing::makeScratchFolder("suitedocsync");
        for (Device* device : {&desk, &laptop}) {
            device->home = scratch / device->name;
            fs::create_directories(device->documents());
            fs::create_directories(device->settings().parent_path());
        }
        const std::string container = (scratch / "container").string();
        ASSERT_EQ(cloudctl({"--container", container, "init"}).status, 0);
        const auto added =
            cloudctl({"--container", container, "user", "add", "--email", "ada@example.org",
                      "--write-settings", desk.settings().string()});
        ASSERT_EQ(added.status, 0) << added.err;
        fs::copy_file(desk.settings(), laptop.settings());
        fs::permissions(laptop.settings(), fs::perms::owner_read | fs::perms::owner_write);
        // The command prints the user followed by a newline; the last character is cut off because
        // the seed's config needs the bare name.
        seedProductionSchema(container, added.out.substr(0, added.out.size() - 1));
    }

    // The tool writes where the program's entitlements point, Production: the
    // document types are made in Development by one full record each and
    // deployed, as a developer does before a first sync there.
    void seedProductionSchema(const std::string& container, const std::string& user) {
        cloud::ContainerConfig config;
        config.sqliteFolder = container;
        config.user = user;
        config.assetFolder = scratch / "seed-assets";
        auto opened = cloud::Container::open(std::string(containerIdentifier), config);
        ASSERT_TRUE(opened) << opened.error().description;
        auto& database = (*opened)->privateCloudDatabase();
        // A zone apart from the documents' own, so that the whole seed can be removed in one step.
        const cloud::RecordZoneID zone{"SchemaSeed", std::string(cloud::currentUserDefaultName)};
        ASSERT_TRUE(database.modifyRecordZones({{cloud::RecordZone{zone, std::nullopt}}, {}}));
        // The file has to exist before the records are saved, since both carry it as an asset.
        writeText(scratch / "seed.bin", "seed");
        const auto id = platform::UUID::random();
        suitesyncdocuments::SDDocumentRecord document;
        document.id = id;
        // Every field gets some value because a field takes its place in the schema by being
        // saved; one left empty here would be lacking after the deploy. The values themselves do
        // not matter.
        document.name = document.relativePath = document.contentType = "seed";
        document.contentHash = document.deviceID = document.deviceName = "seed";
        document.appBuild = document.appKey = document.platform = "seed";
        document.thumb = cloud::Asset(scratch / "seed.bin");
        document.originDeviceID = document.companionOf = "seed";
        suitesyncdocuments::SDDocumentBytesRecord content{id, cloud::Asset(scratch / "seed.bin"),
                                                          "seed"};
        cloud::Record documentRecord("SDDocument", {"doc-seed", zone});
        document.write(documentRecord);
        cloud::Record bytesRecord("SDDocumentBytes", {"bytes-seed", zone});
        content.write(bytesRecord);
        for (const auto& record : {documentRecord, bytesRecord})
            ASSERT_TRUE(database.saveRecord(record));
        // The first list of the call saves zones and the second deletes them, so this removes the
        // seed zone with its records. The deploy below needs the record types, not the records.
        ASSERT_TRUE(database.modifyRecordZones({{}, {zone}}));
        ASSERT_EQ(cloudctl({"--container", container, "schema", "deploy"}).status, 0);
    }

    // Runs a command that must succeed and answers what it printed.
    std::string ok(const Device& device, std::vector<std::string> args) {
        // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
        // After a failure the test goes on with whatever was printed.
        const Ran ran = device.tool(std::move(args));
        EXPECT_EQ(ran.status, 0) << device.name << ": " << ran.err;
        return ran.out;
    }

    fs::path scratch;
    // The homes are empty until SetUp places them in the scratch folder. The names are passed as
    // --device and come back in the output, as in "last changed on Desk" and the name of the
    // conflict copy.
    Device desk{"Desk", {}}, laptop{"Laptop", {}};
};

// The steps build on each other: each part begins with the files and stores that the one before
// left on both devices.
TEST_F(SuiteDocSyncTest, TwoDevicesSyncRenameConflictAndDeleteOneDocument) {
    // Enrolled on the desk, received on the laptop.
    writeText(desk.documents() / "notes.txt", "first");
    // Enrolling does not send, so the upload is pending until the sync below. The 5 bytes are the
    // length of "first".
    EXPECT_NE(ok(desk, {"enrol"}).find("  notes.txt  local  5 bytes  upload pending"),
              std::string::npos);
    // A new process reads this back, so the pending upload was kept in the store and not just in
    // memory.
    EXPECT_NE(ok(desk, {"list"}).find("upload pending"), std::string::npos);
    const std::string sent = ok(desk, {"sync"});
    EXPECT_NE(sent.find("  notes.txt  local  5 bytes"), std::string::npos) << sent;
    EXPECT_EQ(sent.find("upload pending"), std::string::npos) << sent;
    const std::string received = ok(laptop, {"sync"});
    EXPECT_NE(received.find("  notes.txt  local  5 bytes  last changed on Desk"), std::string::npos)
        << received;
    EXPECT_EQ(fileText(laptop.documents() / "notes.txt"), "first");

    // Renamed on the laptop, moved on the desk.
    fs::rename(laptop.documents() / "notes.txt", laptop.documents() / "ideas.txt");
    // Nothing tells the tool about the rename; it took place between two runs, and this sync has
    // to notice it by itself.
    ok(laptop, {"sync"});
    const std::string moved = ok(desk, {"sync"});
    EXPECT_NE(moved.find("moved notes.txt to ideas.txt"), std::string::npos) << moved;
    // Exactly one file proves a move: had the desk received a second document, notes.txt would
    // still be there.
    EXPECT_EQ(desk.files(), std::vector<std::string>{"ideas.txt"});

    // Edited on both: the later edit keeps the name, the other becomes a copy.
    const auto now = fs::file_time_type::clock::now();
    writeText(desk.documents() / "ideas.txt", "desk edit");
    // The times are set by hand because both files are written within moments. The desk's edit is
    // made five minutes older, yet it is sent first, so the laptop's wins by its time and not by
    // its arrival.
    fs::last_write_time(desk.documents() / "ideas.txt", now - std::chrono::minutes(5));
    writeText(laptop.documents() / "ideas.txt", "laptop edit");
    fs::last_write_time(laptop.documents() / "ideas.txt", now);
    ok(desk, {"sync"});
    const std::string conflict = ok(laptop, {"sync"});
    EXPECT_NE(conflict.find("conflict: ideas.txt kept"), std::string::npos) << conflict;
    // The laptop settled the conflict in its own run; the desk needs one more sync to receive the
    // winner and the copy.
    ok(desk, {"sync"});
    for (const Device* device : {&desk, &laptop}) {
        SCOPED_TRACE(device->name);
        const auto files = device->files();
        // ASSERT, since the lines below index the list.
        ASSERT_EQ(files.size(), 2u) << ::testing::PrintToString(files);
        // The copy sorts first because after "ideas" it has a space, which comes before the "." of
        // "ideas.txt". A result of 0 from rfind with position 0 means the text starts so; the rest
        // of the name is left open.
        EXPECT_EQ(files[0].rfind("ideas (conflict Desk ", 0), 0u) << files[0];
        EXPECT_EQ(fileText(device->documents() / files[0]), "desk edit");
        EXPECT_EQ(fileText(device->documents() / "ideas.txt"), "laptop edit");
    }

    // Deleted on the laptop, gone from the desk; the copy stays on both.
    ok(laptop, {"delete", (laptop.documents() / "ideas.txt").string()});
    // The delete command records the deletion on the laptop, and this sync sends it; the desk can
    // fetch it only afterwards.
    ok(laptop, {"sync"});
    ok(desk, {"sync"});
    for (const Device* device : {&desk, &laptop}) {
        SCOPED_TRACE(device->name);
        ASSERT_EQ(device->files().size(), 1u);
        EXPECT_EQ(device->files()[0].rfind("ideas (conflict Desk ", 0), 0u);
        const std::string listed = ok(*device, {"list"});
        // The listing has one line per document, so a single newline shows that the deleted
        // document has left the list along with its file.
        EXPECT_EQ(std::ranges::count(listed, '\n'), 1) << listed;
    }
}

TEST_F(SuiteDocSyncTest, DeletionsHeldAsTooManyAreDiscardedOrApplied) {
    const std::vector<std::string> names{"a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "f.txt"};
    for (const auto& name : names) writeText(desk.documents() / name, name);
    ok(desk, {"enrol"});
    ok(desk, {"sync"});
    ok(laptop, {"sync"});
    ASSERT_EQ(laptop.files(), names);
    // The first five names, a.txt to e.txt; f.txt is never deleted and shows that the remaining
    // document is left alone.
    const std::vector<std::string> deleted(names.begin(), names.begin() + 5);
    // Expects all six files on both devices at the start, which is why the discard part has to
    // bring the five back before this runs a second time.
    const auto deleteOnLaptop = [&] {
        for (const auto& name : deleted)
            ok(laptop, {"delete", (laptop.documents() / name).string()});
        ok(laptop, {"sync"});
        const std::string synced = ok(desk, {"sync"});
        EXPECT_NE(synced.find("held 5 deletions from other devices: too many at once"),
                  std::string::npos)
            << synced;
        // Held means not carried out: the desk still has all six files after the sync.
        EXPECT_EQ(desk.files(), names);
        const std::string held = ok(desk, {"held"});
        EXPECT_EQ(std::ranges::count(held, '\n'), 5) << held;
        // The path ends the line in this output. Finding the name there also shows that the desk
        // still knows the document, as an unknown one would read "(no longer listed)".
        for (const auto& name : deleted)
            EXPECT_NE(held.find("  " + name + "\n"), std::string::npos) << held;
    };

    // Discarded: the desk keeps them and sends them again, so they come back.
    deleteOnLaptop();
    const std::string discarded = ok(desk, {"held", "discard"});
    EXPECT_EQ(discarded.rfind("5 held deletions discarded", 0), 0u) << discarded;
    EXPECT_EQ(desk.files(), names);
    EXPECT_EQ(ok(desk, {"held"}), "no deletions from other devices are held\n");
    // The desk goes first: it has to send the five documents again before the laptop can fetch
    // them.
    ok(desk, {"sync"});
    ok(laptop, {"sync"});
    EXPECT_EQ(laptop.files(), names);

    // Applied: the files leave the desk too.
    deleteOnLaptop();
    const std::string applied = ok(desk, {"held", "apply"});
    EXPECT_EQ(applied.rfind("5 held deletions applied\n", 0), 0u) << applied;
    // Seven lines: the headline, five "deleted" lines from the report and the listing of f.txt.
    EXPECT_EQ(std::ranges::count(applied, '\n'), 1 + 5 + 1) << applied;  // and one listed
    EXPECT_EQ(desk.files(), std::vector<std::string>{"f.txt"});
    EXPECT_EQ(ok(desk, {"held"}), "no deletions from other devices are held\n");
}

TEST_F(SuiteDocSyncTest, BadCommandLinesAndFailuresSayWhy) {
    // A home without cloud.json, as SetUp does not know this device. Its documents folder must
    // exist all the same, or the run would stop at "not a folder" and never reach the missing
    // account.
    const Device stranger{"Stranger", scratch / "Stranger"};
    fs::create_directories(stranger.documents());
    // Status 2 marks lines refused while parsing, status 1 those that fail later, at the folder,
    // the store or the account. The error is a fragment looked for anywhere in what the tool wrote
    // to its error output.
    const struct {
        const Device* device;
        std::vector<std::string> args;
        int status;
        std::string error;
    } cases[] = {
        {&desk, {"fetch"}, 2, "unknown command fetch"},
        {&desk, {"--colour", "list"}, 2, "unknown option --colour"},
        {&desk, {"list", "extra"}, 2, "list takes no arguments"},
        {&desk, {"delete"}, 2, "delete takes one file or document"},
        {&desk, {"held", "forget"}, 2, "held takes apply, discard or nothing"},
        {&desk, {"--app", "..", "list"}, 2, "not an application key: .."},
        {&desk, {"--folder", (scratch / "missing").string(), "list"}, 1, "not a folder: "},
        {&desk, {"delete", "unknown.txt"}, 1, "not a document of the sync: unknown.txt"},
        {&desk, {"enrol", (scratch / "outside.txt").string()}, 1, "outside.txt"},
        {&stranger, {"sync"}, 1, "cannot sync: "},
    };
    // The file really exists, so enrolling it fails for lying outside the documents folder and not
    // for being absent.
    writeText(scratch / "outside.txt", "x");
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Ran ran = c.device->tool(c.args);
        EXPECT_EQ(ran.status, c.status) << ran.err;
        EXPECT_NE(ran.err.find(c.error), std::string::npos) << ran.err;
        if (c.status == 2) {
            EXPECT_NE(ran.err.find("usage: suitedocsync"), std::string::npos);
        }
    }
    // No command is given, which would be an error on any other line; help is answered before that
    // check, on standard output and with nothing on the error side.
    const Ran help = desk.tool({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: suitedocsync", 0), 0u);
    EXPECT_TRUE(help.err.empty());
}

}  // namespace
