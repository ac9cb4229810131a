// What the engine's saved state and the stores keep when a send is cut short
// or the disk fills.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/cloud/SyncEngine.hpp"
#include "platform/cloud/testing/BackendFixture.hpp"
#include "platform/cloud/testing/FaultInjectingTransport.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace platform::cloud::testing {
namespace durability {

RecordZoneID libraryZone() {
    return RecordZoneID{"Library", std::string(currentUserDefaultName)};
}

std::vector<PendingRecordZoneChange> savesOf(int count) {
    std::vector<PendingRecordZoneChange> out;
    for (int i = 0; i < count; ++i)
        out.push_back({PendingRecordZoneChange::Kind::saveRecord,
                       RecordID{"r" + std::to_string(i), libraryZone()}});
    return out;
}

std::size_t pendingIn(const StateSerialization& state) {
    return nlohmann::json::parse(state.toJSON())["pendingRecordZoneChanges"].size();
}

// Sends `perBatch` pending saves a batch and keeps every event's name.
class BatchDelegate : public SyncEngineDelegate {
public:
    void handleEvent(const SyncEvent& event, SyncEngine&) override {
        std::lock_guard lock(mutex);
        if (const auto* s = std::get_if<events::StateUpdate>(&event)) {
            names.push_back("state:" + std::to_string(pendingIn(s->stateSerialization)));
            lastState = s->stateSerialization;
        } else if (const auto* sent = std::get_if<events::SentRecordZoneChanges>(&event)) {
            names.push_back("sent:" + std::to_string(sent->savedRecords.size()) + "/" +
                            std::to_string(sent->failedRecordSaves.size()));
            for (const auto& [record, error] : sent->failedRecordSaves) errors.push_back(error);
        } else if (std::holds_alternative<events::WillSendChanges>(event)) {
            names.push_back("willSend");
        } else if (std::holds_alternative<events::DidSendChanges>(event)) {
            names.push_back("didSend");
        }
    }
    std::optional<RecordZoneChangeBatch> nextRecordZoneChangeBatch(const SendChangesContext&,
                                                                   SyncEngine& engine) override {
        auto pending = engine.state().pendingRecordZoneChanges();
        if (pending.size() > perBatch) pending.resize(perBatch);
        return RecordZoneChangeBatch::make(pending, [&](const RecordID& id) {
            Record r("BTFolder", id);
            r.set("title", "t-" + id.recordName);
            if (asset) r.set("file", Asset(*asset));
            return std::optional(r);
        });
    }
    std::vector<std::string> take() {
        std::lock_guard lock(mutex);
        return std::exchange(names, {});
    }
    std::mutex mutex;
    std::vector<std::string> names;
    std::vector<CloudError> errors;
    std::optional<StateSerialization> lastState;
    std::size_t perBatch = 400;
    std::optional<std::filesystem::path> asset;
};

class SyncEngineDurabilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto clock = std::dynamic_pointer_cast<TestClock>(Clock::sharedPointer());
        auto made = BackendFixture::make(Backend::sqlite, clock);
        ASSERT_TRUE(made);
        fixture = std::move(*made);
        container = fixture->container("alice", Environment::development, [this](auto inner) {
            injector = std::make_shared<FaultInjectingTransport>(inner, &fixture->clock());
            return injector;
        });
        ModifyRecordZonesRequest request;
        request.recordZonesToSave = {RecordZone{libraryZone(), std::nullopt}};
        ASSERT_TRUE(container->privateCloudDatabase().modifyRecordZones(request));
    }
    std::shared_ptr<SyncEngine> engine() {
        SyncEngine::Configuration configuration{&container->privateCloudDatabase(), std::nullopt,
                                                &delegate, false};
        auto e = SyncEngine::make(configuration, container->clock());
        time.runUntilIdle();
        delegate.take();
        return e;
    }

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
    slow.count = 0;
    slow.action = FaultAction(FaultAction::Kind::advanceClock);
    slow.action.seconds = 0.3;
    injector->add(slow);
    e->state().add(savesOf(8));
    ASSERT_TRUE(e->sendChanges());
    EXPECT_EQ(delegate.take(),
              (std::vector<std::string>{"willSend", "sent:2/0", "sent:2/0", "state:4", "sent:2/0",
                                        "sent:2/0", "state:0", "didSend"}));
}

}  // namespace durability
}  // namespace platform::cloud::testing
