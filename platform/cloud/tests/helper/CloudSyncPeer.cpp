// Test helper: another process of the program on the same cloud store.
//   CloudSyncPeer send STORE USER FOLDER COUNT
//     Sends COUNT saves of records "r0"... (each with an asset of its own)
//     into the zone "Library" with a sync engine whose state lives in
//     FOLDER/state.json. Without that file it queues them first; with it, it
//     sends what the state still holds. Prints "state N" after each state it
//     saved (N changes pending), "sent N" after each batch (N saved so far),
//     "done N" at the end. A save met by 14 with the same content on the
//     server was this program's own before a crash and counts as saved.
//   CloudSyncPeer race STORE USER NAME TAG VALUE
//     Prints "armed", waits for a line on stdin, saves record NAME of the zone
//     "Library" with the change tag TAG and "title" VALUE, prints "won" or
//     "lost CODE".
// STORE: "sqlite:FOLDER" or "pg:CONNINFO". Exit status 0 when it did its part.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/FileSystem.hpp"
#include "platform/cloud/Container.hpp"
#include "platform/cloud/SyncEngine.hpp"
#include "platform/cloud/server/PgStore.hpp"

namespace {

using namespace platform;
using namespace platform::cloud;

RecordZoneID libraryZone() {
    return RecordZoneID{"Library", std::string(currentUserDefaultName)};
}

std::string titleOf(const std::string& name) {
    return "t-" + name;
}

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::shared_ptr<Container> openContainer(const std::string& store, const std::string& user,
                                         const std::filesystem::path& assets) {
    ContainerConfig config;
    config.user = user;
    config.clock = Clock::sharedPointer();
    config.assetFolder = assets;
    config.changeHints = false;
    if (store.starts_with("sqlite:")) {
        config.sqliteFolder = store.substr(7);
    } else if (store.starts_with("pg:")) {
        auto opened = server::PgStore::open(store.substr(3));
        if (!opened) return nullptr;
        config.store = *opened;
    } else {
        return nullptr;
    }
    auto container = Container::open("iCloud.tollbridgeyards.mossgardener", std::move(config));
    return container ? *container : nullptr;
}

class Sender final : public SyncEngineDelegate {
public:
    explicit Sender(std::filesystem::path folder) : folder_(std::move(folder)) {}

    void handleEvent(const SyncEvent& event, SyncEngine& engine) override {
        std::lock_guard lock(mutex_);
        if (const auto* update = std::get_if<events::StateUpdate>(&event)) {
            auto written = FileSystem::writeAtomically(folder_ / "state.json",
                                                       update->stateSerialization.toJSON());
            if (!written) {
                say("failed state " + written.error().description());
                failed_ = true;
                return;
            }
            say("state " + std::to_string(engine.state().pendingRecordZoneChangeCount()));
        } else if (const auto* sent = std::get_if<events::SentRecordZoneChanges>(&event)) {
            saved_ += sent->savedRecords.size();
            for (const auto& [record, error] : sent->failedRecordSaves) {
                const auto* title = error.serverRecord ? error.serverRecord->get<std::string>("title")
                                                       : nullptr;
                if (error.code == CloudErrorCode::serverRecordChanged && title &&
                    *title == titleOf(record.recordID().recordName)) {
                    ++saved_;
                    continue;
                }
                say("failed " + std::to_string(error.number()) + " " + error.description);
                failed_ = true;
            }
            say("sent " + std::to_string(saved_));
        }
    }
    std::optional<RecordZoneChangeBatch> nextRecordZoneChangeBatch(const SendChangesContext&,
                                                                   SyncEngine& engine) override {
        auto pending = engine.state().pendingRecordZoneChanges();
        if (pending.size() > 25) pending.resize(25);
        return RecordZoneChangeBatch::make(pending, [&](const RecordID& id) {
            Record record("BTFolder", id);
            record.set("title", titleOf(id.recordName));
            record.set("file", Asset(assetFile(id.recordName)));
            return std::optional(record);
        });
    }
    std::filesystem::path assetFile(const std::string& name) const {
        return folder_ / "assets" / (name + ".bin");
    }
    bool failed() const {
        std::lock_guard lock(mutex_);
        return failed_;
    }

private:
    std::filesystem::path folder_;
    mutable std::mutex mutex_;
    std::size_t saved_ = 0;
    bool failed_ = false;
};

int send(const std::string& store, const std::string& user, const std::filesystem::path& folder,
         int count) {
    auto container = openContainer(store, user, folder / "cache");
    if (!container) return 2;
    Sender sender(folder);
    std::optional<StateSerialization> state;
    if (auto text = FileSystem::readUTF8(folder / "state.json"))
        state = StateSerialization::fromJSON(*text);
    const bool fresh = !state;
    SyncEngine::Configuration configuration{&container->privateCloudDatabase(), state, &sender,
                                            false};
    auto engine = SyncEngine::make(configuration, container->clock());
    if (fresh) {
        std::filesystem::create_directories(folder / "assets");
        std::vector<PendingRecordZoneChange> changes;
        for (int i = 0; i < count; ++i) {
            const std::string name = "r" + std::to_string(i);
            // Each asset its own bytes, so each is a blob of its own.
            std::string bytes(32 << 10, static_cast<char>('a' + i % 26));
            bytes.replace(0, name.size(), name);
            if (!FileSystem::writeAtomically(sender.assetFile(name), bytes)) return 2;
            changes.push_back({PendingRecordZoneChange::Kind::saveRecord,
                               RecordID{name, libraryZone()}});
        }
        engine->state().add(std::vector<PendingDatabaseChange>{
            {PendingDatabaseChange::Kind::saveZone, RecordZone{libraryZone(), std::nullopt}}});
        engine->state().add(changes);
        engine->flushState();
    }
    // What failed for now (a busy store) goes again.
    for (int attempt = 0; attempt < 20 && engine->state().pendingRecordZoneChangeCount() > 0;
         ++attempt)
        (void)engine->sendChanges();
    engine->flushState();
    const auto left = engine->state().pendingRecordZoneChangeCount();
    engine.reset();
    say("done " + std::to_string(left));
    return left == 0 && !sender.failed() ? 0 : 1;
}

int race(const std::string& store, const std::string& user, const std::string& name,
         const std::string& tag, const std::string& value) {
    auto container = openContainer(store, user, std::filesystem::temp_directory_path() /
                                                    ("qm-peer-" + std::to_string(::getpid())));
    if (!container) return 2;
    auto& database = container->privateCloudDatabase();
    auto server = database.fetchRecord(RecordID{name, libraryZone()});
    if (!server || server->recordChangeTag() != tag) return 2;
    Record record = *server;
    record.set("title", value);
    say("armed");
    std::string go;
    std::getline(std::cin, go);
    auto saved = database.saveRecord(record);
    say(saved ? std::string("won") : "lost " + std::to_string(saved.error().number()));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 5 && args[0] == "send")
        return send(args[1], args[2], args[3], std::atoi(args[4].c_str()));
    if (args.size() == 6 && args[0] == "race")
        return race(args[1], args[2], args[3], args[4], args[5]);
    std::fprintf(stderr, "usage: CloudSyncPeer send|race ...\n");
    return 2;
}
