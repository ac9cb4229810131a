// What the engine's saved state and the stores keep when a send is cut short
// or the disk fills.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/cloud/SyncEngine.hpp"
#include "platform/cloud/server/SqliteStore.hpp"
#include "platform/cloud/testing/BackendFixture.hpp"
#include "platform/cloud/testing/FaultInjectingTransport.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace platform::cloud::testing {
namespace durability {

RecordZoneID libraryZone() {
    return RecordZoneID{"Library", std::string(currentUserDefaultName)};
}

// Changes for r0, r1 and so on, in the order in which the engine will offer them.
std::vector<PendingRecordZoneChange> savesOf(int count) {
    std::vector<PendingRecordZoneChange> out;
    for (int i = 0; i < count; ++i)
        out.push_back({PendingRecordZoneChange::Kind::saveRecord,
                       RecordID{"r" + std::to_string(i), libraryZone()}});
    return out;
}

// Counts in the JSON and not in the live state, so the checks cover what an app would write to
// disk and restore from.
std::size_t pendingIn(const StateSerialization& state) {
    return nlohmann::json::parse(state.toJSON())["pendingRecordZoneChanges"].size();
}

// Sends `perBatch` pending saves a batch and keeps every event's name.
class BatchDelegate : public SyncEngineDelegate {
public:
    // Turns events into short texts that a test can compare as a list: "state:4" is a saved state
    // with four changes pending, "sent:2/0" a batch with two records saved and none failed. Events
    // of other types are passed over.
    void handleEvent(const SyncEvent& event, SyncEngine&) override {
        std::lock_guard lock(mutex);
        if (const auto* s = std::get_if<events::StateUpdate>(&event)) {
            names.push_back("state:" + std::to_string(pendingIn(s->stateSerialization)));
            lastState = s->stateSerialization;
        } else if (const auto* sent = std::get_if<events::SentRecordZoneChanges>(&event)) {
            names.push_back("sent:" + std::to_string(sent->savedRecords.size()) + "/" +
                            std::to_string(sent->failedRecordSaves.size()));
            // Errors pile up over all sends of this delegate; take() empties the names but not
            // these.
            for (const auto& [record, error] : sent->failedRecordSaves) errors.push_back(error);
        } else if (std::holds_alternative<events::WillSendChanges>(event)) {
            names.push_back("willSend");
        } else if (std::holds_alternative<events::DidSendChanges>(event)) {
            names.push_back("didSend");
        }
    }
    // Offers the first perBatch changes of what is pending now. It keeps no position of its own:
    // the engine takes out what landed before it asks again, so eight changes at two a batch come
    // out as four different batches.
    std::optional<RecordZoneChangeBatch> nextRecordZoneChangeBatch(const SendChangesContext&,
                                                                   SyncEngine& engine) override {
        auto pending = engine.state().pendingRecordZoneChanges();
        // Guarded by the size check because resize() would otherwise lengthen a short list with
        // blank changes.
        if (pending.size() > perBatch) pending.resize(perBatch);
        return RecordZoneChangeBatch::make(pending, [&](const RecordID& id) {
            Record r("BTFolder", id);
            r.set("title", "t-" + id.recordName);
            if (asset) r.set("file", Asset(*asset));
            if (!padding.empty()) r.set("notes", padding);
            return std::optional(r);
        });
    }
    // Hands over the names and leaves the list empty, so each check sees just the events since the
    // one before.
    std::vector<std::string> take() {
        std::lock_guard lock(mutex);
        return std::exchange(names, {});
    }
    std::mutex mutex;
    std::vector<std::string> names;
    std::vector<CloudError> errors;
    std::optional<StateSerialization> lastState;
    // Larger than any list queued in these tests, so all changes go in one batch unless a test
    // lowers it.
    std::size_t perBatch = 400;
    std::optional<std::filesystem::path> asset;
    std::string padding;
};

class SyncEngineDurabilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The time member is built before SetUp() runs, so the shared clock is already its
        // TestClock. The service is given the same one, which keeps server times and test time
        // together.
        auto clock = std::dynamic_pointer_cast<TestClock>(Clock::sharedPointer());
        auto made = BackendFixture::make(Backend::sqlite, clock);
        ASSERT_TRUE(made);
        fixture = std::move(*made);
        // Wraps the container's transport, so that rules added to the injector later act on the
        // calls this container makes.
        container = fixture->container("alice", Environment::development, [this](auto inner) {
            injector = std::make_shared<FaultInjectingTransport>(inner, &fixture->clock());
            return injector;
        });
        ModifyRecordZonesRequest request;
        request.recordZonesToSave = {RecordZone{libraryZone(), std::nullopt}};
        // The zone is created up front. Sends then carry records alone, and no zone event turns up
        // in the expected lists.
        ASSERT_TRUE(container->privateCloudDatabase().modifyRecordZones(request));
    }
    // Returns an engine that has finished starting. Its start events are delivered and thrown away
    // here, so a test's first take() begins with what the test itself caused.
    std::shared_ptr<SyncEngine> engine() {
        SyncEngine::Configuration configuration{&container->privateCloudDatabase(), std::nullopt,
                                                &delegate, false};
        auto e = SyncEngine::make(configuration, container->clock());
        time.runUntilIdle();
        delegate.take();
        return e;
    }

    // Declared first, so it is built before and destroyed after the members that run on its clock.
    platform::testing::TestTimeScope time;
    std::unique_ptr<BackendFixture> fixture;
    std::shared_ptr<FaultInjectingTransport> injector;
    std::shared_ptr<Container> container;
    BatchDelegate delegate;
};

// The window's timer cannot run while the send holds the queue: the send
// itself delivers the state between batches, at most once a window.
TEST_F(SyncEngineDurabilityTest, ALongSendDeliversItsStateBetweenBatchesOnceAWindow) {
    auto e = engine();
    delegate.perBatch = 2;
    FaultRule slow;
    slow.kind = CallKind::modifyRecords;
    // With a count of 0 the rule never runs out and slows each of the four batches.
    slow.count = 0;
    slow.action = FaultAction(FaultAction::Kind::advanceClock);
    // One batch takes 0.3 seconds, which is inside the window; two take 0.6, which is past it. So
    // a state follows batch 2 with four changes left, and the next follows batch 4 with none.
    slow.action.seconds = 0.3;
    injector->add(slow);
    e->state().add(savesOf(8));
    ASSERT_TRUE(e->sendChanges());
    EXPECT_EQ(delegate.take(),
              (std::vector<std::string>{"willSend", "sent:2/0", "sent:2/0", "state:4", "sent:2/0",
                                        "sent:2/0", "state:0", "didSend"}));
}

// A small tmpfs of its own, unmounted when it goes. Needs the right to
// mount (root).
class SmallDisk {
public:
    // Does not throw: if the folder or the mount fails, mounted() stays false and the caller
    // decides what to do, here to skip the test.
    explicit SmallDisk(const std::string& size) {
        std::string folder =
            (std::filesystem::temp_directory_path() / "qm-small-disk-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in this buffer, so the path is copied after
        // the call.
        if (!::mkdtemp(folder.data())) return;
        path_ = folder;
        const std::string options = "size=" + size + ",mode=0755";
        mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                           options.c_str()) == 0;
    }
    ~SmallDisk() {
        // A lazy unmount takes the disk out of the tree even while something still has a file open
        // on it, where a plain one would fail as busy.
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
        std::error_code ec;
        // Removes just the empty mount point. The error code keeps a failure from throwing out of
        // a destructor.
        if (!path_.empty()) std::filesystem::remove(path_, ec);
    }
    bool mounted() const { return mounted_; }
    const std::filesystem::path& path() const { return path_; }
    // Takes every byte left but `spare`.
    void fill(std::size_t spare = 0) {
        std::ofstream filler(path() / "filler", std::ios::binary);
        std::string block(1 << 16, 'x');
        for (std::size_t chunk = block.size(); chunk >= 512; chunk /= 2)
            while (filler.write(block.data(), static_cast<std::streamsize>(chunk)).flush()) {
            }
        // Closed so that no open descriptor holds on to the blocks once empty() removes the file.
        filler.close();
        if (spare > 0) {
            auto size = std::filesystem::file_size(path() / "filler");
            std::filesystem::resize_file(path() / "filler", size > spare ? size - spare : 0);
        }
    }
    void empty() { std::filesystem::remove(path() / "filler"); }

private:
    std::filesystem::path path_;
    bool mounted_ = false;
};

// Bytes no compression shrinks.
std::string noise(std::size_t size) {
    std::string out(size, '\0');
    // A xorshift generator with a fixed seed, so a given size yields the same text in each run.
    // The seed must not be zero: the shifts would then give zero for ever.
    std::uint32_t x = 2463534242u;
    for (auto& c : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Kept to lower-case letters because the result is also used as the text of a record's
        // notes field.
        c = static_cast<char>('a' + x % 26);
    }
    return out;
}

// Statements run one by one on a libpq connection; false at the first failure.
bool runSQL(const std::string& conninfo, const std::vector<std::string>& statements) {
    PGconn* conn = PQconnectdb(conninfo.c_str());
    bool ok = conn && PQstatus(conn) == CONNECTION_OK;
    for (const auto& sql : statements) {
        if (!ok) break;
        // Each statement gets a call of its own: PostgreSQL refuses CREATE and DROP TABLESPACE
        // inside a transaction block, and several statements in one call would form one.
        PGresult* r = PQexec(conn, sql.c_str());
        ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
        if (!ok) ADD_FAILURE() << sql << ": " << PQresultErrorMessage(r);
        PQclear(r);
    }
    // Needed after a failed connection as well, since libpq hands out an object to be freed even
    // then.
    PQfinish(conn);
    return ok;
}

class CloudStoreFullDiskSlow : public ::testing::TestWithParam<Backend> {};

// A store on a full disk keeps every change queued and says why; once there
// is room the same changes go up. SQLite keeps its whole folder on the small
// disk, PostgreSQL the tables of records and blob chunks, in a tablespace.
TEST_P(CloudStoreFullDiskSlow, ChangesStayQueuedWithTheReasonUntilThereIsRoom) {
    const Backend backend = GetParam();
    if (BackendFixture::maySkipUnreachable(backend)) GTEST_SKIP() << "no PostgreSQL test server";
    platform::testing::TestTimeScope time;
    // Big enough for the sends once there is room: six records of 64 KiB notes come to 384 KiB,
    // six photos of 256 KiB to 1.5 MiB at most.
    SmallDisk disk("24m");
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    // The photos lie outside the small disk, so filling it touches the store and not the source
    // files. The process ID keeps parallel runs apart.
    auto sources = std::filesystem::temp_directory_path() / ("qm-assets-" + std::to_string(::getpid()));
    std::filesystem::create_directories(sources);
    std::ofstream(sources / "photo.bin", std::ios::binary) << noise(256 << 10);
    auto clock = std::dynamic_pointer_cast<TestClock>(Clock::sharedPointer());
    std::unique_ptr<BackendFixture> fixture;
    std::string tablespace;
    if (backend == Backend::sqlite) {
        const char* previous = std::getenv("TMPDIR");
        // Copied, because the setenv call that follows may invalidate the pointer getenv returned.
        const std::string kept = previous ? previous : "";
        ::setenv("TMPDIR", disk.path().c_str(), 1);
        // The fixture picks its folder while TMPDIR points at the small disk. The variable is put
        // back before the result is checked, so a failed assertion does not leave it changed for
        // later tests.
        auto made = BackendFixture::make(backend, clock);
        if (previous)
            ::setenv("TMPDIR", kept.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        ASSERT_TRUE(made) << made.error().description << " " << made.error().userInfoText();
        fixture = std::move(*made);
    } else {
        auto made = BackendFixture::make(backend, clock);
        ASSERT_TRUE(made) << made.error().description;
        fixture = std::move(*made);
        const passwd* postgres = ::getpwnam("postgres");
        ASSERT_TRUE(postgres);
        const auto location = disk.path() / "tablespace";
        std::filesystem::create_directory(location);
        // The server process makes its files in this folder under its own account, so that account
        // has to own it.
        ASSERT_EQ(::chown(location.c_str(), postgres->pw_uid, postgres->pw_gid), 0);
        tablespace = "qm_small_" + std::to_string(::getpid());
        ASSERT_TRUE(runSQL(std::getenv("QM_TEST_PG"),
                           {"CREATE TABLESPACE " + tablespace + " LOCATION '" +
                            location.string() + "'"}));
        // Moved while the tables are still empty and the disk has room. The rest of the database
        // stays on the ordinary disk, so the server itself keeps running when this one is full.
        ASSERT_TRUE(runSQL(*fixture->adminConninfo(),
                           {"ALTER TABLE ck.records SET TABLESPACE " + tablespace,
                            "ALTER TABLE ck.blob_chunks SET TABLESPACE " + tablespace}));
    }
    auto container = fixture->container("alice");
    ModifyRecordZonesRequest request;
    request.recordZonesToSave = {RecordZone{libraryZone(), std::nullopt}};
    ASSERT_TRUE(container->privateCloudDatabase().modifyRecordZones(request));

    struct Case {
        const char* name;
        bool withAssets;
    };
    for (const auto& c : {Case{"records", false}, Case{"assets", true}}) {
        SCOPED_TRACE(c.name);
        // A new delegate for each case, so the errors and the last state checked below belong to
        // this case. It is declared before the engine, which holds a pointer to it and is
        // destroyed first.
        BatchDelegate delegate;
        if (c.withAssets)
            delegate.asset = sources / "photo.bin";
        else
            delegate.padding = noise(64 << 10);
        SyncEngine::Configuration configuration{&container->privateCloudDatabase(), std::nullopt,
                                                &delegate, false};
        auto e = SyncEngine::make(configuration, container->clock());
        time.runUntilIdle();
        std::vector<PendingRecordZoneChange> changes;
        for (int i = 0; i < 6; ++i)
            changes.push_back({PendingRecordZoneChange::Kind::saveRecord,
                               RecordID{std::string(c.name) + std::to_string(i), libraryZone()}});
        e->state().add(changes);
        // Filled after the engine has started and the changes are queued, so that the send is what
        // meets the full disk.
        disk.fill();
        // The whole request fails (records) or each of its items (assets).
        (void)e->sendChanges();
        // Compared as a whole list: the same changes in the same order, none lost or doubled.
        EXPECT_EQ(e->state().pendingRecordZoneChanges(), changes);
        ASSERT_FALSE(delegate.errors.empty());
        for (const auto& error : delegate.errors) {
            EXPECT_EQ(error.code, CloudErrorCode::serviceUnavailable);
            EXPECT_EQ(error.description, "The cloud store's disk is full");
        }
        ASSERT_TRUE(delegate.lastState);
        // The state handed out for saving must list them too, or a restart at this point would
        // lose all six.
        EXPECT_EQ(pendingIn(*delegate.lastState), changes.size());
        // Nothing half written stays behind on the disk.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(fixture->folder()))
            EXPECT_FALSE(entry.path().filename().string().starts_with(".incoming-"))
                << entry.path();

        disk.empty();
        ASSERT_TRUE(e->sendChanges());
        EXPECT_EQ(e->state().pendingRecordZoneChangeCount(), 0u);
        // The last change queued is read back from the server, past the engine's own account of
        // what it sent.
        auto landed = container->privateCloudDatabase().fetchRecord(changes.back().recordID);
        ASSERT_TRUE(landed);
        if (c.withAssets) {
            const auto* asset = landed->get<Asset>("file");
            ASSERT_TRUE(asset);
            ASSERT_TRUE(asset->content());
            EXPECT_EQ(asset->content()->size, 256u << 10);
        }
    }
    container.reset();
    // PostgreSQL will not drop a tablespace that still has tables in it, so the fixture goes
    // first.
    fixture.reset();
    if (!tablespace.empty()) runSQL(std::getenv("QM_TEST_PG"), {"DROP TABLESPACE " + tablespace});
    std::filesystem::remove_all(sources);
}

INSTANTIATE_TEST_SUITE_P(Stores, CloudStoreFullDiskSlow,
                         ::testing::Values(Backend::sqlite, Backend::postgresql),
                         [](const auto& info) { return backendName(info.param); });

// An import a crash cut short leaves its incoming file; the next open removes
// it, unless an import of another process still holds the folder.
TEST(CloudStoreIncomingSweep, OpenRemovesWhatNoLiveImportHolds) {
    std::string scratch = (std::filesystem::temp_directory_path() / "qm-sweep-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(scratch.data()));
    const std::filesystem::path folder = scratch;
    // The store returned is a temporary and is gone at the end of the statement, so this makes the
    // folder's container and leaves nothing open.
    ASSERT_TRUE(server::SqliteStore::open(folder));
    const auto owner = folder / "assets" / "development" / "0";
    std::filesystem::create_directories(owner / "ab");
    std::ofstream(owner / ".incoming-left") << "half";
    // A finished blob next to the leftover, to show that the sweep goes by the .incoming- name and
    // leaves the rest.
    std::ofstream(owner / "ab" / "abcdef") << "a stored blob";
    {
        // A live import holds the folder's lock shared.
        int held = ::open(owner.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        // A flock belongs to the open file description, so this one conflicts with the lock that
        // open() tries to take even within one process, just as another process's would.
        ASSERT_EQ(::flock(held, LOCK_SH), 0);
        // Opening still succeeds while the folder is held; it is the sweep alone that is put off.
        ASSERT_TRUE(server::SqliteStore::open(folder));
        EXPECT_TRUE(std::filesystem::exists(owner / ".incoming-left"));
        ::close(held);
    }
    // Closing the descriptor gave up the lock, so this open may sweep.
    ASSERT_TRUE(server::SqliteStore::open(folder));
    EXPECT_FALSE(std::filesystem::exists(owner / ".incoming-left"));
    EXPECT_TRUE(std::filesystem::exists(owner / "ab" / "abcdef"));
    std::filesystem::remove_all(folder);
}

}  // namespace durability
}  // namespace platform::cloud::testing
