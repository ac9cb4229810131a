// Two devices of one user, each with its own documents folder and store,
// syncing through one cloud store with the real suite sync engine: edits,
// renames, a conflict and a deletion travel both ways, and a restarted device
// checks its documents against the server. On SQLite and on PostgreSQL.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/cloud/testing/BackendFixture.hpp"
#include "platform/cloud/testing/FaultInjectingTransport.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"
#include "suite-sync-documents/SuiteDocumentSync.hpp"
#include "suite-sync-documents/tests/SuiteFaultRules.hpp"
#include "suite-sync-documents/tests/SuiteTestFiles.hpp"

namespace suitesyncdocuments {
namespace {

namespace fs = std::filesystem;
namespace cloud = platform::cloud;
using cloud::testing::Backend;
using cloud::testing::BackendFixture;
using BytesState = SuiteDocumentStore::BytesState;

struct Device {
    explicit Device(std::string name) : name(std::move(name)) {}
    std::string name;
    fs::path root;
    std::shared_ptr<cloud::Container> container;
    std::shared_ptr<cloud::testing::FaultInjectingTransport> injector;
    std::shared_ptr<SuiteDocumentSync> sync;
    std::mutex mutex;
    std::vector<std::string> lines;

    fs::path documents() const { return root / "Docs"; }
    bool logged(const std::string& part) {
        std::scoped_lock lock(mutex);
        return std::ranges::any_of(
            lines, [&](const auto& line) { return line.find(part) != std::string::npos; });
    }
    // The device's log, for a failure's message.
    std::string log() {
        std::scoped_lock lock(mutex);
        std::string text;
        for (const auto& line : lines) text += line + "\n";
        return text;
    }
};

class SuiteDocumentTwoDevicesTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        auto made = BackendFixture::make(GetParam(), std::dynamic_pointer_cast<platform::TestClock>(
                                                         platform::Clock::sharedPointer()));
        if (!made) {
            if (BackendFixture::maySkipUnreachable(GetParam()))
                GTEST_SKIP() << made.error().description;
            FAIL() << made.error().description;
        }
        fixture = std::move(*made);
        const fs::path scratch = platform::testing::makeScratchFolder("twodevices");
        for (auto* device : {&desk, &laptop}) {
            device->root = scratch / device->name;
            device->container = fixture->container(
                "alice", cloud::Environment::development, [device, this](auto inner) {
                    device->injector = std::make_shared<cloud::testing::FaultInjectingTransport>(
                        inner, &fixture->clock());
                    return device->injector;
                });
            open(*device);
        }
    }
    void TearDown() override {
        for (auto* device : {&desk, &laptop}) close(*device);
        time.advanceAndRun(1.0);
    }

    void open(Device& device) {
        fs::create_directories(device.documents());
        SuiteDocumentSync::Options options;
        options.appKey = "quill";
        options.storeFile = device.root / "Support" / "docs.sqlite";
        options.documentsDirectory = device.documents();
        options.deviceName = device.name;
        options.log = [&device](const std::string& line) {
            std::scoped_lock lock(device.mutex);
            device.lines.push_back(line);
        };
        options.services.openContainer =
            [&device](const std::string&) -> cloud::Result<std::shared_ptr<cloud::Container>> {
            return device.container;
        };
        options.services.entitlements = &entitlements;
        auto made = SuiteDocumentSync::make(std::move(options));
        ASSERT_TRUE(made) << made.error().description();
        device.sync = *made;
        device.sync->start();
        settle(device);
    }
    void close(Device& device) {
        if (!device.sync) return;
        device.sync->waitForDownloads();
        device.sync->stop();
        device.sync->work().sync([] {});
        device.sync->callbacks().sync([] {});
        device.sync.reset();
    }

    // Sends what the device queued until nothing is left to confirm.
    void settle(Device& device) {
        for (int round = 0; round < 4; ++round) {
            device.sync->engine().sendNow();
            time.runUntilIdle();
            device.sync->work().sync([] {});
        }
        device.sync->waitForDownloads();
        device.sync->work().sync([] {});
    }
    // Fetches what the other device sent, with the downloads it starts.
    void fetch(Device& device) {
        device.sync->engine().fetchChanges();
        time.runUntilIdle();
        device.sync->work().sync([] {});
        device.sync->waitForDownloads();
        settle(device);
    }
    platform::UUID enrol(Device& device, const std::string& path, const std::string& text) {
        testfiles::write(device.documents() / path, text);
        auto id =
            device.sync->onWork([&] { return device.sync->enrolFile(device.documents() / path); });
        EXPECT_TRUE(id);
        settle(device);
        return id ? *id : platform::UUID();
    }
    void edit(Device& device, const std::string& path, const std::string& text) {
        testfiles::write(device.documents() / path, text);
        device.sync->onWork(
            [&] { (void)device.sync->processLocalChange(device.documents() / path); });
        settle(device);
    }
    SuiteDocumentStore::DocumentRow row(Device& device, const platform::UUID& id) {
        auto found = device.sync->store().row(id);
        EXPECT_TRUE(found && *found);
        return found && *found ? **found : SuiteDocumentStore::DocumentRow{};
    }
    std::vector<std::string> filesOf(const Device& device) {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(device.documents()))
            if (entry.is_regular_file() && !entry.path().filename().string().starts_with('.'))
                names.push_back(fs::relative(entry.path(), device.documents()).string());
        std::ranges::sort(names);
        return names;
    }

    platform::testing::TestTimeScope time;
    std::unique_ptr<BackendFixture> fixture;
    platform::Entitlements entitlements{platform::Entitlements::Table{
        {std::string(platform::Entitlements::containerIdentifiersKey),
         std::vector<std::string>{BackendFixture::containerIdentifier}},
        {std::string(platform::Entitlements::getTaskAllowKey), true}}};
    Device desk{"Desk"}, laptop{"Laptop"};
};

TEST_P(SuiteDocumentTwoDevicesTest, EditsRenamesConflictsAndDeletionsTravelBothWays) {
    // Downloads fail in transit while the network is bad; asking again later fetches it.
    const auto id = enrol(desk, "report.txt", "first draft");
    laptop.injector->add(testing::faultRule(cloud::testing::CallKind::fetchRecords,
                                            cloud::testing::FaultAction::Kind::failCall, "bytes-",
                                            1, 0));
    fetch(laptop);
    EXPECT_EQ(row(laptop, id).bytesState, BytesState::cloudOnly);
    EXPECT_TRUE(laptop.logged("download of " + SuiteDocsSchema::idText(id) + " failed"));
    laptop.injector->clear();
    ASSERT_TRUE(laptop.sync->download(id));
    ASSERT_EQ(testfiles::read(laptop.documents() / "report.txt"), "first draft");
    EXPECT_EQ(row(laptop, id).bytesState, BytesState::local);

    // An edit there replaces the unchanged file here.
    edit(laptop, "report.txt", "second draft");
    fetch(desk);
    EXPECT_EQ(testfiles::read(desk.documents() / "report.txt"), "second draft");
    EXPECT_TRUE(desk.logged("⇩ «report» updated from Laptop"));

    // A rename here moves the file there.
    fs::create_directories(desk.documents() / "Filed");
    fs::rename(desk.documents() / "report.txt", desk.documents() / "Filed" / "report.txt");
    desk.sync->onWork([&] { desk.sync->rescanDocuments(); });
    settle(desk);
    fetch(laptop);
    EXPECT_EQ(filesOf(laptop), std::vector<std::string>{"Filed/report.txt"});
    EXPECT_EQ(row(laptop, id).relativePath, "Filed/report.txt");

    // Both edit; the laptop sends first, the desk's send meets the conflict
    // and fetches, and the later edit stays while the other becomes a copy.
    testfiles::write(desk.documents() / "Filed/report.txt", "desk edit");
    edit(laptop, "Filed/report.txt", "laptop edit");
    desk.sync->onWork(
        [&] { (void)desk.sync->processLocalChange(desk.documents() / "Filed/report.txt"); });
    settle(desk);
    fetch(desk);
    const auto deskFiles = filesOf(desk);
    ASSERT_EQ(deskFiles.size(), 2u) << ::testing::PrintToString(deskFiles);
    std::set<std::string> contents;
    for (const auto& name : deskFiles) contents.insert(testfiles::read(desk.documents() / name));
    EXPECT_EQ(contents, (std::set<std::string>{"desk edit", "laptop edit"}));
    EXPECT_TRUE(desk.logged("conflict on «report»"));
    fetch(laptop);
    EXPECT_EQ(filesOf(laptop).size(), 2u) << ::testing::PrintToString(filesOf(laptop));

    // A deletion there sends the file to the trash here.
    ASSERT_TRUE(laptop.sync->deleteDocument(id));
    EXPECT_FALSE(fs::exists(laptop.documents() / "Filed/report.txt"));
    settle(laptop);
    fetch(desk);
    EXPECT_FALSE(fs::exists(desk.documents() / "Filed/report.txt"));
    EXPECT_FALSE(desk.sync->store().row(id).value());
    EXPECT_TRUE(desk.logged("deleted on another device — moved to the trash"));
}

TEST_P(SuiteDocumentTwoDevicesTest, DeletionsReachADeviceThatOnlySentIntoTheZonesItMade) {
    // The desk makes the zones with its sends and never fetches them; the
    // laptop deletes two of its six documents meanwhile.
    std::vector<platform::UUID> ids;
    for (char name = 'a'; name <= 'f'; ++name)
        ids.push_back(enrol(desk, std::string(1, name) + ".txt", std::string(1, name)));
    fetch(laptop);
    const auto deleteOnLaptop = [&](const platform::UUID& id) {
        ASSERT_TRUE(laptop.sync->deleteDocument(id));
        settle(laptop);
    };
    deleteOnLaptop(ids[0]);
    deleteOnLaptop(ids[1]);
    fetch(desk);
    EXPECT_EQ(filesOf(desk), (std::vector<std::string>{"c.txt", "d.txt", "e.txt", "f.txt"}));
    for (const auto& id : {ids[0], ids[1]}) EXPECT_FALSE(desk.sync->store().row(id).value());
    EXPECT_TRUE(desk.logged("«a» deleted on another device — moved to the trash"));

    // With every token of the zone expired, the zone is read in full, and
    // what it lacks of what the desk knew is a deletion.
    deleteOnLaptop(ids[2]);
    desk.injector->add(testing::faultRule(cloud::testing::CallKind::recordZoneChanges,
                                          cloud::testing::FaultAction::Kind::expireToken,
                                          std::nullopt, 1, 0));
    fetch(desk);
    desk.injector->clear();
    EXPECT_EQ(filesOf(desk), (std::vector<std::string>{"d.txt", "e.txt", "f.txt"}));
    EXPECT_FALSE(desk.sync->store().row(ids[2]).value());

    // Then the tokens of that reading bring the next one.
    deleteOnLaptop(ids[3]);
    fetch(desk);
    EXPECT_EQ(filesOf(desk), (std::vector<std::string>{"e.txt", "f.txt"}));
}

TEST_P(SuiteDocumentTwoDevicesTest, DeletionsMadeWhileADeviceWasOffAreAppliedBeforeItsCheck) {
    std::vector<platform::UUID> ids;
    for (char name = 'a'; name <= 'f'; ++name)
        ids.push_back(enrol(desk, std::string(1, name) + ".txt", std::string(1, name)));
    close(desk);
    fetch(laptop);
    for (const auto& id : {ids[0], ids[1]}) ASSERT_TRUE(laptop.sync->deleteDocument(id));
    settle(laptop);

    // The launch fetch brings the deletions before the check against the
    // server runs, which then finds the other four there.
    open(desk);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!desk.logged("reconciliation") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
        desk.sync->work().sync([] {});
    }
    EXPECT_TRUE(desk.logged("reconciliation — the 4 synced document(s) are all on the server"));
    EXPECT_EQ(filesOf(desk), (std::vector<std::string>{"c.txt", "d.txt", "e.txt", "f.txt"}));
    EXPECT_TRUE(desk.logged("«b» deleted on another device — moved to the trash"));
}

TEST_P(SuiteDocumentTwoDevicesTest, ARestartedDeviceChecksItsDocumentsOnceAgainstTheServer) {
    const auto kept = enrol(desk, "kept.txt", "kept");
    fetch(laptop);
    ASSERT_TRUE(fs::exists(laptop.documents() / "kept.txt"));
    close(laptop);

    // While the laptop was off: a deletion it had received but not applied,
    // and a document it believes synced that the server never had.
    const auto ghost = platform::UUID::random();
    {
        auto store = SuiteDocumentStore::open(laptop.root / "Support" / "docs.sqlite",
                                              "suitesync.store.check");
        ASSERT_TRUE(store);
        const std::string inbox = "[\"" + SuiteDocsSchema::idText(kept) + "\"]";
        ASSERT_TRUE((*store)->setMeta(platform::Data(inbox.begin(), inbox.end()),
                                      "incomingRemoteDeletions"));
        SuiteDocumentStore::DocumentRow row;
        row.docID = ghost;
        row.relativePath = "ghost.txt";
        row.name = "ghost";
        row.bytesState = BytesState::cloudOnly;
        row.byteSize = 1'000'000'000;
        row.remoteHash = std::string(64, 'a');
        ASSERT_TRUE((*store)->upsert(row));
    }
    // The held deletion is applied at start: by the pass after the engine
    // started, or by the end of the engine's first fetch when that comes first.
    open(laptop);
    EXPECT_TRUE(laptop.logged(
                    "1 remote deletion(s) received earlier and not applied — applying them now") ||
                laptop.logged("«kept» deleted on another device — moved to the trash"))
        << laptop.log();
    EXPECT_FALSE(fs::exists(laptop.documents() / "kept.txt"));

    // The check runs off the work queue once the first fetch finished; its
    // outcome lands on the work queue.
    fetch(laptop);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!laptop.logged("«ghost» is no longer in iCloud") &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
        laptop.sync->work().sync([] {});
    }
    EXPECT_TRUE(laptop.logged(
        "«ghost» is no longer in iCloud — removed from the list (no local copy here)"));
    EXPECT_FALSE(laptop.sync->store().row(ghost).value());
    EXPECT_TRUE(laptop.sync->store().row(kept).value() == std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Stores, SuiteDocumentTwoDevicesTest,
                         ::testing::Values(Backend::sqlite, Backend::postgresql),
                         [](const auto& info) { return cloud::testing::backendName(info.param); });

}  // namespace
}  // namespace suitesyncdocuments
