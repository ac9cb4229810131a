/*
 * Runs the library browser's downloads against a fixture that plays the cloud, the owner's device
 * and the clock. Tests publish records as the owner, let the browser refresh, then call it and
 * compare the returned file or error, the files in its cache and the number of cloud calls. Those
 * call counts are how the tests tell an answer from disk from one fetched over the network. Waits
 * are checked by the sleeps the fixture's clock records, and owner decisions are slipped in
 * between polls through its sleep hook.
 */
#include <gtest/gtest.h>

#include <stop_token>

#include "library-kit/BTSchema.hpp"
#include "library-kit/remote/BTLibrarySnapshot.hpp"
#include "library-kit/remote/BTRemoteLibraryFiles.hpp"
#include "library-kit/remote/tests/RemoteLibraryFixture.hpp"
#include "platform/FileSystem.hpp"

namespace librarykit {
namespace {

using namespace remotetesting;
using Code = cloud::CloudErrorCode;
using ErrorKind = BTRemoteBrowserError::Kind;
using State = BTOriginalRequestState;

const std::string kDownloadsMain{BTSchema::libraryZoneName};
const std::string kDownloadsProxies{BTSchema::libraryProxiesZoneName};

std::string downloadsText(const fs::path& path) {
    auto text = platform::FileSystem::readUTF8(path);
    return text ? *text : std::string("<none>");
}

// Empty both for a success and for a failure of another sort, so comparing the result with a kind
// fails in either case.
template <class T>
std::optional<ErrorKind> downloadsBrowserError(const BTRemoteResult<T>& result) {
    if (result || !result.error().browserError()) return std::nullopt;
    return result.error().browserError()->kind;
}

// The same for the cloud's errors: a browser or file error yields no code.
template <class T>
std::optional<Code> downloadsCloudError(const BTRemoteResult<T>& result) {
    if (result || !result.error().cloudError()) return std::nullopt;
    return result.error().cloudError()->code;
}

// Each test gets its own fixture, zone and folder record. The browser is not made until the first
// publish, so a test must publish before it uses the browser.
class BTLibraryBrowserDownloadsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string reason;
        fixture = RemoteLibraryFixture::make(Backend::sqlite, &reason);
        // A fatal failure here keeps the test body from running with a null fixture, and the
        // reason is printed with it.
        ASSERT_TRUE(fixture) << reason;
        fixture->makeZone(kDownloadsMain);
        folder = fixture->publishFolder(kDownloadsMain, "Trips");
    }

    // Publishes a photo and lets the browser read it.
    BTRemotePhoto publish(const std::string& fileName,
                          const std::function<void(BTAssetRecord&)>& change = {},
                          const std::string& zone = kDownloadsMain) {
        const auto record = fixture->publishPhoto(zone, folder, fileName, change);
        // One browser is kept for the whole test, so later publishes refresh the same instance and
        // its cache stays in play.
        if (!browser) browser = fixture->browser();
        EXPECT_TRUE(browser->refresh());
        // Relies on the refresh having brought the new record; the photo is dereferenced
        // unchecked.
        return *browser->photo(record.id);
    }

    // The owner's side: decide this device's request, or upload the original first.
    void ownerDecides(const BTRemotePhoto& photo, State state,
                      const platform::UUID& requester = kBrowsingDevice) {
        fixture->decideRequest(photo.id, photo.zoneName, requester, state);
    }
    void ownerUploads(const BTRemotePhoto& photo, const std::string& content) {
        // The payload goes to the proxies zone that belongs to the photo's zone, and is saved
        // before the request is marked fulfilled. In the other order a browser could see the
        // fulfilled request and find no payload.
        const auto zone = BTSchema::proxiesZoneName(photo.zoneName);
        fixture->makeZone(zone);
        BTOriginalPayloadRecord payload;
        payload.assetID = photo.id;
        payload.original = fixture->file("original-" + uppercaseUUIDString(photo.id), content);
        payload.fileName = photo.fileName;
        payload.byteSize = std::int64_t(content.size());
        payload.uploadedAt = platform::Date::now();
        fixture->save(payload.makeRecord({zone}));
        ownerDecides(photo, State::fulfilled);
    }
    bool requestOnServer(const BTRemotePhoto& photo,
                         const platform::UUID& requester = kBrowsingDevice) {
        // Asks through the publisher's database, not the browser, so the answer does not depend on
        // what the browser believes. Any fetch error counts as absent.
        return fixture->publisher->privateCloudDatabase()
            .fetchRecord(
                {BTAssetID::originalRequestRecordName(photo.id, requester), {photo.zoneName}})
            .has_value();
    }

    std::unique_ptr<RemoteLibraryFixture> fixture;
    std::unique_ptr<BTLibraryBrowser> browser;
    BTFolderRecord folder;
};

TEST(BTLibraryBrowserTiers, OrderForAWantedEdge) {
    // The tiers at least as large as the wanted edge come first, smallest first, then the smaller
    // ones from large to small. For 600 that is 1024, 2048, then 512, 256; 512 itself is an exact
    // fit and leads, while 513 moves on to 1024. Above 2048 nothing is large enough, so the order
    // simply descends, and zero or a negative edge starts at the smallest tier.
    const std::pair<int, std::array<int, 4>> cases[] = {
        {600, {1024, 2048, 512, 256}},  {100, {256, 512, 1024, 2048}},
        {0, {256, 512, 1024, 2048}},    {-5, {256, 512, 1024, 2048}},
        {512, {512, 1024, 2048, 256}},  {513, {1024, 2048, 512, 256}},
        {3000, {2048, 1024, 512, 256}}, {2048, {2048, 1024, 512, 256}},
    };
    for (const auto& [edge, order] : cases)
        EXPECT_EQ(BTLibraryBrowser::tierOrder(edge), order) << edge;
}

TEST_F(BTLibraryBrowserDownloadsTest, PreviewsTryEachTierOnDiskBeforeTheNetwork) {
    // Only the 512 tier has a file, so a request for 600 has to pass over 1024 and 2048 first.
    const auto only512 =
        publish("A.jpg", [&](BTAssetRecord& r) { r.thumb = fixture->file("a512", "five twelve"); });
    const auto before = fixture->calls(CallKind::fetchRecords);
    auto got = browser->preview(only512.id, 600);
    ASSERT_TRUE(got) << got.error().description();
    EXPECT_EQ(got->second, 512);
    EXPECT_EQ(got->first, browser->previewURL(only512, 512));
    EXPECT_EQ(downloadsText(got->first), "five twelve");
    // One request per tier tried: 1024 and 2048 have nothing, the third finds 512.
    EXPECT_EQ(fixture->calls(CallKind::fetchRecords) - before, 3u);
    // The 256 tier is first in this order and not on disk, yet the cached 512 is returned without
    // a call: the whole order is looked up on disk before the network is asked.
    ASSERT_TRUE(browser->preview(only512.id, 256));
    EXPECT_EQ(fixture->calls(CallKind::fetchRecords) - before, 3u);

    // Cached 512 and 2048 tiers: 2048 comes first in the order for 600.
    const auto cached = publish("B.jpg");
    // Files are planted straight at the browser's own preview paths, so no download is needed to
    // fill the cache.
    for (int tier : {512, 2048}) {
        fs::create_directories(browser->previewURL(cached, tier).parent_path());
        std::ofstream(browser->previewURL(cached, tier)) << tier;
    }
    const auto beforeCached = fixture->calls(CallKind::fetchRecords);
    got = browser->preview(cached.id, 600);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->second, 2048);
    EXPECT_EQ(fixture->calls(CallKind::fetchRecords), beforeCached);

    // A record the answers lack: four requests, then noPreview.
    const auto missing = publish("C.jpg");
    // The record is dropped from the answers without an error. That counts as a tier without a
    // file, so the search goes on through the whole order.
    fixture->injector->add({CallKind::fetchRecords,
                            {},
                            BTAssetID::assetRecordName(missing.id),
                            {},
                            1,
                            0,
                            FaultAction(FaultAction::Kind::dropEntry)});
    const auto beforeMissing = fixture->calls(CallKind::fetchRecords);
    EXPECT_EQ(downloadsBrowserError(browser->preview(missing.id, 100)), ErrorKind::noPreview);
    EXPECT_EQ(fixture->calls(CallKind::fetchRecords) - beforeMissing, 4u);

    // The record's own error and the request's failure end the download.
    fixture->injector->clear();
    // Unlike an absent record, an error for the item is passed on as it is and not turned into
    // noPreview.
    fixture->injector->add({CallKind::fetchRecords,
                            {},
                            {},
                            {},
                            1,
                            1,
                            FaultAction(FaultAction::Kind::failItems, Code::permissionFailure)});
    EXPECT_EQ(downloadsCloudError(browser->preview(missing.id, 100)), Code::permissionFailure);
    fixture->injector->add({CallKind::fetchRecords,
                            {},
                            {},
                            {},
                            1,
                            1,
                            FaultAction(FaultAction::Kind::failCall, Code::networkUnavailable)});
    EXPECT_EQ(downloadsCloudError(browser->preview(missing.id, 100)), Code::networkUnavailable);
}

TEST_F(BTLibraryBrowserDownloadsTest, ProxiesComeFromTheProxiesZoneAndAreKeptWithASidecar) {
    const auto photo = publish("A.jpg");
    EXPECT_EQ(downloadsBrowserError(browser->proxy(photo.id)),
              ErrorKind::noProxy);  // no proxies zone yet

    fixture->makeZone(kDownloadsProxies);
    BTAssetProxyRecord proxy;
    proxy.assetID = photo.id;
    proxy.proxy = fixture->file("proxy", "proxy bytes");
    proxy.longEdge = 2560;
    proxy.isHDR = true;
    fixture->save(proxy.newRecord({kDownloadsProxies}));
    auto got = browser->proxy(photo.id);
    ASSERT_TRUE(got) << got.error().description();
    // The edge and the HDR flag come from the proxy record, the path from the photo's own values.
    EXPECT_EQ(*got, (BTRemoteProxy{browser->proxyURL(photo), 2560, true}));
    EXPECT_EQ(downloadsText(got->url), "proxy bytes");
    const auto sidecar = BTRemoteLibraryFiles::proxySidecarPath(browser->cacheDirectory(), photo);
    EXPECT_EQ(downloadsText(sidecar), R"({"longEdge":2560,"isHDR":true})");

    // With image and sidecar both on disk, the proxy is served without a fetch.
    const auto before = fixture->calls(CallKind::fetchRecords);
    ASSERT_TRUE(browser->proxy(photo.id));
    EXPECT_EQ(fixture->calls(CallKind::fetchRecords), before);
    // The image alone is not enough, since the edge and the HDR flag are kept in the sidecar.
    // Without it the record is fetched once more and the sidecar written again.
    fs::remove(sidecar);
    ASSERT_TRUE(browser->proxy(photo.id));
    EXPECT_EQ(fixture->calls(CallKind::fetchRecords), before + 1);
    EXPECT_TRUE(fs::exists(sidecar));

    // A shared folder's photo keeps its proxy in its own zone.
    const auto shared = BTSchema::sharedFolderZoneName(platform::UUID::random());
    fixture->makeZone(shared);
    const auto sharedPhoto = publish("S.jpg", {}, shared);
    // The same record value is reused with another asset and flag, so the false below shows that
    // the facts are read per photo.
    proxy.assetID = sharedPhoto.id;
    proxy.isHDR = false;
    fixture->save(proxy.newRecord({shared}));
    got = browser->proxy(sharedPhoto.id);
    ASSERT_TRUE(got);
    EXPECT_FALSE(got->isHDR);
    // The latest call names the shared zone itself, which shows that no separate proxies zone was
    // asked.
    EXPECT_EQ(fixture->injector->calls().back().recordIDs.at(0).zoneID.zoneName, shared);
}

TEST_F(BTLibraryBrowserDownloadsTest, XMPComesInlineOrFromItsFile) {
    const auto inlined = publish("A.jpg", [](BTAssetRecord& r) { r.xmpContent = "<x:xmpmeta/>"; });
    const auto asFile = publish(
        "B.jpg", [&](BTAssetRecord& r) { r.xmpAsset = fixture->file("b.xmp", "<x:file/>"); });
    const auto none = publish("C.jpg");
    auto packet = [&](const platform::UUID& id) {
        auto got = browser->xmpPacket(id);
        return got ? got->value_or("<none>") : "<error>";
    };
    EXPECT_EQ(packet(inlined.id), "<x:xmpmeta/>");
    EXPECT_EQ(packet(asFile.id), "<x:file/>");
    EXPECT_EQ(packet(none.id), "<none>");

    // Counts calls of every kind: an id the snapshot lacks must be refused before anything is
    // sent. Withdrawing reports no error here, so the unchanged count is its only check.
    const auto before = fixture->injector->calls().size();
    const auto unknown = platform::UUID::random();
    EXPECT_EQ(downloadsBrowserError(browser->xmpPacket(unknown)), ErrorKind::unknownPhoto);
    EXPECT_EQ(downloadsBrowserError(browser->proxy(unknown)), ErrorKind::unknownPhoto);
    EXPECT_EQ(downloadsBrowserError(browser->preview(unknown, 512)), ErrorKind::unknownPhoto);
    EXPECT_EQ(downloadsBrowserError(browser->requestOriginal(unknown)), ErrorKind::unknownPhoto);
    browser->withdrawOriginalRequest(unknown);
    EXPECT_EQ(fixture->injector->calls().size(), before);
}

TEST_F(BTLibraryBrowserDownloadsTest, RequestsMoveThroughTheOwnersDecisions) {
    const auto photo = publish("IMG_0001.CR3");
    EXPECT_EQ(browser->originalStatus(photo.id), BTOriginalStatus::notRequested());
    ASSERT_TRUE(browser->requestOriginal(photo.id));
    EXPECT_EQ(browser->originalStatus(photo.id), BTOriginalStatus::waiting(State::pending));
    // No refresh follows the decision, so the new status below must come from the request on the
    // server, not from the snapshot.
    ownerDecides(photo, State::approved);
    EXPECT_EQ(browser->originalStatus(photo.id), BTOriginalStatus::waiting(State::approved));
    ownerDecides(photo, State::denied);
    EXPECT_EQ(browser->originalStatus(photo.id), BTOriginalStatus::denied());
    // A denial ends the wait at once but, unlike a finished download, leaves the request on the
    // server.
    EXPECT_EQ(downloadsBrowserError(browser->waitForOriginal(photo.id, 1, 60)), ErrorKind::denied);
    EXPECT_TRUE(requestOnServer(photo));
    // Asking again after a denial puts the same device's request back to pending.
    ASSERT_TRUE(browser->requestOriginal(photo.id));
    EXPECT_EQ(browser->originalStatus(photo.id), BTOriginalStatus::waiting(State::pending));

    // Another device's name asks on its own record, even from the same cache:
    // the earlier request stays, and withdrawing one leaves the other.
    const auto otherDevice = platform::UUID::random();
    auto other = fixture->browser(otherDevice);
    ASSERT_TRUE(other->requestOriginal(photo.id));
    EXPECT_TRUE(requestOnServer(photo));
    EXPECT_TRUE(requestOnServer(photo, otherDevice));
    // The second withdrawal finds nothing to delete and must leave the other device's request
    // alone.
    browser->withdrawOriginalRequest(photo.id);
    browser->withdrawOriginalRequest(photo.id);
    EXPECT_FALSE(requestOnServer(photo));
    EXPECT_TRUE(requestOnServer(photo, otherDevice));
    EXPECT_EQ(other->originalStatus(photo.id), BTOriginalStatus::waiting(State::pending));
    EXPECT_EQ(browser->originalStatus(photo.id), BTOriginalStatus::notRequested());
    // Without a request there is nothing to wait for, so the wait ends with its own error instead
    // of polling for 60 seconds.
    EXPECT_EQ(downloadsBrowserError(browser->waitForOriginal(photo.id, 1, 60)),
              ErrorKind::notRequested);
}

// The record's file name is written by any participant of a shared folder:
// its directory parts never reach the cache's paths.
TEST_F(BTLibraryBrowserDownloadsTest, AWaitPollsUntilTheOwnerFulfilsThenDownloadsAndWithdraws) {
    const auto photo = publish("../../../escape.CR3");
    ASSERT_TRUE(browser->requestOriginal(photo.id));
    ownerDecides(photo, State::approved);
    // The hook gets the number of sleeps so far. The first two reads find the request approved,
    // the upload happens during the second sleep, and the third read finds it fulfilled.
    fixture->clock->onSleep = [&](std::size_t sleeps) {
        if (sleeps == 2) ownerUploads(photo, "raw bytes");
    };
    auto got = browser->waitForOriginal(photo.id, 0.2, 600);
    ASSERT_TRUE(got) << got.error().description();
    // The asked interval of 0.2 is raised to the one-second minimum, hence two sleeps of 1.
    EXPECT_EQ(fixture->clock->sleeps, (std::vector<double>{1, 1}));
    EXPECT_EQ(*got, fixture->cache() / "originals" / uppercaseUUIDString(photo.id) / "escape.CR3");
    EXPECT_EQ(downloadsText(*got), "raw bytes");
    // The name climbs three folders; only "escape.CR3" may survive, inside the photo's own
    // originals folder.
    EXPECT_FALSE(fs::exists(fixture->folder / "escape.CR3"));
    // A finished download withdraws the request, and from then on the status is ready.
    EXPECT_FALSE(requestOnServer(photo));
    EXPECT_EQ(browser->originalStatus(photo.id), BTOriginalStatus::ready());

    // Here already: no request is read, and a leftover one is deleted.
    ASSERT_TRUE(browser->requestOriginal(photo.id));
    const auto fetches = fixture->calls(CallKind::fetchRecords);
    // A time-out of zero is enough because the file is already in the cache.
    EXPECT_EQ(browser->waitForOriginal(photo.id, 1, 0), *got);
    EXPECT_EQ(fixture->calls(CallKind::fetchRecords), fetches);
    EXPECT_FALSE(requestOnServer(photo));
}

TEST_F(BTLibraryBrowserDownloadsTest, AWaitEndsOnTimeOutMissingPayloadOrCancellation) {
    const auto photo = publish("IMG_0002.CR3");
    ASSERT_TRUE(browser->requestOriginal(photo.id));

    // Read once whatever the time-out.
    auto fetches = fixture->calls(CallKind::fetchRecords);
    EXPECT_EQ(downloadsBrowserError(browser->waitForOriginal(photo.id, 1, 0)), ErrorKind::timedOut);
    EXPECT_EQ(fixture->calls(CallKind::fetchRecords) - fetches, 1u);
    EXPECT_TRUE(fixture->clock->sleeps.empty());

    // The interval is taken as asked from a second up, the time-out as asked.
    struct Bounds {
        double pollInterval, timeout;
        std::vector<double> sleeps;
    };
    // With an interval of 5000 and a time-out of 12000, the reads at 0, 5000 and 10000 are each
    // followed by a full sleep; the last is not shortened and ends at 15000. A NaN interval counts
    // as 1, so 2.5 seconds take three sleeps. A NaN or negative time-out allows no sleep at all.
    for (const auto& bounds :
         {Bounds{5000, 12'000, {5000, 5000, 5000}}, Bounds{NAN, 2.5, {1, 1, 1}}, Bounds{1, NAN, {}},
          Bounds{1, -1, {}}}) {
        fixture->clock->sleeps.clear();
        EXPECT_EQ(downloadsBrowserError(
                      browser->waitForOriginal(photo.id, bounds.pollInterval, bounds.timeout)),
                  ErrorKind::timedOut);
        EXPECT_EQ(fixture->clock->sleeps, bounds.sleeps) << bounds.pollInterval;
    }
    // A time-out without end waits as long as the owner takes, a century apart at most.
    fixture->clock->sleeps.clear();
    fixture->clock->onSleep = [&](std::size_t sleeps) {
        if (sleeps == 30) ownerUploads(photo, "late raw");
    };
    // The huge interval is cut to the maximum, and the infinite time-out never ends the wait; only
    // the upload in the thirtieth sleep does.
    auto late = browser->waitForOriginal(photo.id, 1e12, INFINITY);
    ASSERT_TRUE(late) << late.error().description();
    EXPECT_EQ(downloadsText(*late), "late raw");
    EXPECT_EQ(fixture->clock->sleeps,
              std::vector<double>(30, BTLibraryBrowser::maximumPollInterval));
    // Both steps undo the finished wait: with the file still there the next wait would return at
    // once, and its request was withdrawn, so a new one is needed.
    fs::remove(*late);
    ASSERT_TRUE(browser->requestOriginal(photo.id));

    // Cancelled before a round and while sleeping.
    std::stop_source stop;
    // The stop comes during the first sleep, so this wait has already read the request once when
    // it is cancelled.
    fixture->clock->onSleep = [&](std::size_t) { stop.request_stop(); };
    EXPECT_EQ(downloadsCloudError(browser->waitForOriginal(photo.id, 5, 60, stop.get_token())),
              Code::operationCancelled);
    // The token is already stopped for the next wait, which must end before it reads anything;
    // hence the unchanged count.
    fetches = fixture->calls(CallKind::fetchRecords);
    EXPECT_EQ(downloadsCloudError(browser->waitForOriginal(photo.id, 5, 60, stop.get_token())),
              Code::operationCancelled);
    EXPECT_EQ(fixture->calls(CallKind::fetchRecords), fetches);

    // Fulfilled, but the payload is gone: the request stays for a later try.
    ownerUploads(photo, "raw");
    // The helper stores the payload and marks the request fulfilled, so removing the payload
    // afterwards leaves a fulfilled request with nothing behind it.
    fixture->remove({BTAssetID::originalPayloadRecordName(photo.id), {kDownloadsProxies}});
    EXPECT_EQ(downloadsBrowserError(browser->waitForOriginal(photo.id, 1, 60)),
              ErrorKind::payloadMissing);
    EXPECT_TRUE(requestOnServer(photo));
    // Nothing may appear at the original's path, as a file there would make later waits take it
    // for the finished download.
    EXPECT_FALSE(fs::exists(browser->originalURL(photo)));
}

}  // namespace
}  // namespace librarykit
