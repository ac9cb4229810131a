// Two devices of one user over one cloud store: a publishing device that
// writes the library's records with library-kit's writers, and a browsing
// device whose container runs through the fault injector (and an editor of
// zone-change answers) on a clock of the test's own, which records every
// sleep and jumps over it. Test thread only.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "library-kit/BTAssetID.hpp"
#include "library-kit/BTAssetProxyRecord.hpp"
#include "library-kit/BTAssetRecord.hpp"
#include "library-kit/BTFolderRecord.hpp"
#include "library-kit/BTOriginalRecords.hpp"
#include "library-kit/remote/BTLibraryBrowser.hpp"
#include "platform/Clock.hpp"
#include "platform/cloud/testing/BackendFixture.hpp"
#include "platform/cloud/testing/FaultInjectingTransport.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace librarykit::remotetesting {

namespace cloud = platform::cloud;
namespace fs = std::filesystem;
using cloud::testing::Backend;
using cloud::testing::BackendFixture;
using cloud::testing::CallKind;
using cloud::testing::FaultAction;
using cloud::testing::FaultInjectingTransport;
using cloud::testing::FaultRule;

// Time that moves only by the sleeps it is asked for: each wait that is not
// ready jumps to its deadline, after `onSleep` had its say.
class SleepRecordingClock final : public platform::Clock {
public:
    double uptime() const override { return uptime_; }
    // Derived from uptime, so the date and the uptime move together.
    platform::Date now() const override { return start_.addingSeconds(uptime_); }
    // Gives what `ready` says, as a real timed wait would. At uptime 0 with a deadline of 5, it
    // records a sleep of 5, moves uptime to 5 and asks once more; false then means the time ran
    // out. The condition variable goes unused because no thread really waits. A wait that is ready
    // at once records nothing.
    bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable&, double deadline,
                   const std::function<bool()>& ready) override {
        if (ready()) return true;
        // Recorded before the hook runs, so the hook is told 1 at the first sleep and finds its
        // length already in the list. A deadline that has passed gives zero or a negative length.
        sleeps.push_back(deadline - uptime_);
        // A real wait lets go of the lock while it sleeps.
        lock.unlock();
        // With the lock released, the hook may call code that takes the same mutex, for example to
        // make the awaited thing happen in the middle of a sleep.
        if (onSleep) onSleep(sleeps.size());
        lock.lock();
        // Something that became ready during the hook ends the wait early: the sleep stays in the
        // list, but time does not move.
        if (ready()) return true;
        // Time must not run backwards when the deadline has passed already or the hook's own waits
        // went beyond it.
        uptime_ = std::max(uptime_, deadline);
        return ready();
    }
    // Listeners are not kept and never told of a change, so the same number can serve for all of
    // them.
    int addTimeListener(TimeListener) override { return 0; }
    void removeTimeListener(int) override {}

    // The lengths asked for, in seconds, which can be more than the time that really went by.
    std::vector<double> sleeps;
    std::function<void(std::size_t)> onSleep;  // told the number of sleeps so far

private:
    double uptime_ = 0;
    // A fixed start gives the same dates in every run.
    platform::Date start_ = platform::Date::fromUnixTime(1'767'225'600.0);
};

// Passes every call on; a zone-change answer may be rewritten by `edit`
// (told how many such answers came before).
class ZoneChangesEditor final : public cloud::Transport {
public:
    explicit ZoneChangesEditor(std::shared_ptr<cloud::Transport> inner)
        : inner_(std::move(inner)) {}
    // May be left unset; answers then pass through unchanged. It edits the answer in place, before
    // the caller sees it.
    std::function<void(std::size_t, cloud::ZoneChanges&)> edit;

    cloud::Result<cloud::SignedInUser> currentUser(cloud::Stop s) override {
        return inner_->currentUser(s);
    }
    cloud::Result<std::vector<cloud::Record>> fetchRecords(cloud::DatabaseScope d,
                                                           const cloud::FetchRecordsRequest& r,
                                                           cloud::Stop s) override {
        return inner_->fetchRecords(d, r, s);
    }
    cloud::Result<cloud::ModifyRecordsResult> modifyRecords(cloud::DatabaseScope d,
                                                            const cloud::ModifyRecordsRequest& r,
                                                            cloud::Stop s) override {
        return inner_->modifyRecords(d, r, s);
    }
    cloud::Result<cloud::QueryResult> query(cloud::DatabaseScope d, const cloud::QueryRequest& r,
                                            cloud::Stop s) override {
        return inner_->query(d, r, s);
    }
    cloud::Result<std::vector<cloud::RecordZone>> allRecordZones(cloud::DatabaseScope d,
                                                                 cloud::Stop s) override {
        return inner_->allRecordZones(d, s);
    }
    cloud::Result<cloud::ModifyRecordZonesResult> modifyRecordZones(
        cloud::DatabaseScope d, const cloud::ModifyRecordZonesRequest& r, cloud::Stop s) override {
        return inner_->modifyRecordZones(d, r, s);
    }
    cloud::Result<cloud::ZoneChanges> recordZoneChanges(cloud::DatabaseScope d,
                                                        const cloud::ZoneChangesRequest& r,
                                                        cloud::Stop s) override {
        auto answer = inner_->recordZoneChanges(d, r, s);
        // A failed answer is neither edited nor counted. The count also stands still while no
        // `edit` is set, so an edit installed after two answers is still told 0 first.
        if (answer && edit) edit(answers_++, *answer);
        return answer;
    }
    cloud::Result<cloud::DatabaseChanges> fetchDatabaseChanges(
        cloud::DatabaseScope d, const std::optional<cloud::ServerChangeToken>& since,
        cloud::Stop s) override {
        return inner_->fetchDatabaseChanges(d, since, s);
    }
    cloud::Result<cloud::ShareParticipant> lookupParticipant(const cloud::LookupInfo& a,
                                                             cloud::Stop s) override {
        return inner_->lookupParticipant(a, s);
    }
    cloud::Result<cloud::ShareMetadata> shareMetadata(const std::string& t,
                                                      cloud::Stop s) override {
        return inner_->shareMetadata(t, s);
    }
    cloud::Result<void> acceptShare(const cloud::ShareMetadata& m, cloud::Stop s) override {
        return inner_->acceptShare(m, s);
    }

private:
    std::shared_ptr<cloud::Transport> inner_;
    std::size_t answers_ = 0;
};

// Fixed, so that a test can name this device as the requester in decideRequest(). The default
// browser() uses it as well.
inline const platform::UUID kBrowsingDevice =
    *platform::UUID::parse("0B0B0B0B-0000-4000-8000-00000000000B");

// Both containers belong to the user "alice", so what the publisher saves in the private database
// is there for the browsing device to find. The publisher does not go through the injector or the
// editor: its writes are neither disturbed nor counted. The fixture lives behind a pointer and
// must stay at its address, because the transport wrapper keeps `this`.
class RemoteLibraryFixture {
public:
    // None when the store cannot be reached (PostgreSQL outside CI).
    static std::unique_ptr<RemoteLibraryFixture> make(Backend backend, std::string* skipReason) {
        auto made = BackendFixture::make(backend);
        if (!made) {
            *skipReason = made.error().description;
            return nullptr;
        }
        // The constructor is private, which std::make_unique cannot reach.
        auto fixture = std::unique_ptr<RemoteLibraryFixture>(new RemoteLibraryFixture());
        // The order matters: both containers come from the backend, and the browsing device puts
        // its assets under the scratch folder.
        fixture->backend = std::move(*made);
        fixture->folder = platform::testing::makeScratchFolder("remote-library");
        fixture->publisher = fixture->backend->container("alice");
        // Only the SQLite store gets the recording clock.
        fixture->openBrowsingDevice(backend == Backend::sqlite);
        return fixture;
    }

    // The browsing device's container, on the recording clock where the
    // store allows a container of the test's own.
    void openBrowsingDevice(bool ownClock) {
        // Calls go from the container to the editor, then the injector, then the store. An
        // injected fault therefore reaches the editor as a failed answer and is not edited. Each
        // run of this wrapper makes a new injector and editor, so counts start again and earlier
        // rules and edits no longer apply.
        auto wrap = [this](std::shared_ptr<cloud::Transport> inner) {
            injector = std::make_shared<FaultInjectingTransport>(inner);
            editor = std::make_shared<ZoneChangesEditor>(injector);
            return editor;
        };
        if (!ownClock) {
            // This container is not given `clock`, so a test on this path finds no recorded sleeps
            // and cannot rely on time being jumped over.
            browsing = backend->container("alice", cloud::Environment::development, wrap);
            return;
        }
        cloud::ContainerConfig config;
        // The same store and the same user record as the publisher's; only the clock, asset folder
        // and transport are this device's own.
        config.store = backend->storePointer();
        config.user = backend->recordName("alice");
        config.clock = clock;
        config.assetFolder = folder / "browsing-assets";
        config.transport = wrap;
        auto opened = cloud::Container::open(BackendFixture::containerIdentifier, config);
        EXPECT_TRUE(opened);
        // After a failed opening the test is marked as failed and `browsing` keeps its earlier
        // value, which is null while make() runs.
        if (opened) browsing = *opened;
    }

    // Another device has a cache folder of its own (`cacheName`).
    std::unique_ptr<BTLibraryBrowser> browser(const platform::UUID& device = kBrowsingDevice,
                                              const std::string& cacheName = "cache") {
        // Every browser made here shares the one browsing container. A second one with the same
        // cache name works on the first one's cache folder, much like a restarted program.
        return std::make_unique<BTLibraryBrowser>(browsing, device, "Browsing Laptop",
                                                  folder / cacheName);
    }
    // The folder of a browser made with the default cache name; for another name it does not
    // apply.
    fs::path cache() const { return folder / "cache"; }

    void makeZone(const std::string& name) {
        cloud::ModifyRecordZonesRequest request;
        request.recordZonesToSave = {cloud::RecordZone{{name}, std::nullopt}};
        // A failed ASSERT marks the test as failed but leaves only this helper; the calling test
        // goes on. The same holds for the other helpers that use it.
        ASSERT_TRUE(publisher->privateCloudDatabase().modifyRecordZones(request));
    }
    void deleteZone(const std::string& name) {
        cloud::ModifyRecordZonesRequest request;
        request.recordZoneIDsToDelete = {{name}};
        ASSERT_TRUE(publisher->privateCloudDatabase().modifyRecordZones(request));
    }
    // The publishing helpers and decideRequest() all write through here, as the publisher.
    void save(const cloud::Record& record) {
        auto saved =
            publisher->privateCloudDatabase().saveRecord(record, cloud::SavePolicy::allKeys);
        ASSERT_TRUE(saved) << saved.error().description;
    }
    void remove(const cloud::RecordID& id) {
        ASSERT_TRUE(publisher->privateCloudDatabase().deleteRecord(id));
    }

    BTFolderRecord publishFolder(const std::string& zone, const std::string& displayPath,
                                 const std::string& rootName = "Photos",
                                 const std::string& deviceName = "Studio Desktop") {
        BTFolderRecord record;
        record.id = platform::UUID::random();
        // Without a slash, rfind gives npos, and adding 1 wraps it to 0, so the whole path becomes
        // the name. "Trips/2024" gives "2024".
        record.displayName = displayPath.substr(displayPath.rfind('/') + 1);
        record.displayPath = displayPath;
        record.rootName = rootName;
        record.deviceID = "DEVICE-STUDIO";
        record.deviceName = deviceName;
        // A fixed count: it does not follow the photos published into the folder afterwards.
        record.photoCount = 1;
        record.totalBytes = 100;
        save(record.makeRecord({zone}));
        return record;
    }

    BTAssetRecord publishPhoto(const std::string& zone, const BTFolderRecord& folderRecord,
                               const std::string& fileName,
                               const std::function<void(BTAssetRecord&)>& change = {}) {
        BTAssetRecord record;
        record.id = platform::UUID::random();
        record.folderID = folderRecord.id;
        record.fileName = fileName;
        // Built before `change` runs, so a change of the file name or folder has to set this path
        // itself.
        record.relativePath = folderRecord.displayPath + "/" + fileName;
        record.deviceID = "DEVICE-STUDIO";
        record.byteSize = 1234;
        record.fileModifiedAt = platform::Date::fromUnixTime(1'700'000'000.9);
        record.contentFingerprint = "1234-abc";
        record.pixelWidth = 4000;
        record.pixelHeight = 3000;
        record.rating = 3;
        // Runs before the save, so it can alter any field, and the returned record matches what
        // was sent.
        if (change) change(record);
        save(record.newRecord({zone}));
        return record;
    }

    // The owner's decision on `requester`'s request for the photo.
    void decideRequest(const platform::UUID& photoID, const std::string& zone,
                       const platform::UUID& requester, BTOriginalRequestState state) {
        // The record's name is derived from photo and requester together, so the request must have
        // been made already; otherwise the fetch fails here.
        const cloud::RecordID id{BTAssetID::originalRequestRecordName(photoID, requester), {zone}};
        auto record = publisher->privateCloudDatabase().fetchRecord(id);
        ASSERT_TRUE(record) << record.error().description;
        auto request = BTOriginalRequestRecord::read(*record, platform::Date::now());
        ASSERT_TRUE(request);
        request->state = state;
        // Real time, not the recording clock's, so the two dates should not be compared.
        request->decidedAt = platform::Date::now();
        request->write(*record);
        save(*record);
    }

    // A small local file to upload as an asset.
    cloud::Asset file(const std::string& name, const std::string& content) {
        const auto path = folder / "uploads" / name;
        // The name may contain folders of its own. Using a name twice overwrites the file that the
        // earlier asset was made from.
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
        return cloud::Asset(path);
    }

    // Counts the browsing device's calls since its injector was made. Needs an opened browsing
    // container, as there is no injector before that.
    std::size_t calls(CallKind kind) const { return injector->callCount(kind); }
    // Zones in the order they were asked for, with repeats kept: a call for A and B followed by
    // one for A gives A, B, A.
    std::vector<std::string> zoneChangeZones() const {
        std::vector<std::string> zones;
        for (const auto& call : injector->calls())
            if (call.kind == CallKind::recordZoneChanges)
                zones.insert(zones.end(), call.zoneNames.begin(), call.zoneNames.end());
        return zones;
    }

    // Declared first and so destroyed last, after the fixture has let go of the containers that
    // came from it.
    std::unique_ptr<BackendFixture> backend;
    fs::path folder;
    std::shared_ptr<cloud::Container> publisher;
    std::shared_ptr<cloud::Container> browsing;
    std::shared_ptr<FaultInjectingTransport> injector;
    std::shared_ptr<ZoneChangesEditor> editor;
    // Made along with the fixture, so it can be handed over when the browsing container opens.
    std::shared_ptr<SleepRecordingClock> clock = std::make_shared<SleepRecordingClock>();

private:
    RemoteLibraryFixture() = default;
};

}  // namespace librarykit::remotetesting
