// Two devices of one account and the participants of a shared folder trading
// originals through request and payload records on one cloud store.
#include <chrono>

#include "app/originals/tests/OriginalExchangeFixture.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;
using exchangecloud::ParticipantPermission;
using exchangecloud::testing::CallKind;
using exchangecloud::testing::FaultAction;
using exchangecloud::testing::FaultRule;
using librarykit::BTSchema;

// Follows one photo through its whole exchange: request, failed and repeated upload, a second
// request, install, and removal of the payload.
TEST_P(OriginalExchangeTest,
       AnotherDeviceOfTheAccountGetsTheOriginalAndThePayloadGoesOnceDelivered) {
    auto& home = device("alice");
    auto& laptop = device("alice");
    const auto photo = addPhoto(home, "IMG_1.JPG", "full original bytes");
    // Same bytes and same asset ID as at home, but no file on disk, so the laptop has a row for a
    // photo it must ask for.
    const auto copy =
        addPhoto(laptop, "IMG_1.JPG", "full original bytes", false, "", photo.assetID);
    const auto wanted = platform::URL::fileURL(copy.rootPath + "/IMG_1.JPG");

    auto target = laptop.service->target(wanted);
    ASSERT_TRUE(target);
    EXPECT_FALSE(target->alreadyHere);
    EXPECT_EQ(target->zoneID, library);
    // Two paths go in and one request comes out: the path without a row in the store gets a log
    // line and nothing is saved for it.
    laptop.service->requestOriginals(
        {wanted, platform::URL::fileURL(copy.rootPath + "/nothing.jpg")});
    time.runUntilIdle();
    EXPECT_EQ(laptop.logged("nothing.jpg non e' nella libreria sincronizzata"), 1);
    EXPECT_EQ(laptop.logged("📥 originale: chieste 1 foto"), 1);
    auto requests = requestsIn(home.privateDB(), library);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].requesterName, "alice's laptop");
    // The requester's name is the same for both computers here, so the device ID is what shows
    // where the original has to go.
    EXPECT_EQ(requests[0].requesterDeviceID, laptop.deviceID);

    // The first upload fails; the next sweep serves the request again.
    home.injector->add(FaultRule{
        CallKind::modifyRecords, std::nullopt, std::string("orig-"), std::nullopt, 1, 1,
        FaultAction(FaultAction::Kind::failCall, exchangecloud::CloudErrorCode::networkFailure)});
    home.service->sweepOpenRequests();
    time.runUntilIdle();
    EXPECT_EQ(home.logged("IMG_1.JPG non caricato"), 1);
    // The failed upload must leave the request pending. Marked fulfilled, it would not be served
    // by the next sweep and the laptop would wait for a payload that does not exist.
    EXPECT_EQ(requestsIn(home.privateDB(), library)[0].state, ExchangeState::pending);
    home.service->sweepOpenRequests();
    time.runUntilIdle();
    // One line per attempt: the decision to send is logged before the upload, so the failed try
    // counts as well.
    EXPECT_EQ(home.logged("lo mando (stesso account)"), 2);
    // The companion zone did not exist yet.
    EXPECT_EQ(home.logged("📤 originale: zona BrambletonLibrary-proxies creata, IMG_1.JPG caricato"),
              1);
    requests = requestsIn(home.privateDB(), library);
    // Serving changes the state on the request's own record, so there is still one record and not
    // a second one with the answer.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].state, ExchangeState::fulfilled);
    // Seen again with the same request time: not served a second time.
    home.service->sweepOpenRequests();
    // The applier sees the same fulfilled request that the sweep has just seen. Neither path may
    // serve it again, so the count stays at 2.
    deliver(home, library, Service::privateScope);
    EXPECT_EQ(home.logged("lo mando (stesso account)"), 2);
    // Asked again later under the same record: served again.
    time.clock().advance(5);
    // The request's record name is made from the photo and the device, so asking again reuses the
    // record. The clock was moved by 5 so that the new request time differs from the one already
    // served.
    laptop.service->requestOriginals({wanted});
    time.runUntilIdle();
    ASSERT_EQ(requestsIn(home.privateDB(), library).size(), 1u);
    home.service->sweepOpenRequests();
    time.runUntilIdle();
    // Two attempts for the first request plus one for the repeated request.
    EXPECT_EQ(home.logged("lo mando (stesso account)"), 3);

    // Hands over the records of the library zone alone. The payload lives in the companion zone,
    // so the laptop gets the fulfilled request here and has to fetch the bytes itself.
    deliver(laptop, library, Service::privateScope);
    EXPECT_EQ(exchangeRead(wanted.path()), "full original bytes");
    EXPECT_EQ(laptop.logged("IMG_1.JPG salvato in " + copy.rootPath), 1);
    // The requester deletes its request after the install, and that deletion is what later tells
    // the uploader that the payload was delivered.
    EXPECT_TRUE(requestsIn(laptop.privateDB(), library).empty());
    EXPECT_TRUE(laptop.inbox->busyAssetIDs.get().empty());
    // No staging or temporary file stays beside the photo.
    EXPECT_EQ(std::distance(fs::directory_iterator(copy.rootPath), fs::directory_iterator()), 1);

    // The uploader removes the payload once the request is gone.
    ASSERT_EQ(recordsIn(home.privateDB(), libraryProxies).size(), 1u);
    // Two deletions are reported: the photo's request, whose name carries photo and device, and a
    // record of another kind that must be passed over. One cleanup line is expected.
    home.service->applyDeletedRecordIDs(
        {RecordID{librarykit::BTAssetID::originalRequestRecordName(photo.assetID, laptop.deviceID),
                  library},
         RecordID{"folder-x", library}});
    time.runUntilIdle();
    EXPECT_EQ(home.logged("🧹 originali: cancellata originale di IMG_1.JPG (consegnato)"), 1);
    EXPECT_TRUE(recordsIn(home.privateDB(), libraryProxies).empty());
}

// Serving leaves no worker waiting for the main thread: when the main queue
// stops being run (as at quit) and its blocks are dropped, every queue comes
// to rest, and the request stays open for a later sighting.
TEST_P(OriginalExchangeTest, ServingLeavesNoWorkerWaitingForTheMainThread) {
    // The request is saved with the queues running normally, so what follows concerns the serving
    // side alone.
    auto& home = device("alice");
    auto& laptop = device("alice");
    const auto photo = addPhoto(home, "IMG_2.JPG", "original bytes");
    const auto copy = addPhoto(laptop, "IMG_2.JPG", "original bytes", false, "", photo.assetID);
    laptop.service->requestOriginals({platform::URL::fileURL(copy.rootPath + "/IMG_2.JPG")});
    time.runUntilIdle();

    home.service->sweepOpenRequests();
    // Blocks for the main queue are thrown away instead of run, round after round, until the wait
    // reports that nothing is left. Work on a queue that blocked on the main thread would keep the
    // loop from ending.
    do platform::DispatchQueue::main().discardPending();
    while (!platform::DispatchQueue::waitUntilIdleOrMainWork());
    // The decision to send was logged, yet with the main blocks dropped no payload was written and
    // the state did not change. A half-done serve therefore leaves the request as it was found.
    EXPECT_EQ(home.logged("lo mando (stesso account)"), 1);
    EXPECT_TRUE(recordsIn(home.privateDB(), libraryProxies).empty());
    const auto requests = requestsIn(home.privateDB(), library);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].state, ExchangeState::pending);
}

// A file name from another computer's request keeps to its log line.
TEST_P(OriginalExchangeTest, NamesFromAnotherComputersRequestStayOnTheirLogLine) {
    auto& home = device("alice");
    auto& laptop = device("alice");
    // Holds a real line end followed by text that looks like one of the service's own messages.
    // Written out raw, it would show up in the log as a separate line.
    const std::string name = "IMG\n📤 originale: forged.JPG";
    const auto photo = addPhoto(home, name, "original bytes");
    const auto copy = addPhoto(laptop, name, "original bytes", false, "", photo.assetID);
    laptop.service->requestOriginals({platform::URL::fileURL(copy.rootPath + "/" + name)});
    time.runUntilIdle();
    home.service->sweepOpenRequests();
    time.runUntilIdle();
    // The line end is expected as a backslash and the letter n, inside the line that names the
    // requester.
    EXPECT_EQ(home.logged("IMG\\n📤 originale: forged.JPG chiesto da alice's laptop — lo mando"), 1);
    // Both logs are checked, because the laptop also writes about the photo when it asks for it.
    // The lines are read without the lock, which works since the queues are idle by now.
    for (auto* d : {&home, &laptop})
        for (const auto& line : d->lines) EXPECT_EQ(line.find('\n'), std::string::npos) << line;
}

// The laptop has no synced folder for this photo, only a mirrored copy of a folder that belongs to
// the account's other computer. The install therefore goes through the catalogue port.
TEST_P(OriginalExchangeTest, AFolderOfAnotherDeviceGetsItsOriginalThroughTheCatalogue) {
    auto& home = device("alice");
    auto& laptop = device("alice");
    const auto photo = addPhoto(home, "IMG_3.HEIC", "heic original");
    // The owner name is empty, as the folder is the user's own. The target below must still name
    // the library zone with the current-user name, or it would not equal the library constant.
    const auto preview =
        mirror(laptop, RecordZoneID{library.zoneName, ""}, photo.assetID, "IMG_3.HEIC");
    {
        std::lock_guard guard(laptop.lock);
        // Marks the mirrored folder as one that comes from the home computer. The service reads
        // the entry under the same lock.
        laptop.mirrored.back().deviceID = librarykit::uppercaseUUIDString(home.deviceID);
    }
    auto target = laptop.service->target(platform::URL::fileURL(preview.string()));
    ASSERT_TRUE(target);
    // Another computer of the same account is not a share, so the request goes to the private
    // database.
    EXPECT_FALSE(target->isShared);
    EXPECT_EQ(target->scope, Service::privateScope);
    EXPECT_EQ(target->zoneID, library);
    laptop.service->requestOriginals({platform::URL::fileURL(preview.string())});
    time.runUntilIdle();
    // The photo shows as busy before its upload starts.
    std::optional<bool> busyAtUpload;
    // This action lets the call through and runs a hook first, which gives the test a look at the
    // inbox at the moment the upload happens.
    FaultAction upload(FaultAction::Kind::run);
    upload.hook = [&] {
        if (!busyAtUpload) busyAtUpload = home.inbox->busyAssetIDs.get().contains(photo.assetID);
    };
    home.injector->add(FaultRule{CallKind::modifyRecords, std::nullopt, std::string("orig-"),
                                 std::nullopt, 1, 1, upload});
    home.service->sweepOpenRequests();
    time.runUntilIdle();
    // Comparing the optional with true also fails if the hook did not run at all, since an empty
    // optional is not equal to true.
    EXPECT_EQ(busyAtUpload, true);
    EXPECT_TRUE(home.inbox->busyAssetIDs.get().empty());
    deliver(laptop, library, Service::privateScope);
    EXPECT_EQ(exchangeRead(preview), "heic original");
    // The install port marks the photo's source as original. That mark is what the next request
    // finds when it answers that the photo is already here.
    EXPECT_EQ(laptop.logged("catalogue: IMG_3.HEIC"), 1);
    EXPECT_TRUE(requestsIn(laptop.privateDB(), library).empty());
    // Asked again now that it is here: nothing is saved.
    laptop.service->requestOriginals({platform::URL::fileURL(preview.string())});
    time.runUntilIdle();
    EXPECT_EQ(laptop.logged("IMG_3.HEIC c'e' gia' su questo computer"), 1);
    EXPECT_TRUE(requestsIn(laptop.privateDB(), library).empty());
}

// A staging folder that cannot be made: the payload is not put aside and the
// line says why; the fulfilled request still brings the original.
TEST_P(OriginalExchangeTest, AStagingFolderThatCannotBeMadeKeepsTheRequestAndSaysWhy) {
    // The request is taken all the way to fulfilled first, so the staging failure can only affect
    // the receiving side.
    auto& owner = device("alice");
    auto& bob = device("bob");
    const std::string zoneName = BTSchema::sharedFolderZoneName(platform::UUID::random());
    const auto photo = addPhoto(owner, "DSC_8.NEF", "raw bytes", true, zoneName);
    const auto zone = share(owner, zoneName, {{&bob, ParticipantPermission::readWrite}});
    const auto preview = mirror(bob, zone, photo.assetID, "DSC_8.NEF");
    bob.service->requestOriginals({platform::URL::fileURL(preview.string())});
    time.runUntilIdle();
    owner.service->sweepOpenRequests();
    time.runUntilIdle();
    // The request was already noted by the sweep; the applier sees it again before the owner
    // approves what is pending.
    deliver(owner, ownZone(zoneName), Service::privateScope);
    owner.service->approve(owner.inbox->pending.get());
    time.runUntilIdle();
    // Replaces the folder by a plain file of the same name, so creating anything below it fails
    // with "Not a directory" whatever rights the test runs with.
    fs::remove_all(bob.home / "staging");
    std::ofstream(bob.home / "staging") << "a file where the folder goes";
    // In a shared folder, request and payload lie in the same zone, so this batch holds both. The
    // payload is the one that cannot be put aside, and the request is the one that brings the
    // bytes.
    deliver(bob, zone, Service::sharedScope);
    EXPECT_EQ(bob.logged("📥 originale: byte non messi al sicuro — cannot create the folder"), 1);
    EXPECT_EQ(bob.logged("Not a directory"), 1);
    // The staging failure cost a log line but not the photo: the preview has been replaced by the
    // original.
    EXPECT_EQ(exchangeRead(preview), "raw bytes");
}

// The other computer shared the folder: its copy here lives in that share's
// zone of the user's own, the request is saved there and the other computer
// asks its user before it sends the original.
TEST_P(OriginalExchangeTest, AFolderTheOtherDeviceSharesIsAskedForInItsShareZone) {
    // Both computers are alice's, but the photo's folder has a share zone of its own. The zone,
    // not the account, decides how the request is treated.
    auto& home = device("alice");
    auto& laptop = device("alice");
    const std::string zoneName = BTSchema::sharedFolderZoneName(platform::UUID::random());
    const auto photo = addPhoto(home, "IMG_4.JPG", "shared original", true, zoneName);
    const auto preview = mirror(laptop, RecordZoneID{zoneName, ""}, photo.assetID, "IMG_4.JPG");
    {
        std::lock_guard guard(laptop.lock);
        laptop.mirrored.back().deviceID = librarykit::uppercaseUUIDString(home.deviceID);
    }
    const auto target = laptop.service->target(platform::URL::fileURL(preview.string()));
    ASSERT_TRUE(target);
    EXPECT_EQ(target->scope, Service::privateScope);
    // The zone is reached through the private database under the user's own name, though it is the
    // zone of a share.
    EXPECT_EQ(target->zoneID, ownZone(zoneName));
    laptop.service->requestOriginals({platform::URL::fileURL(preview.string())});
    time.runUntilIdle();
    // A request saved in the library zone would count as one between devices of the account and be
    // served without a question.
    EXPECT_TRUE(requestsIn(home.privateDB(), library).empty());
    home.service->sweepOpenRequests();
    time.runUntilIdle();
    EXPECT_EQ(home.logged("alice's laptop chiede IMG_4.JPG"), 1);
    // The requester is the same user and still has to wait, because requests in a share zone go
    // through the inbox.
    ASSERT_EQ(home.inbox->pending.get().size(), 1u);
    home.service->approve(home.inbox->pending.get());
    time.runUntilIdle();
    deliver(laptop, ownZone(zoneName), Service::privateScope);
    EXPECT_EQ(exchangeRead(preview), "shared original");
}

// The path of the installed file comes from the receiver's own row. File names in request and
// payload records are the sender's words and must not choose a location.
TEST_P(OriginalExchangeTest, AReceivedFileGoesToThePhotosOwnPathWhateverNameItCarries) {
    auto& home = device("alice");
    auto& laptop = device("alice");
    // The row knows the photo with the fingerprint of "the real bytes", and no file exists yet.
    const auto copy = addPhoto(laptop, "IMG_2.JPG", "the real bytes", false);
    const auto wanted = copy.rootPath + "/IMG_2.JPG";
    // Another device of the account answers with bytes changed since the row
    // was written, under a name that reaches out of every folder.
    exchangeWrite(home.home / "other.bin", "edited since!");
    // Written through the records helper directly, without a home service that would pick the name
    // itself. The library zone is given and the payload ends up in its companion zone.
    ASSERT_TRUE(OriginalExchangeRecords({}).uploadPayload(
        platform::URL::fileURL((home.home / "other.bin").string()), copy.assetID,
        "../../../../escape.JPG", library, home.privateDB(), home.deviceID));
    // A request already marked fulfilled, with a path in its file name as well, so both names the
    // laptop reads point elsewhere.
    librarykit::BTOriginalRequestRecord fulfilled{
        copy.assetID,          laptop.deviceID,          std::nullopt,          "../../escape.JPG",
        platform::Date::now(), ExchangeState::fulfilled, platform::Date::now(), 1};
    ASSERT_TRUE(OriginalExchangeRecords({}).saveRecord(fulfilled.newRecord(library),
                                                       home.privateDB(), "x"));

    deliver(laptop, library, Service::privateScope);
    // The bytes differ from the row's fingerprint and are still installed: a photo edited since
    // the row was written is accepted from a device of the same account.
    EXPECT_EQ(exchangeRead(wanted), "edited since!");
    EXPECT_TRUE(requestsIn(laptop.privateDB(), library).empty());
    EXPECT_TRUE(laptop.inbox->busyAssetIDs.get().empty());
    // Looks through the whole home folder, staging included, for anything that took its name from
    // a record.
    for (const auto& entry : fs::recursive_directory_iterator(laptop.home))
        EXPECT_EQ(entry.path().filename().string().find("escape"), std::string::npos)
            << entry.path();
}

// One batch with three fulfilled requests: a photo already on disk, one whose payload does not
// exist, and one that this computer knows nothing about. Each has to end differently without
// disturbing the others.
TEST_P(OriginalExchangeTest, FulfilledRequestsThatCannotBeInstalledAreKept) {
    auto& laptop = device("alice");
    const auto here = addPhoto(laptop, "here.jpg", "bytes");
    const auto waiting = addPhoto(laptop, "waiting.jpg", "bytes", false);
    const platform::UUID unknown = platform::UUID::random();
    // All three carry the file name f.jpg, so the checks tell them apart by the message and not by
    // the name.
    for (const auto& id : {here.assetID, waiting.assetID, unknown}) {
        librarykit::BTOriginalRequestRecord fulfilled{id,
                                                      laptop.deviceID,
                                                      std::nullopt,
                                                      "f.jpg",
                                                      platform::Date::now(),
                                                      ExchangeState::fulfilled,
                                                      platform::Date::now(),
                                                      1};
        ASSERT_TRUE(OriginalExchangeRecords({}).saveRecord(fulfilled.newRecord(library),
                                                           laptop.privateDB(), "x"));
    }
    deliver(laptop, library, Service::privateScope);
    // Already in place: only the request goes.
    EXPECT_EQ(laptop.logged("🧹 originali: cancellata richiesta di f.jpg"), 1);
    // No payload yet (its fetch fails), and a photo that is nowhere here: both requests stay.
    EXPECT_EQ(laptop.logged("📥 originale: f.jpg non scaricato — "), 1);
    // The fetch failed, so nothing may be reported as delivered.
    EXPECT_EQ(laptop.logged("risulta consegnato"), 0);
    EXPECT_EQ(laptop.logged("e' pronto ma non so piu' dove metterlo — lascio la richiesta"), 1);
    // Three requests were saved and one was deleted. Keeping the other two means that a payload or
    // a row that turns up later can still complete them.
    EXPECT_EQ(requestsIn(laptop.privateDB(), library).size(), 2u);
    // The photo whose fetch failed must not stay marked as busy, or it would look as if its
    // download were still running.
    EXPECT_TRUE(laptop.inbox->busyAssetIDs.get().empty());
}

// The full route for a shared folder: bob asks, alice's inbox holds the request, her approval
// uploads, and bob's copy is replaced. Unlike requests between computers of one account, nothing
// is sent before the approval.
TEST_P(OriginalExchangeTest, AParticipantsRequestWaitsForTheOwnersApproval) {
    auto& owner = device("alice");
    auto& bob = device("bob");
    const std::string zoneName = BTSchema::sharedFolderZoneName(platform::UUID::random());
    const auto photo = addPhoto(owner, "DSC_7.NEF", "raw bytes", true, zoneName);
    // Returns the zone under alice's record name, which is how bob has to address it. Alice's own
    // calls below use ownZone(zoneName) for the same zone.
    const auto zone = share(owner, zoneName, {{&bob, ParticipantPermission::readWrite}});
    const auto preview = mirror(bob, zone, photo.assetID, "DSC_7.NEF");

    auto target = bob.service->target(platform::URL::fileURL(preview.string()));
    ASSERT_TRUE(target);
    EXPECT_TRUE(target->isShared);
    // Bob reaches the zone through his shared database, so target, delivery and record queries on
    // his side all use the shared scope.
    EXPECT_EQ(target->scope, Service::sharedScope);
    bob.service->requestOriginals({platform::URL::fileURL(preview.string())});
    time.runUntilIdle();
    ASSERT_EQ(requestsIn(bob.sharedDB(), zone).size(), 1u);

    // Seen by the sweep and by the applier: one newcomer, one inbox entry.
    owner.service->sweepOpenRequests();
    time.runUntilIdle();
    deliver(owner, ownZone(zoneName), Service::privateScope);
    // The sweep and the applier both saw the request. One line shows that the second sighting was
    // recognised as the same request.
    EXPECT_EQ(owner.logged("bob's laptop chiede DSC_7.NEF da “Trip” — in attesa di "
                           "approvazione"),
              1);
    auto pending = owner.inbox->pending.get();
    ASSERT_EQ(pending.size(), 1u);
    // The request names the computer the participant asked from.
    EXPECT_EQ(pending[0].requesterLabel(), "bob's laptop");
    EXPECT_EQ(pending[0].folderName, "Trip");
    // The zone would hold the payload next to the request, so a single record means that no bytes
    // left the computer before the approval.
    EXPECT_TRUE(recordsIn(owner.privateDB(), ownZone(zoneName)).size() == 1u);  // no payload yet

    owner.service->approve(pending);
    time.runUntilIdle();
    EXPECT_TRUE(owner.inbox->pending.get().empty());
    EXPECT_EQ(owner.logged("📤 originale: approvata DSC_7.NEF per bob's laptop"), 1);
    // Approving uploads the payload and marks the request fulfilled, and that state is what the
    // participant's device acts on.
    ASSERT_EQ(requestsIn(owner.privateDB(), ownZone(zoneName))[0].state, ExchangeState::fulfilled);

    // The participant receives the payload through the engine and then the
    // fulfilled request: installed once, through the catalogue, request deleted.
    deliver(bob, zone, Service::sharedScope);
    // One batch brings both the payload and the fulfilled request. Either could lead to an
    // install, so the checks below count that it happened once.
    EXPECT_EQ(exchangeRead(preview), "raw bytes");
    EXPECT_EQ(bob.logged("catalogue: DSC_7.NEF"), 1);
    // The size is that of the content, "raw bytes", which is 9 characters long.
    EXPECT_EQ(bob.logged("DSC_7.NEF ricevuto da “Trip” (9 bytes) — al posto dell'anteprima"), 1);
    EXPECT_TRUE(requestsIn(bob.sharedDB(), zone).empty());
    // The staging root holds a folder for the run, and that one stays. What must be gone is its
    // content: the staged payload is not left behind after the install.
    EXPECT_TRUE(
        fs::is_empty(bob.home / "staging" / fs::directory_iterator(bob.home / "staging")->path()));
}

// Approves two photos together when one file has disappeared, so a failure for one must not hold
// back the other.
TEST_P(OriginalExchangeTest, AnApprovedPhotoWhoseFileIsGoneKeepsWaiting) {
    auto& owner = device("alice");
    auto& bob = device("bob");
    const std::string zoneName = BTSchema::sharedFolderZoneName(platform::UUID::random());
    const auto kept = addPhoto(owner, "kept.jpg", "bytes", true, zoneName);
    const auto gone = addPhoto(owner, "gone.jpg", "bytes", true, zoneName);
    const auto zone = share(owner, zoneName, {{&bob, ParticipantPermission::readWrite}});
    // The requests are written straight to the shared database in bob's name. His service plays no
    // part, as this test is about the owner's side.
    for (const auto& photo : {kept, gone}) {
        librarykit::BTOriginalRequestRecord request{
            photo.assetID,         bob.deviceID,           std::nullopt, photo.relativePath,
            platform::Date::now(), ExchangeState::pending, std::nullopt, 1};
        ASSERT_TRUE(bob.sharedDB().saveRecord(request.newRecord(zone)));
    }
    owner.service->sweepOpenRequests();
    time.runUntilIdle();
    ASSERT_EQ(owner.inbox->pending.get().size(), 2u);
    // Removed after the request has reached the inbox, so it is the approval that finds the file
    // missing and not the sweep.
    fs::remove(gone.rootPath + "/gone.jpg");
    owner.service->approve(owner.inbox->pending.get());
    time.runUntilIdle();
    EXPECT_EQ(owner.logged("gone.jpg approvata ma il file non e' su questo computer — richiesta "
                           "lasciata in attesa"),
              1);
    EXPECT_EQ(owner.logged("📤 originale: kept.jpg caricato"), 1);
    // The asset lookups must run on the service's own queue, so that store reads do not hold up
    // the main thread.
    EXPECT_TRUE(owner.readOn("com.brambleton.sync.originals"));
    const auto left = owner.inbox->pending.get();
    ASSERT_EQ(left.size(), 1u);
    // An approval that could not be carried out leaves its entry in the inbox, so the owner can
    // approve it again once the file is back.
    EXPECT_EQ(left[0].assetID, gone.assetID);

    // The file is back but the cloud is not: the approval is skipped, said once.
    exchangeWrite(fs::path(gone.rootPath) / "gone.jpg", "bytes");
    // From here on the container port returns null. The two approvals that follow meet the same
    // obstacle, and the second one must not repeat the line.
    owner.withContainer = false;
    owner.service->approve(left);
    owner.service->approve(left);
    time.runUntilIdle();
    EXPECT_EQ(
        owner.logged("📤 originale: gone.jpg non servito — CloudKit o deviceID non disponibili"), 1);
    // Without a cloud the entry cannot be settled either way, so it keeps waiting.
    EXPECT_EQ(owner.inbox->pending.get().size(), 1u);
}

// Checks that the owner's device trusts neither the state nor the file name that a participant
// writes into a record.
TEST_P(OriginalExchangeTest, AParticipantCannotApproveTheirOwnRequestNorAskForUnsharedPhotos) {
    auto& owner = device("alice");
    auto& bob = device("bob");
    const std::string zoneName = BTSchema::sharedFolderZoneName(platform::UUID::random());
    const auto shared = addPhoto(owner, "shared.jpg", "shared bytes", true, zoneName);
    // Lies in a second folder with an empty zone name, so it belongs to the library and is not
    // part of what bob was given.
    const auto secret =
        addPhoto(owner, "secret.jpg", "private bytes", true, "", std::nullopt, "Private");
    // Bob needs write access here, otherwise the cloud would reject his records before the owner's
    // service could judge them.
    const auto zone = share(owner, zoneName, {{&bob, ParticipantPermission::readWrite}});

    // Bob writes requests by hand: one marked approved, one for a photo of a
    // folder that is not shared, under a name of his choosing.
    for (auto [id, state, name] :
         {std::tuple{shared.assetID, ExchangeState::approved, "shared.jpg"},
          std::tuple{secret.assetID, ExchangeState::pending, "innocent.jpg"}}) {
        librarykit::BTOriginalRequestRecord request{
            id, bob.deviceID, std::string("bob"), name, platform::Date::now(), state, std::nullopt,
            1};
        ASSERT_TRUE(bob.sharedDB().saveRecord(request.newRecord(zone)));
    }
    owner.service->sweepOpenRequests();
    time.runUntilIdle();
    auto pending = owner.inbox->pending.get();
    // The request marked as approved is treated like any other and waits for the owner. The one
    // for the unshared photo does not reach the inbox.
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].assetID, shared.assetID);
    // Neither the real name nor the made-up one may appear, so the owner's log does not repeat
    // text from a request that was dropped.
    EXPECT_EQ(owner.logged("secret.jpg"), 0) << "refused without a line";
    EXPECT_EQ(owner.logged("innocent.jpg"), 0);
    EXPECT_EQ(owner.logged("caricato"), 0);
    // The two records are bob's two requests; a payload would make three.
    EXPECT_EQ(recordsIn(owner.privateDB(), ownZone(zoneName)).size(), 2u);  // no payload

    // Refused: the request stays on the server as denied; bob's device hears it.
    owner.service->refuse(pending[0]);
    time.runUntilIdle();
    EXPECT_TRUE(owner.inbox->pending.get().empty());
    auto after = requestsIn(owner.privateDB(), ownZone(zoneName));
    // Exactly one request is denied, the one the owner refused. The request for the unshared photo
    // was dropped without writing an answer that bob could learn from.
    EXPECT_EQ(std::count_if(after.begin(), after.end(),
                            [](const auto& r) { return r.state == ExchangeState::denied; }),
              1);
    // The denied record is how the refusal travels: bob's device reads the state from the zone and
    // tells him.
    deliver(bob, zone, Service::sharedScope);
    EXPECT_EQ(bob.logged("shared.jpg — il proprietario ha rifiutato"), 1);
}

// Everyone with write access can put a payload into the shared zone. A receiver has to check who
// it comes from before it replaces a preview.
TEST_P(OriginalExchangeTest, OnlyTheOwnersPayloadTakesThePreviewsPlace) {
    auto& owner = device("alice");
    auto& bob = device("bob");
    auto& carol = device("carol");
    const std::string zoneName = BTSchema::sharedFolderZoneName(platform::UUID::random());
    const auto photo = addPhoto(owner, "shared.jpg", "owner's bytes", true, zoneName);
    const auto zone = share(
        owner, zoneName,
        {{&bob, ParticipantPermission::readWrite}, {&carol, ParticipantPermission::readWrite}});
    // Bob's copy starts with the content "preview", which the checks below expect to survive
    // carol's payload.
    const auto preview = mirror(bob, zone, photo.assetID, "shared.jpg");

    exchangeWrite(carol.home / "fake.jpg", "carol's bytes");
    // Carol uploads for the same photo, under its right name and with her own device ID, so
    // nothing but the account that wrote it sets this payload apart.
    ASSERT_TRUE(OriginalExchangeRecords({}).uploadPayload(
        platform::URL::fileURL((carol.home / "fake.jpg").string()), photo.assetID, "shared.jpg",
        zone, carol.sharedDB(), carol.deviceID));
    deliver(bob, zone, Service::sharedScope);
    EXPECT_EQ(exchangeRead(preview), "preview");
    EXPECT_EQ(bob.logged("shared.jpg"), 0) << "dropped without a trace";
    // Bob's request marked fulfilled meanwhile: carol's payload is not fetched
    // into the preview's place; the request stays for the owner's.
    librarykit::BTOriginalRequestRecord fulfilled{photo.assetID,         bob.deviceID,
                                                  std::string("bob"),    "shared.jpg",
                                                  platform::Date::now(), ExchangeState::fulfilled,
                                                  platform::Date::now(), 1};
    // With a fulfilled request the bytes are looked for by another route than with an arriving
    // payload, so the same check has to hold there too.
    ASSERT_TRUE(bob.sharedDB().saveRecord(fulfilled.newRecord(zone)));
    deliver(bob, zone, Service::sharedScope);
    EXPECT_EQ(exchangeRead(preview), "preview");
    EXPECT_EQ(bob.logged("shared.jpg"), 0);
    // The request is kept because the owner may still answer it. Deleting it here would let
    // carol's payload cancel bob's wish.
    EXPECT_EQ(requestsIn(bob.sharedDB(), zone).size(), 1u);
    EXPECT_TRUE(bob.inbox->busyAssetIDs.get().empty());

    // Sends without being asked. The second path has no row in the store and must not stop the
    // first one.
    owner.service->sendOriginalsToShare({platform::URL::fileURL(photo.rootPath + "/shared.jpg"),
                                         platform::URL::fileURL(photo.rootPath + "/gone.jpg")});
    time.runUntilIdle();
    EXPECT_EQ(owner.logged("📤 originale: 1 originale/i mandati nella cartella condivisa"), 1);
    EXPECT_EQ(owner.logged("gone.jpg non e' in una cartella condivisa — non lo mando"), 1);
    deliver(bob, zone, Service::sharedScope);
    // The same delivery as before now installs, since the payload in the zone is the owner's.
    EXPECT_EQ(exchangeRead(preview), "owner's bytes");
    // The owner's own device drops its payload coming back.
    deliver(owner, ownZone(zoneName), Service::privateScope);
    EXPECT_EQ(owner.logged("ricevuto da"), 0);
}

// Two cases in one: a participant who may read but not write, and an owner whose container is
// missing.
TEST_P(OriginalExchangeTest,
       AReadOnlyParticipantAsksAndTheCloudRefusesAndMissingServicesAskNothing) {
    auto& owner = device("alice");
    auto& reader = device("bob");
    const std::string zoneName = BTSchema::sharedFolderZoneName(platform::UUID::random());
    const auto photo = addPhoto(owner, "a.jpg", "bytes", true, zoneName);
    const auto zone = share(owner, zoneName, {{&reader, ParticipantPermission::readOnly}});
    const auto preview =
        platform::URL::fileURL(mirror(reader, zone, photo.assetID, "a.jpg", false).string());
    // The share's permission is the cloud's to enforce: the request is offered
    // and its save fails there, logged with its label.
    const auto target = reader.service->target(preview);
    // A target is returned even though the mirrored entry says that the folder cannot be edited;
    // that flag does not decide whether to ask.
    ASSERT_TRUE(target);
    EXPECT_TRUE(target->isShared);
    EXPECT_EQ(target->zoneID, zone);
    reader.service->requestOriginals({preview});
    time.runUntilIdle();
    EXPECT_EQ(reader.logged("📦 originali: richiesta di a.jpg non salvata — "), 1);
    // Read from the owner's side, which confirms that the save was refused and the failure was not
    // merely reported.
    EXPECT_TRUE(requestsIn(owner.privateDB(), ownZone(zoneName)).empty());

    const auto own = platform::URL::fileURL(photo.rootPath + "/a.jpg");
    // Checked while the container is still there, so the false result further down can only come
    // from its absence.
    EXPECT_TRUE(owner.service->anyInSharedFolder({own}));
    owner.withContainer = false;
    EXPECT_FALSE(owner.service->target(own));
    EXPECT_FALSE(owner.service->anyInSharedFolder({own}));
    // A sweep and a send without a container must return quietly. The whole log of the owner is
    // compared with empty below, so a single line from either would show.
    owner.service->sweepOpenRequests();
    owner.service->sendOriginalsToShare({own});
    time.runUntilIdle();
    EXPECT_TRUE(owner.log().empty());
}

// Repeated sweeps must not fill the log or read every share zone each time. The test counts the
// queries at the transport and the lines in the log.
TEST_P(OriginalExchangeTest, SweepsReadShareZonesEveryThirdTimeAndLogEachCountAndErrorOnce) {
    auto& owner = device("alice");
    const std::string zoneName = BTSchema::sharedFolderZoneName(platform::UUID::random());
    addPhoto(owner, "a.jpg", "bytes", true, zoneName);
    const auto other = platform::UUID::random();
    // Two readable requests from a device that is not in the test, for photos the store does not
    // know. They are found on every sweep and can never be served.
    for (int i = 0; i < 2; ++i) {
        librarykit::BTOriginalRequestRecord request{platform::UUID::random(),
                                                    other,
                                                    std::nullopt,
                                                    "x.jpg",
                                                    platform::Date::now(),
                                                    ExchangeState::pending,
                                                    std::nullopt,
                                                    1};
        ASSERT_TRUE(OriginalExchangeRecords({}).saveRecord(request.newRecord(library),
                                                           owner.privateDB(), "x"));
    }
    exchangecloud::Record unreadable(
        std::string(BTSchema::RecordType::originalRequest),
        RecordID{"origreq-" + librarykit::uppercaseUUIDString(other), library});
    ASSERT_TRUE(owner.privateDB().saveRecord(unreadable));
    // Every query of the share zone fails from now on, so the same error comes up on each sweep
    // that reads it.
    owner.injector->add(FaultRule{CallKind::query, zoneName, std::nullopt, std::nullopt, 1, 0,
                                  FaultAction(FaultAction::Kind::failCall,
                                              exchangecloud::CloudErrorCode::serviceUnavailable)});
    // A tick while the first sweep runs does nothing.
    FaultAction tick(FaultAction::Kind::run);
    // The hook fires from within the first sweep's query of the library zone, so it asks for a
    // second sweep while the first is under way.
    tick.hook = [&] { owner.service->sweepOpenRequests(); };
    owner.injector->add(
        FaultRule{CallKind::query, library.zoneName, std::nullopt, std::nullopt, 1, 1, tick});
    // The queues are drained after every call, so these six sweeps do not overlap and the one in
    // the hook is the only overlapping call.
    for (int sweep = 1; sweep <= 6; ++sweep) {
        owner.service->sweepOpenRequests();
        time.runUntilIdle();
    }
    // The zones are taken from the recorded calls and not from the log, because the log leaves out
    // repeated errors.
    std::vector<std::string> queried;
    for (const auto& call : owner.injector->calls())
        if (call.kind == CallKind::query)
            queried.push_back(call.zoneNames.empty() ? "?" : call.zoneNames[0]);
    EXPECT_EQ(std::count(queried.begin(), queried.end(), zoneName), 3);  // sweeps 1, 3 and 6
    // One query per sweep. Had the call in the hook started a sweep of its own, there would be
    // more than 6.
    EXPECT_EQ(std::count(queried.begin(), queried.end(), library.zoneName), 6);
    // The share zone was read three times and failed three times, but the unchanged error is
    // written once.
    EXPECT_EQ(owner.logged("non riesco a leggere le richieste aperte in " + zoneName), 1);
    EXPECT_EQ(owner.logged("📤 originale: 2 richieste aperte trovate lassù"), 1);
    EXPECT_EQ(owner.logged(
                  "non leggibile (nome del record non nella forma origreq-<foto>-<dispositivo>)"),
              1);
    // One line for each of the two unknown photos over all six sweeps, not one per sighting.
    EXPECT_EQ(owner.logged("la foto non è nello store della sync di questo computer"), 2);
}

// A payload is removed when it was uploaded by this device and is older than the lifetime. The
// test puts both limits to work, the uploader and the exact age.
TEST_P(OriginalExchangeTest, OnlyThisDevicesPayloadsOlderThanSevenDaysAreSwept) {
    auto& home = device("alice");
    auto& laptop = device("alice");
    exchangeWrite(home.home / "f.jpg", "bytes");
    const auto file = platform::URL::fileURL((home.home / "f.jpg").string());
    const OriginalExchangeRecords records({});
    const auto mine = platform::UUID::random(), theirs = platform::UUID::random();
    ASSERT_TRUE(
        records.uploadPayload(file, mine, "mine.jpg", library, home.privateDB(), home.deviceID));
    // Uploaded through the same database but with the laptop's device ID. It is as old as the
    // others and has to survive at home.
    ASSERT_TRUE(records.uploadPayload(file, theirs, "theirs.jpg", library, home.privateDB(),
                                      laptop.deviceID));
    // More than one page of results and one request's worth of items.
    std::vector<exchangecloud::Record> more;
    for (int i = 0; i < 400; ++i) {
        librarykit::BTOriginalPayloadRecord payload;
        payload.assetID = platform::UUID::random();
        payload.fileName = "more.jpg";
        payload.uploaderDeviceID = home.deviceID;
        payload.uploadedAt = platform::Date::now();
        more.push_back(payload.makeRecord(libraryProxies));
    }
    exchangecloud::ModifyRecordsRequest bulk;
    // Saved in a single request, without files behind them. What the sweep has to go by is the
    // uploader and the upload time, and both are set.
    bulk.recordsToSave = more;
    ASSERT_TRUE(home.privateDB().modifyRecords(bulk));
    // Staging folders left by earlier runs go after a day; a newer one stays.
    for (const char* name : {"run-old", "run-new"})
        fs::create_directories(home.home / "staging" / name);
    // File times follow the real clock and not the test clock, so the folder is dated back by
    // hand: 25 hours is just over the limit of a day.
    fs::last_write_time(home.home / "staging" / "run-old",
                        fs::file_time_type::clock::now() - std::chrono::hours(25));

    // Now the payloads are exactly as old as the lifetime allows.
    time.clock().advance(BTSchema::originalPayloadLifetime);
    home.service->start();
    time.runUntilIdle();
    // Mine, theirs and the 400 others: at exactly the limit nothing is removed, because a payload
    // has to be older than that.
    EXPECT_EQ(recordsIn(home.privateDB(), libraryProxies).size(), 402u);
    EXPECT_FALSE(fs::exists(home.home / "staging" / "run-old"));
    EXPECT_TRUE(fs::exists(home.home / "staging" / "run-new"));
    // One step further and the 401 payloads of this device are past the limit.
    time.clock().advance(1);
    home.service->start();
    time.runUntilIdle();
    // A sweep reads one page of results: the 401 expired payloads do not fit
    // in it, so some wait for the next start.
    const std::string swept = "originale/i scaduti in BrambletonLibrary-proxies";
    EXPECT_EQ(home.logged(swept), 1);
    // More than the laptop's single payload is left, so the first sweep did not get through all
    // the expired ones.
    EXPECT_GT(recordsIn(home.privateDB(), libraryProxies).size(), 1u);
    home.service->start();
    time.runUntilIdle();
    // The second start writes its own line, which shows that it found the expired payloads the
    // first one had left.
    EXPECT_EQ(home.logged(swept), 2);
    auto left = recordsIn(home.privateDB(), libraryProxies);
    // The remaining record is the laptop's payload, equally old. Cleaning it up is left to the
    // device that uploaded it.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].recordID().recordName,
              librarykit::BTAssetID::originalPayloadRecordName(theirs));
}

// Refused requests stay on the server for good, so a zone's requests can run
// past one page of results: a request still open beyond it keeps the payload.
TEST_P(OriginalExchangeTest, ADeliveredPayloadStaysWhileARequestPastTheFirstPageIsOpen) {
    // Only the uploader is needed; the requesters exist as records with random device IDs.
    auto& home = device("alice");
    exchangeWrite(home.home / "f.jpg", "bytes");
    // The highest asset name sorts the photo's requests after every other one.
    const auto asset = *platform::UUID::parse("FFFFFFFF-FFFF-4FFF-BFFF-FFFFFFFFFFFF");
    const OriginalExchangeRecords records({});
    // The payload whose removal is at stake. Its photo also gets the one open request below.
    ASSERT_TRUE(records.uploadPayload(platform::URL::fileURL((home.home / "f.jpg").string()), asset,
                                      "f.jpg", library, home.privateDB(), home.deviceID));
    // A pending request from some other device for the same photo. As long as it is open, that
    // device still has to fetch the payload.
    librarykit::BTOriginalRequestRecord open{asset,
                                             platform::UUID::random(),
                                             std::nullopt,
                                             "f.jpg",
                                             platform::Date::now(),
                                             ExchangeState::pending,
                                             std::nullopt,
                                             1};
    ASSERT_TRUE(records.saveRecord(open.newRecord(library), home.privateDB(), "x"));
    // Two requests of 200 records put 400 refused requests ahead of the open one. Random version 4
    // UUIDs cannot sort above the asset chosen here, so in name order the open request comes last.
    for (int batch = 0; batch < 2; ++batch) {
        exchangecloud::ModifyRecordsRequest bulk;
        for (int i = 0; i < 200; ++i) {
            librarykit::BTOriginalRequestRecord refused{
                platform::UUID::random(), platform::UUID::random(), std::nullopt,          "x.jpg",
                platform::Date::now(),    ExchangeState::denied,    platform::Date::now(), 1};
            bulk.recordsToSave.push_back(refused.newRecord(library));
        }
        ASSERT_TRUE(home.privateDB().modifyRecords(bulk));
    }
    // Called directly, as if a request for the photo had just been deleted. It has to read on past
    // the refused requests before it may conclude that nobody waits any more.
    records.removeDeliveredPayload(*home.container, home.deviceID, asset, library);
    // The payload is still there, so the open request was found. Stopping after the first page
    // would have removed it.
    EXPECT_EQ(recordsIn(home.privateDB(), libraryProxies).size(), 1u);
}

// Uses the inbox alone, without a service or cloud store: ordering, publishing and the label shown
// for a requester.
TEST(OriginalRequestInboxTest, PublishesNewestFirstAndOnlyWhatChanged) {
    platform::testing::TestTimeScope time;
    OriginalRequestInbox inbox;
    int published = 0;
    // The current value is skipped, so the counter starts at zero and counts changes alone.
    auto subscription =
        inbox.pending.subscribe([&](const auto&) { ++published; }, {.skipCurrent = true});
    // The name consists of blanks and a line end, which the label has to treat as no name at all.
    PendingOriginalRequest older{platform::UUID::random(),
                                 platform::UUID::random(),
                                 std::string("  \n"),
                                 "a.jpg",
                                 platform::Date::fromReference(10),
                                 "z",
                                 "o",
                                 "Trip"};
    // Copied and then changed in photo and time, so the two entries differ in what identifies and
    // sorts them.
    PendingOriginalRequest newer = older;
    newer.assetID = platform::UUID::random();
    newer.requestedAt = platform::Date::fromReference(20);
    inbox.setPending({older, newer});
    // The same two entries in another order. Since the inbox sorts them first, the list equals the
    // one it holds and subscribers are not called again.
    inbox.setPending({newer, older});
    EXPECT_EQ(published, 1);
    ASSERT_EQ(inbox.pending.get().size(), 2u);
    // Requested at 20 against 10, so the newer entry comes first although the first call passed it
    // second.
    EXPECT_EQ(inbox.pending.get()[0], newer);
    EXPECT_EQ(older.requesterLabel(), "un partecipante");
    // Blanks and tabs around a real name are cut off, while the space and the apostrophe inside it
    // stay.
    newer.requesterName = " Ann's desk\t";
    EXPECT_EQ(newer.requesterLabel(), "Ann's desk");
    // Only the name the requester stored counts; blanks and line ends alone are no name.
    newer.requesterName = "\n \t";
    EXPECT_EQ(newer.requesterLabel(), "un partecipante");
}

// Runs every exchange test on both stores, with the backend's name as the suffix of each test.
// Where no PostgreSQL is available, SetUp decides between skipping and failing.
INSTANTIATE_TEST_SUITE_P(Stores, OriginalExchangeTest,
                         ::testing::Values(exchangecloud::testing::Backend::sqlite,
                                           exchangecloud::testing::Backend::postgresql),
                         exchangeBackendName);

}  // namespace
}  // namespace quillmarsh
