// The own-share journey: A's folder shows on A2, the same user's other
// computer, under "From my devices"; A shares it with B (another user) through
// the share dialog; A2 keeps listing the folder with its pictures, also after
// a restart, once the records have moved into the share zone; a rating made
// on A2 reaches A's sidecar and B's grid; when A stops sharing, B's copy and
// the pictures its window showed are gone. On the embedded store and on PostgreSQL; there
// with three users' roles limited as on a server of 100 connections, where
// each computer holds at most a program's few sessions and A's user has room
// for a third computer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>

#include "app/shell/tests/journeys/SharingSteps.hpp"
#include "platform/cloud/CloudSettings.hpp"
#include "platform/cloud/server/PgStore.hpp"

namespace journeys {
namespace {

using Clock = std::chrono::steady_clock;

const std::map<std::string, std::string> kPendingSteps = {};

constexpr double uploadBound = 120;
constexpr double pollSeconds = 20;

const std::vector<std::string> kPhotos = {"harbour.jpg", "pier.jpg"};

// Whether the device's catalogue of mirrored folders places `name` in a
// share zone.
bool mirroredInShareZone(const Device& device, const std::string& name) {
    const json catalogue =
        json::parse(readText(device.dataFolder() / "Shared" / "index.json"), nullptr, false);
    if (!catalogue.is_object()) return false;
    for (const auto& folder : catalogue.value("folders", json::array()))
        if (folder.value("displayName", "") == name &&
            isShareZone(folder.value("zoneName", std::string())))
            return true;
    return false;
}

// A2, A's user's second computer, beside the two users' devices.
class OwnShareJourney : public TwoUserJourney {
protected:
    void TearDown() override {
        if (a2_) stopAndReport(*a2_);
        a2_.reset();
        TwoUserJourney::TearDown();
    }
    std::unique_ptr<Device> a2_;
};

TEST_P(OwnShareJourney, AFolderSharedWithAnotherUserStaysOnTheOwnersOtherComputer) {
    if (!makeCloud("own-share")) return;
    // The sessions of a server of the default 100 connections with a third
    // user: 25 a role.
    std::optional<int> perRole;
    if (GetParam() == Store::postgresql) {
        ASSERT_TRUE(cloud_->addUser("cai@example.org", "Cai Lund"));
        auto limited = cloud_->limitSessionsAsOn(100);
        ASSERT_TRUE(limited) << limited.error();
        perRole = *limited;
    }
    a2_ = std::make_unique<Device>("A2", root_ / "A2");
    a2_->signIn(*owner_);
    Steps steps(storeName(GetParam()), kPendingSteps);
    const fs::path trip = root_ / "A" / "home" / "Pictures" / "Harbour";
    fs::create_directories(trip);
    ASSERT_NO_FATAL_FAILURE(writePhoto(trip / "harbour.jpg", QColor(30, 90, 200)));
    ASSERT_NO_FATAL_FAILURE(writePhoto(trip / "pier.jpg", QColor(200, 120, 40)));
    auto serverHolds = [this](const RecordsHold& holds) {
        return TwoUserJourney::serverHolds(holds, uploadBound);
    };
    auto& records = records_;
    const auto showsTheFolder = [](const json& s) {
        return hasRow(s, "fromMyDevices", "Harbour") && showsWithPictures(s, kPhotos);
    };

    const bool synced = steps.step("A's folder reaches the server", [&] {
        ASSERT_TRUE(a_->start()) << "A did not start";
        ASSERT_NO_FATAL_FAILURE(openFolder(*a_, trip));
        EXPECT_TRUE(serverHolds(folderWithPhotos("Harbour", kPhotos.size()))) << describe(records);
    });

    const bool mirrored = steps.step(
        "A2 shows the photos with pictures under From my devices",
        [&] {
            ASSERT_TRUE(a2_->start()) << "A2 did not start";
            json last;
            ASSERT_TRUE(
                a2_->waitFor([](const json& s) { return hasRow(s, "fromMyDevices", "Harbour"); },
                             uploadBound, &last))
                << last.dump(1);
            ASSERT_TRUE(pollUntil([&] { return a2_->click("Harbour").value("ok", false); }, 10));
            ASSERT_TRUE(a2_->waitFor(showsTheFolder, uploadBound, &last)) << last.dump(1);
        },
        synced);

    std::string link;
    const bool shared = steps.step(
        "A shares the folder with B through the share dialog",
        [&] {
            ASSERT_NO_FATAL_FAILURE(shareShownFolder(*a_, "ben@example.org", &link));
            EXPECT_TRUE(serverHolds(folderOnlyWhere("Harbour", true))) << describe(records);
        },
        mirrored);

    const bool kept = steps.step(
        "A2 still lists the folder with its pictures once it is in the share zone",
        [&] {
            const auto sharedAt = Clock::now();
            EXPECT_TRUE(pollUntil([&] { return mirroredInShareZone(*a2_, "Harbour"); },
                                  uploadBound + pollSeconds))
                << readText(a2_->dataFolder() / "Shared" / "index.json");
            steps.time("the share zone's records on A2", secondsSince(sharedAt));
            json last;
            EXPECT_TRUE(a2_->waitFor(showsTheFolder, 10, &last)) << last.dump(1);
            // Again after a restart.
            a2_->stop();
            ASSERT_TRUE(a2_->start()) << "A2 did not start again";
            ASSERT_TRUE(a2_->waitFor(
                [](const json& s) { return hasRow(s, "fromMyDevices", "Harbour"); }, 30, &last))
                << last.dump(1);
            ASSERT_TRUE(pollUntil([&] { return a2_->click("Harbour").value("ok", false); }, 10));
            EXPECT_TRUE(a2_->waitFor(showsTheFolder, 30, &last)) << last.dump(1);
        },
        shared);

    const bool accepted = steps.step(
        "B opens the link and shows the photos with pictures",
        [&] {
            ASSERT_TRUE(b_->start()) << "B did not start";
            ASSERT_NO_FATAL_FAILURE(openLink(*b_, link, "Harbour"));
            ASSERT_TRUE(pollUntil([&] { return b_->click("Harbour").value("ok", false); }, 10));
            json last;
            ASSERT_TRUE(b_->waitFor([](const json& s) { return showsWithPictures(s, kPhotos); },
                                    uploadBound, &last))
                << last.dump(1);
        },
        shared);

    steps.step(
        "a rating made on A2 reaches A's sidecar and B's grid",
        [&] {
            const auto rated = Clock::now();
            ASSERT_NO_FATAL_FAILURE(rateCell(*a2_, "pier.jpg", 4));
            json last;
            const fs::path sidecar = trip / "pier.xmp";
            EXPECT_TRUE(pollUntil([&] { return namesRating(readText(sidecar), 4); }, uploadBound))
                << "A's sidecar: " << readText(sidecar);
            steps.time("A2's rating to A's sidecar", secondsSince(rated));
            EXPECT_TRUE(b_->waitFor(showsRating("pier.jpg", 4), uploadBound, &last))
                << last.dump(1);
            steps.time("A2's rating to B's grid", secondsSince(rated));
        },
        kept && accepted);

    if (perRole)
        steps.step(
            "each computer holds a program's few sessions, and A's user has room for a third",
            [&] {
                using platform::cloud::server::PgStore;
                auto open = cloud_->sessions();
                ASSERT_TRUE(open) << open.error();
                for (const std::string device : {"A", "A2", "B"})
                    EXPECT_LE(open->byProgram["journey-" + device], PgStore::sessionsPerProgram)
                        << device;
                const auto settings = platform::cloud::CloudSettings::load(owner_->settings);
                ASSERT_TRUE(settings);
                EXPECT_LE(open->byRole[settings->pgUser] + PgStore::sessionsPerProgram, *perRole)
                    << "A's role holds " << open->byRole[settings->pgUser] << " of " << *perRole;
            },
            kept && accepted);

    steps.step(
        "A stops sharing and B's copy is gone",
        [&] {
            const auto stopped = Clock::now();
            ASSERT_NO_FATAL_FAILURE(stopSharingRow(*a_, "Harbour"));
            json last;
            EXPECT_TRUE(b_->waitFor(
                [](const json& s) {
                    return !hasRow(s, "sharedWithMe", "Harbour") && s["cells"].empty();
                },
                uploadBound + pollSeconds, &last))
                << last.dump(1);
            steps.time("A's stop to B's copy gone", secondsSince(stopped));
            // A2 keeps the folder, back in the library zone.
            EXPECT_TRUE(a2_->waitFor(showsTheFolder, 10, &last)) << last.dump(1);
        },
        accepted);
}

INSTANTIATE_TEST_SUITE_P(Stores, OwnShareJourney,
                         ::testing::Values(Store::sqlite, Store::postgresql),
                         [](const auto& info) { return storeName(info.param); });

}  // namespace
}  // namespace journeys
