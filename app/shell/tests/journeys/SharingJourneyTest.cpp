// The sharing journey: A shares a synced folder with B through the share
// dialog ("Can make changes") and copies its link; B opens the link by a
// second start and by dropping it on the window, and shows the photos with
// pictures under "Shared with me"; B's rating reaches A's sidecar; a share
// whose records cannot move (the owner's quota runs out) is reported and not
// shown as shared; A stops sharing and B's copy goes. On the embedded store
// and on PostgreSQL.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>

#include "app/shell/tests/journeys/SharingSteps.hpp"
#include "library-kit/BTSchema.hpp"

namespace journeys {
namespace {

using platform::cloud::Record;
using Clock = std::chrono::steady_clock;

const std::map<std::string, std::string> kPendingSteps = {};

constexpr double uploadBound = 120;
constexpr double pollSeconds = 20;

const std::vector<std::string> kPhotos = {"harbour.jpg", "pier.jpg"};

// A sidecar of about `bytes` that travels inside its photo's record.
std::string longSidecar(std::size_t bytes) {
    const std::string head =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmp:Rating=\"1\">\n"
        "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">";
    const std::string tail =
        "</rdf:li></rdf:Alt></dc:description>\n</rdf:Description></rdf:RDF></x:xmpmeta>\n"
        "<?xpacket end=\"w\"?>\n";
    std::string text = head;
    while (text.size() + tail.size() < bytes) text += "Static on a screen at night. ";
    return text + tail;
}

// How often the log holds `line`.
std::size_t occurrences(const std::string& log, const std::string& line) {
    std::size_t count = 0;
    for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
    return count;
}

class SharingJourney : public TwoUserJourney {};

TEST_P(SharingJourney, AFolderSharedWithBTravelsBothWays) {
    // Room for A's records and a copy of the small folder's, not for a copy
    // of the large folder's, whose sidecars travel inside its records.
    constexpr std::size_t sidecarBytes = 450'000;
    if (!makeCloud("sharing", 3 * sidecarBytes)) return;
    Steps steps(storeName(GetParam()), kPendingSteps);
    const fs::path trip = root_ / "A" / "home" / "Pictures" / "Harbour";
    const fs::path large = root_ / "A" / "home" / "Pictures" / "Notes";
    fs::create_directories(trip);
    fs::create_directories(large);
    ASSERT_NO_FATAL_FAILURE(writePhoto(trip / "harbour.jpg", QColor(30, 90, 200)));
    ASSERT_NO_FATAL_FAILURE(writePhoto(trip / "pier.jpg", QColor(200, 120, 40)));
    auto& records = records_;
    auto serverHolds = [this](const RecordsHold& holds) {
        return TwoUserJourney::serverHolds(holds, uploadBound);
    };

    const auto opened = Clock::now();
    const bool synced = steps.step("A's folder reaches the server", [&] {
        ASSERT_TRUE(a_->start()) << "A did not start";
        ASSERT_NO_FATAL_FAILURE(openFolder(*a_, trip));
        EXPECT_TRUE(serverHolds(folderWithPhotos("Harbour", kPhotos.size()))) << describe(records);
        steps.time("A's folder from its favourite to the server", secondsSince(opened));
    });

    std::string link;
    const auto sharing = Clock::now();
    const bool shared = steps.step(
        "A shares the folder with B through the share dialog",
        [&] {
            ASSERT_NO_FATAL_FAILURE(shareShownFolder(*a_, "ben@example.org", &link));
            json last;
            EXPECT_TRUE(serverHolds(folderOnlyWhere("Harbour", true))) << describe(records);
            steps.time("A's share from the command to its records in the share zone",
                       secondsSince(sharing));
            EXPECT_TRUE(a_->waitFor([](const json& s) { return hasRow(s, "sharedByMe", "Harbour"); },
                                    20, &last))
                << last.dump(1);
        },
        synced);

    const fs::path sharedCopies = b_->dataFolder() / "Shared";
    const bool accepted = steps.step(
        "B opens the link by a second start and shows the folder under Shared with me",
        [&] {
            ASSERT_TRUE(b_->start()) << "B did not start";
            const auto handedAt = Clock::now();
            ASSERT_NO_FATAL_FAILURE(openLink(*b_, link, "Harbour"));
            steps.time("the link's second start to the folder under B's Shared with me",
                       secondsSince(handedAt));
        },
        shared);

    const bool showsPhotos = steps.step(
        "B shows the shared photos with pictures",
        [&] {
            const auto clicked = Clock::now();
            ASSERT_TRUE(pollUntil([&] { return b_->click("Harbour").value("ok", false); }, 10));
            json last;
            ASSERT_TRUE(b_->waitFor([](const json& s) { return showsWithPictures(s, kPhotos); },
                                    uploadBound, &last))
                << last.dump(1);
            steps.time("B's shared photos with pictures", secondsSince(clicked));
        },
        accepted);

    steps.step(
        "B opens the link dropped on its window",
        [&] {
            const std::string line = "🔗 SHARE: ricevuto un link di condivisione";
            const std::size_t before = occurrences(b_->log(), line);
            ASSERT_TRUE(b_->drop(link).value("ok", false));
            EXPECT_TRUE(pollUntil([&] { return occurrences(b_->log(), line) > before; }, 30))
                << "the dropped link was not opened";
            const json state = b_->state();
            EXPECT_EQ(sectionRows(state, "sharedWithMe"), std::vector<std::string>{"Harbour"})
                << state.dump(1);
        },
        accepted);

    const fs::path sidecar = trip / "pier.xmp";
    steps.step(
        "B's rating reaches A's sidecar",
        [&] {
            // The folder reads "Read-only" until B has read its permission.
            json last;
            ASSERT_TRUE(b_->waitFor(
                [](const json& s) {
                    return hasRow(s, "sharedWithMe", "Harbour") &&
                           rowBadge(s, "sharedWithMe", "Harbour").empty();
                },
                pollSeconds, &last))
                << last.dump(1);
            const auto rated = Clock::now();
            ASSERT_NO_FATAL_FAILURE(rateCell(*b_, "pier.jpg", 4));
            const bool arrived =
                pollUntil([&] { return namesRating(readText(sidecar), 4); }, uploadBound);
            EXPECT_TRUE(arrived) << "A's sidecar: " << readText(sidecar);
            if (arrived) steps.time("B's rating to A's sidecar", secondsSince(rated));
        },
        showsPhotos);

    // The large folder's copies do not fit in A's quota beside its records.
    steps.step(
        "a share whose records cannot move is reported and not shown as shared",
        [&] {
            for (const char* name : {"static", "snow"}) {
                ASSERT_NO_FATAL_FAILURE(writePhoto(large / (std::string(name) + ".jpg"), Qt::gray));
                std::ofstream(large / (std::string(name) + ".xmp"), std::ios::binary)
                    << longSidecar(sidecarBytes);
            }
            ASSERT_NO_FATAL_FAILURE(openFolder(*a_, large));
            ASSERT_TRUE(serverHolds(folderWithPhotos("Notes", 2))) << describe(records);
            ASSERT_TRUE(a_->menu({"Share", "Share Current Folder via Cloud…"}).value("ok", false));
            json last;
            EXPECT_TRUE(a_->waitFor([](const json& s) { return windowSays(s, "couldn't be shared"); },
                                    uploadBound, &last))
                << last.dump(1);
            a_->click("OK");
            EXPECT_FALSE(hasRow(a_->state(), "sharedByMe", "Notes")) << a_->state().dump(1);
            // Each record is still somewhere: a copy that was saved moved
            // (the folder's own may be among them); the photos whose copies
            // the quota refused stay in the library zone.
            records = cloud_->records(*owner_).value_or(records);
            EXPECT_TRUE(folderZone(records, "Notes")) << describe(records);
            EXPECT_EQ(photosIn(records, std::string(librarykit::BTSchema::libraryZoneName)) +
                          photosIn(records, folderZone(records, "Notes", true).value_or("")),
                      2u)
                << describe(records);
        },
        synced);

    steps.step(
        "A stops sharing and B's copy goes",
        [&] {
            const auto stopped = Clock::now();
            ASSERT_NO_FATAL_FAILURE(stopSharingRow(*a_, "Harbour"));
            json last;
            EXPECT_TRUE(serverHolds(folderOnlyWhere("Harbour", false))) << describe(records);
            EXPECT_TRUE(b_->waitFor(
                [](const json& s) { return !hasRow(s, "sharedWithMe", "Harbour"); },
                uploadBound + pollSeconds, &last))
                << last.dump(1);
            EXPECT_TRUE(pollUntil(
                [&] {
                    std::error_code ec;
                    for (const auto& entry : fs::recursive_directory_iterator(sharedCopies, ec))
                        if (entry.path().filename() == "pier.jpg") return false;
                    return true;
                },
                pollSeconds));
            steps.time("A's stop to B's copy gone", secondsSince(stopped));
        },
        accepted);
}

INSTANTIATE_TEST_SUITE_P(Stores, SharingJourney, ::testing::Values(Store::sqlite, Store::postgresql),
                         [](const auto& info) { return storeName(info.param); });

}  // namespace
}  // namespace journeys
