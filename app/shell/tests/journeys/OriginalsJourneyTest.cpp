// The originals journey: A shares a folder with B; B asks for the original of
// one of its photos from the grid's menu; A sees the request in the
// inspector's Library Sync pane and approves it; B receives the very bytes of
// A's file. A refuses B's request for another photo, and B says so. On the
// embedded store and on PostgreSQL.
#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "app/shell/tests/journeys/SharingSteps.hpp"
#include "platform/SHA256.hpp"
#include "platform/Text.hpp"

namespace journeys {
namespace {

using Clock = std::chrono::steady_clock;

const std::map<std::string, std::string> kPendingSteps = {};

constexpr double uploadBound = 120;
// The exchange's polls on both sides, with room for the payload's upload.
constexpr double exchangeBound = 150;

const std::vector<std::string> kPhotos = {"harbour.jpg", "pier.jpg"};

std::string digestOf(const fs::path& path) {
    return platform::SHA256::hexDigest(readText(path));
}

// The received files named `name` below `folder`.
std::vector<fs::path> filesNamed(const fs::path& folder, const std::string& name) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec))
        if (entry.is_regular_file() && entry.path().filename() == name) found.push_back(entry.path());
    return found;
}

// Whether the inspector's Library Sync pane lists a request for `photo`, with
// its buttons, under "Requested Originals".
bool inspectorRequests(const json& state, const std::string& photo) {
    const json inspector = state.value("inspector", json::object());
    if (!inspector.is_object()) return false;
    const auto lines = inspector.value("sync", std::vector<std::string>{});
    // The section's header is drawn in capitals.
    auto at = std::ranges::find_if(lines, [](const std::string& line) {
        return platform::Text::lowercased(line) == "requested originals";
    });
    if (at == lines.end()) return false;
    at = std::find(at, lines.end(), photo);
    return at != lines.end() && std::find(at, lines.end(), "Deny") != lines.end();
}

bool logSays(const json& state, const std::string& text) {
    for (const auto& line : state.value("log", json::array()))
        if (line.is_string() && line.get<std::string>().find(text) != std::string::npos) return true;
    return false;
}

class OriginalsJourney : public TwoUserJourney {
protected:
    // B asks for the original of `photo` through the grid cell's menu.
    void requestOriginal(const std::string& photo) {
        ASSERT_NO_FATAL_FAILURE(selectCell(*b_, photo));
        ASSERT_TRUE(b_->menuCell(photo).value("ok", false));
        // A menu built before the shared folder's last batch landed can lack
        // the item or have it disabled: the cell's menu is opened again.
        ASSERT_TRUE(pollUntil(
            [&] {
                if (b_->click("Request Original from the Other Computer").value("ok", false))
                    return true;
                b_->menuCell(photo);
                return false;
            },
            10))
            << b_->state().dump(1);
        json last;
        ASSERT_TRUE(b_->waitFor([](const json& s) { return logSays(s, "📥 originale: chieste"); },
                                10, &last))
            << "B sent no request\n" << last.dump(1);
    }
    // A's inspector shows the request for `photo` in its Library Sync pane.
    bool inspectorShows(const std::string& photo, double seconds) {
        json last;
        const bool shown = pollUntil(
            [&] {
                last = a_->state();
                if (last["inspector"].is_null()) a_->click("Cloud");
                return inspectorRequests(last, photo);
            },
            seconds);
        if (!shown) ADD_FAILURE() << last.dump(1);
        return shown;
    }
};

TEST_P(OriginalsJourney, BAsksForAnOriginalAndAAnswers) {
    if (!makeCloud("originals")) return;
    Steps steps(storeName(GetParam()), kPendingSteps);
    const fs::path trip = root_ / "A" / "home" / "Pictures" / "Harbour";
    fs::create_directories(trip);
    ASSERT_NO_FATAL_FAILURE(writePhoto(trip / "harbour.jpg", QColor(30, 90, 200)));
    ASSERT_NO_FATAL_FAILURE(writePhoto(trip / "pier.jpg", QColor(200, 120, 40)));

    const bool shared = steps.step("A shares the folder with B and B shows it", [&] {
        ASSERT_TRUE(a_->start()) << "A did not start";
        ASSERT_NO_FATAL_FAILURE(openFolder(*a_, trip));
        ASSERT_TRUE(serverHolds(folderWithPhotos("Harbour", kPhotos.size()), uploadBound))
            << describe(records_);
        std::string link;
        ASSERT_NO_FATAL_FAILURE(shareShownFolder(*a_, "ben@example.org", &link));
        ASSERT_TRUE(b_->start()) << "B did not start";
        ASSERT_NO_FATAL_FAILURE(openLink(*b_, link, "Harbour"));
        json last;
        ASSERT_TRUE(pollUntil([&] { return b_->click("Harbour").value("ok", false); }, 10));
        ASSERT_TRUE(b_->waitFor([](const json& s) { return showsWithPictures(s, kPhotos); },
                                uploadBound, &last))
            << last.dump(1);
    });

    const auto asked = Clock::now();
    const bool requested = steps.step(
        "A sees B's request in the inspector",
        [&] {
            ASSERT_NO_FATAL_FAILURE(requestOriginal("pier.jpg"));
            ASSERT_TRUE(inspectorShows("pier.jpg", exchangeBound));
            steps.time("B's request to A's inspector", secondsSince(asked));
        },
        shared);

    steps.step(
        "B receives the approved original with the same SHA-256",
        [&] {
            const auto approved = Clock::now();
            ASSERT_TRUE(a_->click("Approve").value("ok", false));
            const std::string wanted = digestOf(trip / "pier.jpg");
            const fs::path copies = b_->dataFolder() / "Shared";
            const bool arrived = pollUntil(
                [&] {
                    for (const auto& file : filesNamed(copies, "pier.jpg"))
                        if (digestOf(file) == wanted) return true;
                    return false;
                },
                exchangeBound);
            EXPECT_TRUE(arrived) << "no copy of pier.jpg with A's bytes below " << copies;
            if (arrived) {
                steps.time("A's approval to the original on B", secondsSince(approved));
                steps.time("B's request to the original on B", secondsSince(asked));
            }
        },
        requested);

    steps.step(
        "a refused request says so on B",
        [&] {
            ASSERT_NO_FATAL_FAILURE(requestOriginal("harbour.jpg"));
            ASSERT_TRUE(inspectorShows("harbour.jpg", exchangeBound));
            const auto refused = Clock::now();
            ASSERT_TRUE(a_->click("Deny").value("ok", false));
            json last;
            EXPECT_TRUE(b_->waitFor(
                [](const json& s) {
                    return logSays(s, "harbour.jpg — il proprietario ha rifiutato");
                },
                exchangeBound, &last))
                << last.dump(1);
            steps.time("A's refusal to B", secondsSince(refused));
            // B keeps its preview, not A's file.
            const std::string original = digestOf(trip / "harbour.jpg");
            for (const auto& file : filesNamed(b_->dataFolder() / "Shared", "harbour.jpg"))
                EXPECT_NE(digestOf(file), original) << file;
        },
        shared);
}

INSTANTIATE_TEST_SUITE_P(Stores, OriginalsJourney,
                         ::testing::Values(Store::sqlite, Store::postgresql),
                         [](const auto& info) { return storeName(info.param); });

}  // namespace
}  // namespace journeys
