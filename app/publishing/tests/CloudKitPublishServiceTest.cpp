/*
 * Drives CloudKitPublishService from export through upload, read-back, cancel, rollback, unpublish
 * and share changes, and checks both the answer and what the cloud databases then hold. The
 * fixture supplies the shared state the cases lean on: a service built from replaceable ports, a
 * clock and main loop moved by hand, a fault injector that counts and disturbs cloud calls, and
 * the collected log lines, waits and photo phases. A case usually adds a fault rule, publishes,
 * then compares records, zones and log text. Calls made straight on the service need the loop run
 * before their answer is read. File names steer the outcome: "broken" ones fail to export,
 * "blocked" ones fail the content check and "noid" ones have no asset identifier.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "app/publishing/PublishingTexts.hpp"
#include "app/publishing/WebRepublisher.hpp"
#include "app/publishing/tests/PublishServiceFixture.hpp"
#include "camera-raw/RawEditHistory.hpp"
#include "platform/L10n.hpp"
#include "platform/UUID.hpp"
#include "platform/cloud/CloudSettings.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace {

using namespace publishtesting;
using CloudKitPublishServiceTest = PublishServiceFixture;

// Publishes three photos of which the middle one cannot be exported, so the gallery must hold two
// and the failed one must not stop the others. The answer is checked first, then the records
// behind it, then the share that carries the link.
TEST_F(CloudKitPublishServiceTest, ShareGalleryHoldsTheExportedPhotosInOrderWithItsLink) {
    const std::string hostile = "<script>alert(1)</script> & \"friends\"";
    const auto urls = photos({"a.jpg", "broken.jpg", "c.jpg"});
    // A quarter of a second puts a fraction into the clock, so that a creation time cut to whole
    // seconds would show up in the comparison with floor below.
    fixture->clock().advance(0.25);
    const auto answer = publish(urls, PublishDestination::iCloudShare, hostile);
    ASSERT_TRUE(answer) << answer.error().description();

    EXPECT_EQ(answer->kind, PublishedGalleryKind::iCloudShare);
    EXPECT_EQ(answer->title, hostile);
    EXPECT_EQ(answer->photoCount, 2);
    EXPECT_EQ(answer->linkAccess, PublishLinkAccess::anyoneWithLink);
    EXPECT_FALSE(answer->link.absoluteString().empty());
    // Paths, asset identifiers and names of the sources are filled in for web galleries; a gallery
    // shared by link leaves all three unset.
    EXPECT_FALSE(answer->sourcePaths || answer->sourceAssetIDs || answer->sourceNames);
    // The moment of publishing as the clock has it, fraction of a second included.
    EXPECT_NE(answer->createdAt.unixTime(), std::floor(answer->createdAt.unixTime()));
    EXPECT_EQ(lastPhase(0), PublishPhase::Kind::done);
    // Phases are indexed by position in the selection, not in the finished gallery, so the broken
    // photo keeps index 1.
    EXPECT_EQ(lastPhase(1), PublishPhase::Kind::failed);
    EXPECT_EQ(lastPhase(2), PublishPhase::Kind::done);

    // The gallery and its photos live in a private zone of their own, owned by the current user,
    // and the record names mean something only together with that zone.
    const cloud::RecordZoneID zone{*answer->zoneName, std::string(cloud::currentUserDefaultName)};
    EXPECT_EQ(galleryZones(), std::vector{*answer->zoneName});
    auto& db = container->privateCloudDatabase();
    const auto galleries = stored(db, {{answer->id, zone}});
    ASSERT_EQ(galleries.size(), 1u);
    const auto gallery = librarykit::GalleryRecord::read(galleries[0]);
    ASSERT_TRUE(gallery);
    EXPECT_EQ(gallery->title, hostile);  // stored as given; the page escapes it
    EXPECT_EQ(gallery->photoCount, 2);
    // Pairs of sort order and record name: sorting them gives the order a viewer would see,
    // whatever order the fetch returned the records in.
    std::vector<std::pair<std::int64_t, std::string>> order;
    std::vector<cloud::RecordID> photoIDs;
    for (const auto& name : answer->photoRecordNames) photoIDs.push_back({name, zone});
    for (const auto& record : stored(db, photoIDs)) {
        const auto photo = librarykit::GalleryPhotoRecord::read(record);
        ASSERT_TRUE(photo);
        order.emplace_back(photo->sortOrder, photo->recordName);
    }
    std::ranges::sort(order);
    ASSERT_EQ(order.size(), 2u);
    // The names in the answer must follow the stored sort order, so a.jpg is first and c.jpg
    // second.
    EXPECT_EQ(order[0].second, answer->photoRecordNames[0]);
    EXPECT_EQ(order[1].second, answer->photoRecordNames[1]);

    // The share is reached through the zone, not through the gallery record: the zone names its
    // share record, and that record holds the permission and the address given out as the link.
    const auto zoneInfo = db.fetchRecordZone(zone);
    ASSERT_TRUE(zoneInfo && zoneInfo->share);
    const auto share = db.fetchRecord(zoneInfo->share->recordID);
    ASSERT_TRUE(share && share->share());
    EXPECT_EQ(share->share()->publicPermission, cloud::ParticipantPermission::readOnly);
    EXPECT_EQ(share->share()->url, answer->link.absoluteString());
}

// A web gallery remembers which source each published photo came from, in parallel lists. Of four
// photos one fails to export, so the lists have three entries and must stay aligned with each
// other.
TEST_F(CloudKitPublishServiceTest, WebGalleryListsItsSourcesAlignedAndIsReadBack) {
    const auto urls = photos({"a.jpg", "broken.jpg", "noid.jpg", "d.jpg"});
    const auto answer = publish(urls, PublishDestination::publicWeb);
    ASSERT_TRUE(answer) << answer.error().description();

    EXPECT_EQ(answer->kind, PublishedGalleryKind::publicWeb);
    EXPECT_FALSE(answer->zoneName || answer->linkAccess);
    EXPECT_EQ(answer->photoRecordNames.size(), 3u);
    EXPECT_EQ(answer->sourceNames, (std::vector<std::string>{"a.jpg", "noid.jpg", "d.jpg"}));
    // A photo without an identifier leaves an empty string rather than being skipped. Without that
    // placeholder id-d.jpg would slide to index 1 and be paired with noid.jpg.
    EXPECT_EQ(answer->sourceAssetIDs, (std::vector<std::string>{"id-a.jpg", "", "id-d.jpg"}));
    ASSERT_TRUE(answer->sourcePaths);
    // Index 1 of the published photos is index 2 of the selection, because broken.jpg at index 1
    // dropped out.
    EXPECT_EQ(answer->sourcePaths->at(1), urls[2].standardized().path());
    EXPECT_TRUE(answer->link.absoluteString().contains("g=" + answer->id));
    EXPECT_TRUE(answer->link.absoluteString().contains("env=development"));

    // One gallery record and three photo records make the four expected below, both as stored and
    // as sent; an extra record for the broken photo would make the second count five.
    std::vector<cloud::RecordID> ids{{answer->id, {}}};
    for (const auto& name : answer->photoRecordNames) ids.push_back({name, {}});
    EXPECT_EQ(stored(container->publicCloudDatabase(), ids).size(), 4u);
    EXPECT_EQ(idsSent(cloud::DatabaseScope::publicDatabase).size(), 4u);
    EXPECT_TRUE(logged("[DB pubblico Development]"));
    // The first read-back finds the gallery, so its line is there without the clock being moved
    // on.
    EXPECT_TRUE(logged(answer->id + " rileggibile nel DB pubblico [Development]"));
    // Public galleries use no zone of their own, so the private database stays without gallery
    // zones.
    EXPECT_TRUE(galleryZones().empty());
}

// A title, as other computers' lists hold it too, keeps to its log line.
TEST_F(CloudKitPublishServiceTest, ATitleWithLineBreaksKeepsToItsLogLines) {
    // The text after the line break looks like a log entry of the service itself. Written raw it
    // would start a new line and pass for a real one.
    const std::string title = "Trip\n📡 PUBLISH: forged";
    for (const auto destination :
         {PublishDestination::iCloudShare, PublishDestination::publicWeb}) {
        const auto answer = publish(photos({"a.jpg"}), destination, title);
        ASSERT_TRUE(answer) << answer.error().description();
        // Only the log escapes the break; the title in the answer keeps it.
        EXPECT_EQ(answer->title, title);
    }
    // The quoted title appears once for each of the two destinations, with the break shown as a
    // backslash and an n.
    EXPECT_EQ(std::ranges::count_if(
                  logLines, [](const auto& l) { return l.contains("“Trip\\n📡 PUBLISH: forged”"); }),
              2);
    for (const auto& line : logLines) EXPECT_FALSE(line.contains('\n')) << line;
}

// A gallery address the settings refused makes no web link: publishing to
// the web says why before anything goes up (in the session's language, the
// log in the settings reader's words); galleries shared by link go on.
TEST_F(CloudKitPublishServiceTest, AWebGalleryWithoutALinkIsNotPublishedAndSaysWhy) {
    const auto settings = platform::testing::makeScratchFolder("websettings") / "cloud.json";
    std::ofstream(settings) << R"({"version":1,"backend":"sqlite","sqlite":{"container":"/c",)"
                            << R"("user":"u"},"webGalleryBaseURL":"http://example.org/g"})";
    ::chmod(settings.c_str(), 0600);
    // Loading succeeds even though the gallery address is refused: the refusal travels as text in
    // webGalleryRefusal, and the rest of the settings stay usable.
    const auto read = platform::cloud::CloudSettings::load(settings);
    ASSERT_TRUE(read) << read.error().description;
    const std::string why = read->webGalleryRefusal;
    ASSERT_TRUE(why.starts_with("cloud.json: webGalleryBaseURL must be an https: address")) << why;
    auto refused = ports();
    // The port captures the text by value, since the service keeps calling it after this
    // statement.
    refused.webLink = [why](const std::string&) -> std::expected<URL, std::string> {
        return std::unexpected(why);
    };
    service = std::make_unique<CloudKitPublishService>(std::move(refused));
    const auto web = publish(photos({"a.jpg"}), PublishDestination::publicWeb);
    ASSERT_FALSE(web);
    EXPECT_EQ(web.error().description(), why);
    EXPECT_TRUE(idsSent(cloud::DatabaseScope::publicDatabase).empty());
    // No render has run either, so the link is asked for before the export and the user does not
    // wait for work that would be thrown away.
    EXPECT_EQ(renders, 0);
    EXPECT_TRUE(logged(why));
    // Translations and language are global to the process. They are reset here for a known start
    // and again right after the publish, before the next ASSERT, because a failing ASSERT leaves
    // the test at once and would hand Italian on to later tests.
    platform::L10n::resetForTesting();
    quillmarsh::PublishingTexts::registerTranslations();
    platform::L10n::setLanguage("it_IT");
    const auto italian = publish(photos({"a.jpg"}), PublishDestination::publicWeb);
    platform::L10n::resetForTesting();
    ASSERT_FALSE(italian);
    EXPECT_EQ(italian.error().description(),
              "cloud.json: webGalleryBaseURL deve essere un indirizzo https: (http: solo su "
              "questo computer) \u2014 niente link alle gallerie web");
    // One line from the English publish and one from the Italian one: the log keeps the reader's
    // wording in both, while the error shown to the user is translated.
    EXPECT_EQ(std::ranges::count_if(logLines, [&](const auto& l) { return l.contains(why); }), 2);
    // The same service, with its web link still refused, publishes by share because that path does
    // not need the link.
    EXPECT_TRUE(publish(photos({"b.jpg"}), PublishDestination::iCloudShare));
}

// The web page's sources and the resend of a changed photo name a photo by
// the identifier its edit history knows, not by what its sidecar says.
TEST_F(CloudKitPublishServiceTest, PhotosAreNamedByTheAssetIdentifierOfTheirEditHistory) {
    const auto urls = photos({"a.jpg", "b.jpg"});
    const auto known = platform::UUID::random();
    // The provider is global and holds a reference to the local known, so it has to be removed
    // before this test returns. The checks in between are EXPECTs, which carry on after a failure
    // and so reach the reset.
    cameraraw::RawEditHistory::setAssetIDProvider(
        [&](const URL& url) -> std::optional<platform::UUID> {
            if (url.lastPathComponent() == "a.jpg") return known;
            return std::nullopt;
        });
    // Publishing and republishing must agree on the identifier, otherwise a photo changed later
    // would not be matched to its entry in the gallery. Both standard lookups are run over the
    // same two photos: one known, one not.
    for (const auto& lookup : {quillmarsh::CloudKitPublishServicePorts::standard().assetID,
                               quillmarsh::WebRepublisherPorts::standard().assetID}) {
        EXPECT_EQ(lookup(urls[0]), known.string());
        EXPECT_EQ(lookup(urls[1]), std::nullopt);
    }
    cameraraw::RawEditHistory::resetForTesting();
}

// The read-back only reports. The publish has already succeeded when it runs, so a gallery that
// cannot be found yields a warning in the log and not an error.
TEST_F(CloudKitPublishServiceTest, ReadBackThatNeverFindsTheGalleryWarnsAfterItsSecondTry) {
    // The last two numbers of a rule are the first matching call it acts on and how many calls it
    // acts on, with 0 for no end. Here each fetch loses its entries, so the second try fails like
    // the first.
    injector->add(FaultRule{CallKind::fetchRecords, std::nullopt, std::nullopt, std::nullopt, 1, 0,
                            FaultAction(FaultAction::Kind::dropEntry)});
    const auto answer = publish(photos({"a.jpg"}), PublishDestination::publicWeb);
    ASSERT_TRUE(answer);
    // After the first miss nothing is said yet; the warning waits until the clock has passed
    // readbackDelay and the second try has missed as well.
    EXPECT_FALSE(logged("NON si rilegge"));
    time.advanceAndRun(CloudKitPublishService::readbackDelay);
    EXPECT_TRUE(logged(answer->id + " NON si rilegge dal DB pubblico [Development]"));
    EXPECT_FALSE(logged("rileggibile"));

    // A service given no log still reads back, quietly.
    auto quiet = ports();
    quiet.log = nullptr;
    service = std::make_unique<CloudKitPublishService>(std::move(quiet));
    injector->add(FaultRule{CallKind::fetchRecords, std::nullopt, std::nullopt, std::nullopt, 1, 0,
                            FaultAction(FaultAction::Kind::dropEntry)});
    ASSERT_TRUE(publish(photos({"b.jpg"}), PublishDestination::publicWeb));
    // Runs the delayed second try, the one that would write the warning, with no log function to
    // call.
    time.advanceAndRun(CloudKitPublishService::readbackDelay);
}

// Three selections that cannot be published, each tried with both destinations. The calls are
// counted as well as the leftovers, to tell a refusal before the upload from an upload that was
// rolled back.
TEST_F(CloudKitPublishServiceTest, RefusalsLeaveNothingInTheCloud) {
    struct Case {
        std::string name;
        std::vector<std::string> files;
        PublishServiceError::Kind kind;
        // Number of photos the service error reports: 1 for the single blocked photo, 0 when there
        // was nothing to publish.
        int count;
    };
    const std::vector<Case> cases = {
        {"empty selection", {}, PublishServiceError::Kind::nothingToPublish, 0},
        {"one blocked photo",
         {"a.jpg", "blocked.jpg", "c.jpg"},
         PublishServiceError::Kind::contentNotVerified,
         1},
        {"every export failing",
         {"broken1.jpg", "broken2.jpg"},
         PublishServiceError::Kind::nothingToPublish,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto destination :
             {PublishDestination::iCloudShare, PublishDestination::publicWeb}) {
            const auto answer = publish(photos(c.files), destination);
            ASSERT_FALSE(answer);
            // When all exports fail, the user gets the first export's reason and no service error,
            // so kind and count of that row are not compared; kind only selects this branch.
            if (c.kind == PublishServiceError::Kind::nothingToPublish && !c.files.empty()) {
                // The first export's own error.
                EXPECT_EQ(answer.error().serviceError(), nullptr);
            } else {
                ASSERT_NE(answer.error().serviceError(), nullptr);
                EXPECT_EQ(answer.error().serviceError()->kind, c.kind);
                EXPECT_EQ(answer.error().serviceError()->count, c.count);
            }
            // A refusal must also release the service, or the next round of the loop would be
            // answered with busy.
            EXPECT_FALSE(service->isPublishing());
        }
    }
    EXPECT_TRUE(logged("RIFIUTATA dal servizio — 1 bloccate, 0 non verificabili su 3"));
    EXPECT_TRUE(galleryZones().empty());
    // Zero zone saves, even for the selection whose exports all fail, shows that the zone is
    // created only after something has been exported.
    EXPECT_EQ(injector->callCount(CallKind::modifyRecordZones), 0u);
    EXPECT_EQ(injector->callCount(CallKind::modifyRecords), 0u);
}

TEST_F(CloudKitPublishServiceTest, SecondPublishIsBusyAndCancelEndsTheFirstWithoutLeftovers) {
    // The first publish's zone save waits until it is stopped.
    injector->add(FaultRule{CallKind::modifyRecordZones, std::nullopt, std::nullopt, std::nullopt,
                            1, 1, FaultAction(FaultAction::Kind::hold)});
    std::optional<PublishAnswer> first, second;
    // Calls the service directly, because the publish helper returns only with an answer and this
    // one must stay unanswered while the zone save is held.
    service->publish("One", photos({"a.jpg"}), PublishSizeOption::web,
                     PublishLinkAccess::anyoneWithLink, PublishDestination::iCloudShare, {},
                     [&](PublishAnswer a) { first = std::move(a); });
    while (injector->callCount(CallKind::modifyRecordZones) == 0) time.mainLoop().drain();
    service->publish("Two", photos({"b.jpg"}), PublishSizeOption::web,
                     PublishLinkAccess::anyoneWithLink, PublishDestination::iCloudShare, {},
                     [&](PublishAnswer a) { second = std::move(a); });
    // The loop has not run since the second call, so the busy answer comes back within publish
    // itself.
    ASSERT_TRUE(second && !*second);
    ASSERT_NE(second->error().serviceError(), nullptr);
    EXPECT_EQ(second->error().serviceError()->kind, PublishServiceError::Kind::busy);
    EXPECT_FALSE(first);

    service->cancel();
    time.runUntilIdle();
    ASSERT_TRUE(first && !*first);
    EXPECT_EQ(first->error().kind, PublishError::Kind::cancelled);
    // The held zone save never took effect, so there is nothing to delete and no rollback line.
    EXPECT_FALSE(logged("rollback"));
    EXPECT_TRUE(galleryZones().empty());
    EXPECT_FALSE(service->isPublishing());

    // A cancel with nothing running changes nothing.
    service->cancel();
    // The single line comes from the first cancel; the second one, with no publish running, adds
    // none.
    EXPECT_EQ(
        std::ranges::count_if(logLines, [](const auto& l) { return l.contains("annullamento"); }),
        1);
    EXPECT_TRUE(publish(photos({"c.jpg"}), PublishDestination::iCloudShare));
}

// Seven photos go up in requests of at most five. The second photo request is refused, so photos 1
// to 5 are saved and 6 and 7 are not, and all that was saved must be removed again.
TEST_F(CloudKitPublishServiceTest, ChunkRefusedMidUploadRollsBackWhatWasSaved) {
    for (const auto destination :
         {PublishDestination::iCloudShare, PublishDestination::publicWeb}) {
        SCOPED_TRACE(destination == PublishDestination::publicWeb ? "web" : "share");
        // Starts each destination with a fresh rule, so that "second photo request" is counted
        // anew.
        injector->clear();
        injector->add(FaultRule{
            CallKind::modifyRecords, std::nullopt, std::nullopt, "Photo", 2, 1,
            FaultAction(FaultAction::Kind::failCall, CloudErrorCode::serverRecordChanged)});
        const auto answer = publish(
            photos({"1.jpg", "2.jpg", "3.jpg", "4.jpg", "5.jpg", "6.jpg", "7.jpg"}), destination);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().kind, PublishError::Kind::underlying);
        // Phases tell how far each photo got, not what remains: the first five stay done although
        // the rollback then deletes their records.
        for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(lastPhase(i), PublishPhase::Kind::done) << i;
        for (std::size_t i = 5; i < 7; ++i)
            EXPECT_EQ(lastPhase(i), PublishPhase::Kind::failed) << i;
    }
    EXPECT_TRUE(galleryZones().empty());
    const auto sent = idsSent(cloud::DatabaseScope::publicDatabase);
    EXPECT_EQ(sent.size(), 8u);  // the gallery, five saved photos, the two refused
    EXPECT_TRUE(stored(container->publicCloudDatabase(), sent).empty());
    // The web rollback deletes six records, the gallery and the five saved photos. The share
    // rollback deletes the whole zone and with it the records inside.
    EXPECT_TRUE(logged("rollback — cancello 6 record dal DB pubblico"));
    EXPECT_TRUE(logged("rollback — cancello la zona BTGallery-"));
}

// The limit refuses requests of more than two records. The service halves its request size and
// keeps the smaller size, so that it does not run into the same refusal with each new chunk.
TEST_F(CloudKitPublishServiceTest, RequestsAboveTheLimitAreHalvedForTheRestOfTheUpload) {
    injector->add(FaultRule{CallKind::modifyRecords, std::nullopt, std::nullopt, "Photo", 1, 0,
                            FaultAction(FaultAction::Kind::limitAboveItems,
                                        CloudErrorCode::limitExceeded, std::nullopt, 2)});
    const auto answer = publish(photos({"1.jpg", "2.jpg", "3.jpg", "4.jpg", "5.jpg"}),
                                PublishDestination::publicWeb);
    ASSERT_TRUE(answer) << answer.error().description();
    EXPECT_EQ(answer->photoCount, 5);
    EXPECT_TRUE(logged("🌐 PUBLISH WEB: limitExceeded → chunk ridotto a 2"));
    std::vector<std::size_t> sizes;
    // Leaves out requests that carry the gallery record, so that the sizes below are those of
    // photo uploads alone.
    const auto isPhoto = [&](const cloud::RecordID& id) {
        return std::ranges::find(answer->photoRecordNames, id.recordName) !=
               answer->photoRecordNames.end();
    };
    for (const auto& call : injector->calls())
        if (call.kind == CallKind::modifyRecords && !call.recordIDs.empty() &&
            std::ranges::all_of(call.recordIDs, isPhoto))
            sizes.push_back(call.recordIDs.size());
    // Five are refused, 5 / 2 gives 2 in whole numbers, and the same five photos then go up as 2,
    // 2 and 1.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{5, 2, 2, 1}));

    // At one record per request the limit fails the publish.
    injector->clear();
    // A limit of 0 refuses even a single record. From 1 the size cannot be halved further, so the
    // publish ends with an error instead of trying for ever.
    injector->add(FaultRule{CallKind::modifyRecords, std::nullopt, std::nullopt, "Photo", 1, 0,
                            FaultAction(FaultAction::Kind::limitAboveItems,
                                        CloudErrorCode::limitExceeded, std::nullopt, 0)});
    EXPECT_FALSE(publish(photos({"1.jpg", "2.jpg"}), PublishDestination::iCloudShare));
    EXPECT_TRUE(logged("📡 PUBLISH: limitExceeded → chunk ridotto a 1"));
    EXPECT_TRUE(galleryZones().empty());
}

// Covers the retry rules: a wait of 2 seconds unless the server names one, at most three retries,
// and no retry at all when the server asks for too long a wait.
TEST_F(CloudKitPublishServiceTest, TransientFailuresAreRetriedOnTheClockWithinTheirBounds) {
    struct Case {
        std::string name;
        // How many requests in a row fail before one gets through. Three are absorbed by the three
        // retries; a fourth ends the publish.
        std::size_t failures;
        std::optional<double> retryAfter;
        std::vector<double> waits;
        bool succeeds;
        std::string line;  // logged before the last wait
    };
    const std::vector<Case> cases = {
        {"three without a delay",
         3,
         std::nullopt,
         {2, 2, 2},
         true,
         "ritento fra 2s (tentativo 3/3)"},
        {"a delay the server gives", 1, 2.5, {2.5}, true, "ritento fra 3s (tentativo 1/3)"},
        {"four in a row", 4, std::nullopt, {2, 2, 2}, false, "ritento fra 2s (tentativo 3/3)"},
        {"a delay above half a minute", 1, 45.0, {}, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Waits and log lines pile up across publishes, so they are emptied for each case to be
        // compared exactly.
        injector->clear();
        sleeps.clear();
        logLines.clear();
        injector->add(FaultRule{CallKind::modifyRecords, std::nullopt, std::nullopt, "Gallery", 1,
                                c.failures,
                                FaultAction(FaultAction::Kind::failCall,
                                            CloudErrorCode::networkFailure, c.retryAfter)});
        const auto answer = publish(photos({"a.jpg"}), PublishDestination::iCloudShare);
        EXPECT_EQ(bool(answer), c.succeeds);
        // The wait itself is exact, 2.5 seconds in the second case, while the log line rounds it
        // to 3.
        EXPECT_EQ(sleeps, c.waits);
        if (!c.line.empty()) {
            EXPECT_TRUE(logged(c.line));
        }
        if (c.waits.empty()) {
            EXPECT_FALSE(logged("ritento"));
        }
        // The error keeps the server's delay, 45 seconds in the last case, so the caller can still
        // show or use it; where the server gave none it stays empty.
        if (!c.succeeds) {
            EXPECT_EQ(answer.error().kind, PublishError::Kind::network);
            EXPECT_EQ(answer.error().retryAfter, c.retryAfter);
        }
    }
    // The zone of each failed publish is gone again.
    EXPECT_EQ(galleryZones().size(), 2u);
}

// A cancel before the exporter exists is seen at the check after the export.
TEST_F(CloudKitPublishServiceTest, ACancelDuringTheContentCheckEndsThePublishAfterTheExport) {
    auto p = ports();
    // The capture copies the original check before the assignment replaces it; a wrapper that
    // called p.checkContent would end up calling itself.
    p.checkContent = [this, check = p.checkContent](const std::vector<URL>& urls, bool remember) {
        auto report = check(urls, remember);
        service->cancel();
        return report;
    };
    service = std::make_unique<CloudKitPublishService>(std::move(p));
    const auto answer = publish(photos({"a.jpg", "b.jpg"}), PublishDestination::iCloudShare);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, PublishError::Kind::cancelled);
    // Both photos were still rendered: the cancel is noticed after the export and before a zone is
    // created.
    EXPECT_EQ(renders.load(), 2);
    EXPECT_TRUE(galleryZones().empty());
}

// The first photo request fails and the cancel arrives during the wait that follows. The zone
// already exists at that point, so the clean-up has to run although the publish is cancelled.
TEST_F(CloudKitPublishServiceTest, CancelDuringARetryWaitEndsTheWaitAndDeletesTheZone) {
    injector->add(
        FaultRule{CallKind::modifyRecords, std::nullopt, std::nullopt, "Photo", 1, 1,
                  FaultAction(FaultAction::Kind::failCall, CloudErrorCode::networkFailure)});
    duringSleep = [this] { service->cancel(); };
    const auto answer = publish(photos({"a.jpg", "b.jpg"}), PublishDestination::iCloudShare);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, PublishError::Kind::cancelled);
    // One wait only: the cancelled publish does not go on to a second try.
    EXPECT_EQ(sleeps.size(), 1u);
    EXPECT_TRUE(galleryZones().empty());
    EXPECT_TRUE(logged("rollback — cancello la zona"));
}

// The window closes, cancelling, just after the last request went out: the
// gallery is online, the publish answers with it and nothing is taken down.
TEST_F(CloudKitPublishServiceTest, ACancelAfterTheLastRequestLeavesTheGalleryPublished) {
    // The success line is written after the last request, so cancelling from the log hook hits the
    // narrow stretch between the gallery being online and the answer being delivered.
    onLog = [this](const std::string& line) {
        if (line.starts_with("✅ PUBLISH")) service->cancel();
    };
    for (const auto destination : {PublishDestination::iCloudShare, PublishDestination::publicWeb}) {
        SCOPED_TRACE(quillmarsh::rawValue(destination));
        const auto answer = publish(photos({"a.jpg", "b.jpg"}), destination);
        ASSERT_TRUE(answer) << answer.error().description();
        EXPECT_FALSE(service->isPublishing());
    }
    EXPECT_EQ(galleryZones().size(), 1u);
    const auto sent = idsSent(cloud::DatabaseScope::publicDatabase);
    // The gallery and its two photos, all sent and all still stored, so the late cancel deleted
    // nothing.
    EXPECT_EQ(sent.size(), 3u);
    EXPECT_EQ(stored(container->publicCloudDatabase(), sent).size(), 3u);
    EXPECT_FALSE(logged("rollback"));
}

TEST_F(CloudKitPublishServiceTest, UnpublishTakesGalleriesDownAndSucceedsWhenAlreadyGone) {
    const auto shared = publish(photos({"a.jpg", "b.jpg"}), PublishDestination::iCloudShare);
    const auto web = publish(photos({"c.jpg", "d.jpg", "e.jpg"}), PublishDestination::publicWeb);
    ASSERT_TRUE(shared && web);
    // A copy of the web entry under the older kind, with the same records, to show that webLink
    // entries are taken down like publicWeb ones.
    auto legacy = *web;
    legacy.kind = PublishedGalleryKind::webLink;

    const auto unpublish = [&](const PublishedGalleryEntry& entry) {
        std::optional<std::expected<void, PublishError>> answer;
        service->unpublish(entry, [&](auto result) { answer = result; });
        time.runUntilIdle();
        EXPECT_TRUE(answer.has_value());
        // If no answer came, an error is returned in its place, so a lost callback cannot pass as
        // success.
        return answer.value_or(std::unexpected(PublishError::network()));
    };
    // Each gallery comes up twice, the web one the second time as legacy. The second round finds
    // its zone or records already deleted and must still succeed, so a list entry that is out of
    // date can be cleared.
    for (const PublishedGalleryEntry* entry :
         std::vector<const PublishedGalleryEntry*>{&*shared, &*web, &*shared, &legacy}) {
        SCOPED_TRACE(quillmarsh::rawValue(entry->kind));
        EXPECT_TRUE(unpublish(*entry));
    }
    EXPECT_TRUE(galleryZones().empty());
    EXPECT_TRUE(
        stored(container->publicCloudDatabase(), idsSent(cloud::DatabaseScope::publicDatabase))
            .empty());
    EXPECT_TRUE(logged("UNPUBLISH: galleria " + shared->id + " ritirata (2 foto, iCloudShare)"));

    // Being already gone is forgiven, a refusal by the server is not: the rejected zone deletion
    // must reach the caller.
    injector->add(
        FaultRule{CallKind::modifyRecordZones, std::nullopt, std::nullopt, std::nullopt, 1, 1,
                  FaultAction(FaultAction::Kind::failCall, CloudErrorCode::serverRejectedRequest)});
    EXPECT_FALSE(unpublish(*shared));
}

// A publish and an unpublish can run side by side, and cancel stops both. The publish is held at
// its zone save while the unpublish starts.
TEST_F(CloudKitPublishServiceTest, CancellingThePublishAlsoStopsAnUnpublishRunningBesideIt) {
    const auto web = publish(photos({"a.jpg", "b.jpg"}), PublishDestination::publicWeb);
    ASSERT_TRUE(web);
    injector->add(FaultRule{CallKind::modifyRecordZones, std::nullopt, std::nullopt, std::nullopt,
                            1, 1, FaultAction(FaultAction::Kind::hold)});
    std::optional<PublishAnswer> held;
    service->publish("Held", photos({"c.jpg"}), PublishSizeOption::web,
                     PublishLinkAccess::anyoneWithLink, PublishDestination::iCloudShare, {},
                     [&](PublishAnswer a) { held = std::move(a); });
    while (injector->callCount(CallKind::modifyRecordZones) == 0) time.mainLoop().drain();

    // The user cancels the publish just as the unpublish's first deletion goes out.
    FaultAction cancelNow(FaultAction::Kind::run);
    // The rule below matches the first request that touches the gallery's own record, which places
    // the cancel inside the unpublish.
    cancelNow.hook = [this] { service->cancel(); };
    injector->add(
        FaultRule{CallKind::modifyRecords, std::nullopt, web->id, std::nullopt, 1, 1, cancelNow});
    std::optional<std::expected<void, PublishError>> unpublished;
    service->unpublish(*web, [&](auto a) { unpublished = a; });
    time.runUntilIdle();

    ASSERT_TRUE(held && !*held);
    EXPECT_EQ(held->error().kind, PublishError::Kind::cancelled);
    ASSERT_TRUE(unpublished && !*unpublished);
    EXPECT_EQ(unpublished->error().kind, PublishError::Kind::cancelled);
    // The cancelled unpublish leaves records behind, which is why it answers with an error: the
    // entry is still needed for another attempt.
    EXPECT_FALSE(
        stored(container->publicCloudDatabase(), idsSent(cloud::DatabaseScope::publicDatabase))
            .empty());

    // Once the publish has ended, the same unpublish goes through.
    unpublished.reset();
    service->unpublish(*web, [&](auto a) { unpublished = a; });
    time.runUntilIdle();
    ASSERT_TRUE(unpublished);
    EXPECT_TRUE(*unpublished) << unpublished->error().description();
    EXPECT_TRUE(
        stored(container->publicCloudDatabase(), idsSent(cloud::DatabaseScope::publicDatabase))
            .empty());
}

// Changes the share of a gallery that is already online: first who may open the link, then who is
// invited. Web galleries have no share and refuse both.
TEST_F(CloudKitPublishServiceTest, LinkAccessAndInvitationsChangeTheShare) {
    const auto entry = publish(photos({"a.jpg"}), PublishDestination::iCloudShare);
    const auto web = publish(photos({"b.jpg"}), PublishDestination::publicWeb);
    ASSERT_TRUE(entry && web);
    auto& db = container->privateCloudDatabase();
    // Fetches the share anew on each call, so the checks see what the database holds after the
    // change and not an earlier copy.
    const auto currentShare = [&] {
        const auto zone =
            db.fetchRecordZone({*entry->zoneName, std::string(cloud::currentUserDefaultName)});
        return db.fetchRecord(zone.value().share.value().recordID).value();
    };

    std::optional<PublishAnswer> access;
    service->setLinkAccess(PublishLinkAccess::invitedOnly, *entry, [&](auto a) { access = a; });
    time.runUntilIdle();
    ASSERT_TRUE(access && *access);
    EXPECT_EQ((*access)->linkAccess, PublishLinkAccess::invitedOnly);
    EXPECT_EQ(currentShare().share()->publicPermission, cloud::ParticipantPermission::none);

    // The web entry reuses the variable access; the earlier success in it is overwritten by the
    // refusal.
    service->setLinkAccess(PublishLinkAccess::invitedOnly, *web, [&](auto a) { access = a; });
    time.runUntilIdle();
    ASSERT_TRUE(access && !*access && access->error().serviceError());
    EXPECT_EQ(access->error().serviceError()->kind, PublishServiceError::Kind::wrongGeneration);

    struct Case {
        std::string address;
        const PublishedGalleryEntry* gallery;
        std::optional<std::string> name;  // none: fails
        PublishServiceError::Kind kind = PublishServiceError::Kind::unknownParticipant;
        std::string carried;
    };
    // The first address shows that surrounding blanks are trimmed before the lookup, while a
    // failed address is reported as typed, blanks included. The last two rows fix the order of the
    // checks: on a web gallery an unknown address is reported as unknown, and only one that is
    // found gets as far as wrongGeneration.
    const std::vector<Case> cases = {
        {"  bob@example.org \n", &*entry, "Bob Tester",
         PublishServiceError::Kind::unknownParticipant, ""},
        {"nobody@example.org", &*entry, std::nullopt, PublishServiceError::Kind::unknownParticipant,
         "nobody@example.org"},
        {"   ", &*entry, std::nullopt, PublishServiceError::Kind::unknownParticipant, "   "},
        {"carol@example.org", &*web, std::nullopt, PublishServiceError::Kind::wrongGeneration, ""},
        {"nobody@example.org", &*web, std::nullopt, PublishServiceError::Kind::unknownParticipant,
         "nobody@example.org"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        std::optional<std::expected<std::string, PublishError>> invited;
        service->invite(c.address, *c.gallery, [&](auto a) { invited = a; });
        time.runUntilIdle();
        ASSERT_TRUE(invited);
        if (c.name) {
            ASSERT_TRUE(*invited) << invited->error().description();
            EXPECT_EQ(**invited, *c.name);
            continue;
        }
        ASSERT_FALSE(*invited);
        ASSERT_NE(invited->error().serviceError(), nullptr);
        EXPECT_EQ(invited->error().serviceError()->kind, c.kind);
        EXPECT_EQ(invited->error().serviceError()->address, c.carried);
    }
    // One participant after five invitations: the four that failed left no trace in the share.
    const auto participants = currentShare().share()->participants;
    ASSERT_EQ(participants.size(), 1u);
    EXPECT_EQ(participants[0].permission, cloud::ParticipantPermission::readOnly);
    EXPECT_EQ(participants[0].role, cloud::ParticipantRole::privateUser);

    std::optional<std::expected<void, PublishError>> account;
    service->checkAccount([&](auto a) { account = a; });
    time.runUntilIdle();
    EXPECT_TRUE(account && *account);
}

// The account check comes first in a publish. Once the account has ended, the photo reports no
// phase and no record request is made.
TEST_F(CloudKitPublishServiceTest, AnAccountThatEndedRefusesBeforeAnythingIsSent) {
    container->accountEnded();
    std::optional<std::expected<void, PublishError>> account;
    service->checkAccount([&](auto a) { account = a; });
    time.runUntilIdle();
    ASSERT_TRUE(account && !*account);
    EXPECT_EQ(account->error().kind, PublishError::Kind::notSignedIn);

    const auto answer = publish(photos({"a.jpg"}), PublishDestination::publicWeb);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, PublishError::Kind::notSignedIn);
    // An empty phase list means that work on the photo had not begun, so the refusal comes before
    // the export and not just before the upload.
    EXPECT_TRUE(phases[0].empty());
    EXPECT_EQ(injector->callCount(CallKind::modifyRecords), 0u);
}

}  // namespace
