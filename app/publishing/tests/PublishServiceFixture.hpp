// The publishing service over Alice's container on a fresh SQLite store
// behind the fault injector, for the service's tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <map>
#include <mutex>

#include "app/publishing/CloudKitPublishService.hpp"
#include "library-kit/GalleryRecord.hpp"
#include "platform/cloud/Container.hpp"
#include "platform/cloud/testing/BackendFixture.hpp"
#include "platform/cloud/testing/FaultInjectingTransport.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace publishtesting {

namespace cloud = platform::cloud;
using cloud::CloudErrorCode;
using cloud::testing::CallKind;
using cloud::testing::FaultAction;
using cloud::testing::FaultRule;
using platform::URL;
using quillmarsh::CloudKitPublishService;
using quillmarsh::PublishDestination;
using quillmarsh::PublishedGalleryEntry;
using quillmarsh::PublishedGalleryKind;
using quillmarsh::PublishError;
using quillmarsh::PublishLinkAccess;
using quillmarsh::PublishPhase;
using quillmarsh::PublishServiceError;
using quillmarsh::PublishSizeOption;
using PublishAnswer = std::expected<PublishedGalleryEntry, PublishError>;

// Alice's container on a fresh SQLite store behind the fault injector; a
// scripted content check, an exporter over scripted renders (files named
// "broken…" cannot be decoded), retry waits that step the store's clock.
class PublishServiceFixture : public ::testing::Test {
protected:
    // The order matters: the store comes first, then the container, whose transport is wrapped on
    // the way, then the service built on ports that hand out that container.
    void SetUp() override {
        auto made = cloud::testing::BackendFixture::make(cloud::testing::Backend::sqlite);
        ASSERT_TRUE(made) << made.error().description;
        fixture = std::move(*made);
        container =
            fixture->container("alice", cloud::Environment::development, [this](auto inner) {
                // Kept in a member so tests can reach the transport the container uses. It shares
                // the store's clock, the one that sleep moves forward.
                injector = std::make_shared<cloud::testing::FaultInjectingTransport>(
                    inner, &fixture->clock());
                return injector;
            });
        service = std::make_unique<CloudKitPublishService>(ports());
    }

    // Lets queued main loop work run while the members its callbacks refer to still exist.
    void TearDown() override { time.runUntilIdle(); }

    // The ports capture the fixture and read its members when called, so a test can change
    // blockEverything, shade or galleryList after the service is made.
    quillmarsh::CloudKitPublishServicePorts ports() {
        quillmarsh::CloudKitPublishServicePorts p;
        p.container = [this] { return container; };
        // One verdict per URL in the same order: "a.jpg" and "blocked1.jpg" give verified, then
        // blocked.
        p.checkContent = [this](const std::vector<URL>& urls, bool) {
            quillmarsh::PublishContentReport report;
            report.urls = urls;
            for (const auto& url : urls)
                report.verdicts.push_back(blockEverything ||
                                                  url.lastPathComponent().starts_with("blocked")
                                              ? quillmarsh::PublishContentVerdict::blocked()
                                              : quillmarsh::PublishContentVerdict::verified());
            return report;
        };
        // A new exporter at each call. No level is cached, so web and full size exports have to go
        // through the render below.
        p.makeExporter = [this] {
            quillmarsh::PublishExporter::Sources sources;
            sources.cachedLevel = [](const URL&, quillmarsh::CacheLevel) {
                return std::optional<quillmarsh::BitmapImage>();
            };
            sources.render = [this](const URL& url, int) -> std::optional<quillmarsh::BitmapImage> {
                // Returns before the count, so renders holds only pictures that were delivered.
                if (url.lastPathComponent().starts_with("broken")) return std::nullopt;
                ++renders;
                // 32 by 24 at four bytes is 3072 bytes, all with the value of shade. Changing
                // shade between two publishes changes the pixels exported for the same photo.
                return quillmarsh::BitmapImage{
                    32, 24,
                    std::make_shared<const std::vector<std::uint8_t>>(32 * 24 * 4, shade.load())};
            };
            sources.orientedSize = [](const URL&) {
                return std::pair<std::int64_t, std::int64_t>{32, 24};
            };
            return quillmarsh::PublishExporter::create(sources, fixture->folder() / "work");
        };
        // "a.jpg" gets "id-a.jpg", the same at each call; a name starting with "noid" stands for a
        // photo without an ID.
        p.assetID = [](const URL& url) -> std::optional<std::string> {
            if (url.lastPathComponent().starts_with("noid")) return std::nullopt;
            return "id-" + url.lastPathComponent();
        };
        p.webLink = [](const std::string& id) {
            return PublishedGalleryEntry::webLink(id, "http://127.0.0.1:8765/gallery/",
                                                  cloud::Environment::development);
        };
        // Takes no real time: it notes the wait, runs the hook and moves the clock by as many
        // seconds. The stop token is read last, so a cancel made by the hook already makes this
        // wait return false.
        p.sleep = [this](double seconds, std::stop_token stop) {
            {
                // Released before the hook runs. The mutex is not recursive, so a hook that calls
                // logged() would otherwise lock itself out.
                std::lock_guard guard(mutex);
                sleeps.push_back(seconds);
            }
            if (duringSleep) duringSleep();
            fixture->clock().advance(seconds);
            return !stop.stop_requested();
        };
        p.log = [this](const std::string& line) {
            {
                // Held for the append only, for the same reason as in sleep: onLog may call
                // logged().
                std::lock_guard guard(mutex);
                logLines.push_back(line);
            }
            if (onLog) onLog(line);
        };
        p.galleries = [this] { return galleryList; };
        p.workParent = [this] { return fixture->folder() / "work"; };
        return p;
    }

    // Writes one-byte files that no decoder could read; the pixels come from the scripted render.
    // The names choose the behaviour: "blocked", "broken" and "noid" at the start each trigger
    // their own case in the ports.
    std::vector<URL> photos(std::vector<std::string> names) {
        std::vector<URL> urls;
        for (const auto& name : names) {
            const auto path = fixture->folder() / name;
            // The temporary stream closes at the end of the statement, so the byte is on disk
            // before the URL is handed out.
            std::ofstream(path) << "x";
            urls.push_back(URL::fileURL(path.string()));
        }
        return urls;
    }

    // Publishes and drives the main loop until the answer is in, so callers can treat it as a
    // plain call. Without an answer the test fails and a network error is returned, to keep the
    // caller going.
    PublishAnswer publish(const std::vector<URL>& urls, PublishDestination destination,
                          std::string title = "Trip",
                          PublishLinkAccess access = PublishLinkAccess::anyoneWithLink,
                          PublishSizeOption size = PublishSizeOption::web) {
        std::optional<PublishAnswer> answer;
        // Sized before the call because the progress callback uses at(), which throws for a
        // position outside the list. Phases of an earlier publish are dropped.
        phases.assign(urls.size(), {});
        service->publish(
            title, urls, size, access, destination,
            [this](std::size_t i, const PublishPhase& phase) { phases.at(i).push_back(phase); },
            [&](PublishAnswer result) { answer = std::move(result); });
        time.runUntilIdle();
        EXPECT_TRUE(answer.has_value());
        return answer.value_or(std::unexpected(PublishError::network()));
    }

    // Names only the zones with the gallery prefix, leaving out others in the private database. A
    // failed listing fails the test and gives an empty list.
    std::vector<std::string> galleryZones() {
        std::vector<std::string> names;
        const auto zones = container->privateCloudDatabase().allRecordZones();
        EXPECT_TRUE(zones);
        for (const auto& zone : zones.value_or(std::vector<cloud::RecordZone>{}))
            if (zone.zoneID.zoneName.starts_with("BTGallery-"))
                names.push_back(zone.zoneID.zoneName);
        return names;
    }

    // Every record ID the service sent to `scope` in a modification.
    std::vector<cloud::RecordID> idsSent(cloud::DatabaseScope scope) {
        // Kept in the order first sent and without repeats: {a, b} followed by a resend of {b, c}
        // gives a, b, c.
        std::vector<cloud::RecordID> ids;
        for (const auto& call : injector->calls())
            if (call.kind == CallKind::modifyRecords && call.scope == scope)
                for (const auto& id : call.recordIDs)
                    if (std::ranges::find(ids, id) == ids.end()) ids.push_back(id);
        return ids;
    }

    // IDs that cannot be fetched are left out, so the result may be shorter than ids and its
    // positions need not match.
    std::vector<cloud::Record> stored(cloud::Database& database,
                                      const std::vector<cloud::RecordID>& ids) {
        std::vector<cloud::Record> found;
        for (const auto& id : ids)
            if (auto record = database.fetchRecord(id)) found.push_back(*record);
        return found;
    }

    // Takes the mutex because the service logs from its own thread; do not call it with the mutex
    // held.
    bool logged(const std::string& part) {
        std::lock_guard guard(mutex);
        return std::ranges::any_of(logLines, [&](const auto& line) { return line.contains(part); });
    }

    // A photo that has reported nothing yet counts as waiting. The position must lie within the
    // last publish.
    PublishPhase::Kind lastPhase(std::size_t i) const {
        return phases.at(i).empty() ? PublishPhase::Kind::waiting : phases.at(i).back().kind;
    }

    // Declared first, so it is destroyed last, after the service and the store.
    platform::testing::TestTimeScope time;
    std::unique_ptr<cloud::testing::BackendFixture> fixture;
    std::shared_ptr<cloud::Container> container;
    std::shared_ptr<cloud::testing::FaultInjectingTransport> injector;
    std::unique_ptr<CloudKitPublishService> service;
    // Taken around changes to logLines and sleeps.
    std::mutex mutex;
    std::vector<std::string> logLines;
    std::vector<double> sleeps;
    // Runs on the thread that called sleep, after the wait is noted and before the clock moves.
    std::function<void()> duringSleep;
    std::function<void(const std::string&)> onLog;  // on the service's thread
    std::vector<std::vector<PublishPhase>> phases;
    std::vector<PublishedGalleryEntry> galleryList;  // the published list, as the main thread reads it
    bool blockEverything = false;                    // the content check passes nothing
    std::atomic<std::uint8_t> shade{90};             // every rendered pixel's value
    std::atomic<int> renders{0};
};

}  // namespace publishtesting
