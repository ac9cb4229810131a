// The remote library journey: device A makes a folder of photos a favourite;
// the developer's `remotelib` tool, run as a program with the same account's
// cloud.json in a home of its own, reads A's library from the server, lists
// its folder and photos, fetches a preview, and asks for an original, which A
// answers with the very bytes of its file; an original A cannot send ends
// with its reason. On the embedded store and on PostgreSQL.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <regex>
#include <sstream>

#include "app/shell/tests/journeys/SharingSteps.hpp"
#include "platform/ImageSource.hpp"
#include "platform/SHA256.hpp"
#include "platform/UUID.hpp"

namespace journeys {
namespace {

using Clock = std::chrono::steady_clock;

const std::map<std::string, std::string> kPendingSteps = {};

constexpr double uploadBound = 120;
// A's poll of open requests, with room for the payload's upload.
constexpr double exchangeBound = 150;
// How long the tool waits for an original A cannot send.
constexpr int refusedWait = 12;

const std::vector<std::string> kPhotos = {"dock.jpg", "gone.jpg", "reeds.jpg"};

// The lines of a tool's output that are not progress counts.
std::vector<std::string> lines(const std::string& output) {
    std::vector<std::string> found;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        if (const auto cr = line.rfind('\r'); cr != std::string::npos) line = line.substr(cr + 1);
        if (!line.empty()) found.push_back(line);
    }
    return found;
}

const std::string* lineWith(const std::vector<std::string>& all, const std::string& part) {
    for (const auto& line : all)
        if (line.find(part) != std::string::npos) return &line;
    return nullptr;
}

class RemoteLibraryJourney : public TwoUserJourney {
protected:
    // The tool as the owner's other computer runs it, with its own home.
    ProgramRun remotelib(const std::vector<std::string>& arguments, double seconds = 60) {
        if (!tool_) {
            tool_ = std::make_unique<Device>("T", root_ / "T");
            tool_->signIn(*owner_);
        }
        return tool_->run(QM_REMOTELIB_PATH, arguments, seconds);
    }
    std::vector<std::string> withDevice(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), {"--device", toolDevice_, "--name", "Ada's laptop"});
        return arguments;
    }

    std::unique_ptr<Device> tool_;
    const std::string toolDevice_ = platform::UUID::random().string();
};

TEST_P(RemoteLibraryJourney, TheToolReadsAndFetchesFromALibrary) {
    if (!makeCloud("remotelib")) return;
    Steps steps(storeName(GetParam()), kPendingSteps);
    const fs::path lake = root_ / "A" / "home" / "Pictures" / "Lakeside";
    fs::create_directories(lake);
    ASSERT_NO_FATAL_FAILURE(writePhoto(lake / "dock.jpg", QColor(30, 90, 200)));
    ASSERT_NO_FATAL_FAILURE(writePhoto(lake / "gone.jpg", QColor(90, 160, 60)));
    ASSERT_NO_FATAL_FAILURE(writePhoto(lake / "reeds.jpg", QColor(200, 120, 40)));

    const auto started = Clock::now();
    const bool published = steps.step("A's favourite folder is on the server with thumbnails", [&] {
        ASSERT_TRUE(a_->start()) << "A did not start";
        ASSERT_NO_FATAL_FAILURE(openFolder(*a_, lake));
        ASSERT_TRUE(serverHolds(folderWithPhotos("Lakeside", kPhotos.size(), false), uploadBound))
            << describe(records_);
        steps.time("A's photos with thumbnails on the server", secondsSince(started));
    });

    std::string folderID;
    const bool refreshed = steps.step(
        "remotelib refresh and list show A's folder",
        [&] {
            const auto asked = Clock::now();
            const ProgramRun refresh = remotelib({"refresh"});
            steps.time("remotelib refresh", secondsSince(asked));
            ASSERT_EQ(refresh.status, 0) << refresh.output;
            EXPECT_TRUE(lineWith(lines(refresh.output), "1 folders, 3 photos")) << refresh.output;
            const ProgramRun list = remotelib({"list"});
            ASSERT_EQ(list.status, 0) << list.output;
            // "  Lakeside  UUID  3 photos" below the library's line.
            const std::regex row(R"(^\s+Lakeside  ([0-9A-F-]{36})  3 photos$)");
            std::smatch match;
            for (const auto& line : lines(list.output))
                if (std::regex_match(line, match, row)) folderID = match[1];
            ASSERT_FALSE(folderID.empty()) << list.output;
            EXPECT_TRUE(lineWith(lines(list.output), " — ")) << list.output;
        },
        published);

    std::map<std::string, std::string> photoIDs;  // by file name
    const bool listed = steps.step(
        "remotelib lists the folder's photos with their sizes",
        [&] {
            const ProgramRun list = remotelib({"list", folderID});
            ASSERT_EQ(list.status, 0) << list.output;
            const std::regex row(R"(^([0-9A-F-]{36})  (\S+)  (\d+) bytes$)");
            std::smatch match;
            for (const auto& line : lines(list.output)) {
                if (!std::regex_match(line, match, row)) continue;
                photoIDs[match[2]] = match[1];
                EXPECT_EQ(std::stoull(match[3]), fs::file_size(lake / std::string(match[2])))
                    << line;
            }
            EXPECT_EQ(photoIDs.size(), kPhotos.size()) << list.output;
            for (const auto& name : kPhotos) EXPECT_TRUE(photoIDs.contains(name)) << list.output;
        },
        refreshed);

    steps.step(
        "remotelib fetches a photo's preview",
        [&] {
            const auto asked = Clock::now();
            const ProgramRun preview = remotelib({"preview", photoIDs["dock.jpg"], "512"});
            steps.time("remotelib preview", secondsSince(asked));
            ASSERT_EQ(preview.status, 0) << preview.output;
            const auto answer = lines(preview.output);
            ASSERT_FALSE(answer.empty());
            // "PATH  TIER"
            const auto gap = answer.back().rfind("  ");
            ASSERT_NE(gap, std::string::npos) << preview.output;
            const fs::path file = answer.back().substr(0, gap);
            const int tier = std::stoi(answer.back().substr(gap + 2));
            // A's own thumbnail of 640 × 480 pixels, at most the tier's long edge.
            const auto image = platform::ImageSource::decode(file);
            ASSERT_TRUE(image) << "no picture in " << file;
            EXPECT_EQ(tier, 512);
            EXPECT_EQ(image->width, 512) << file;
            EXPECT_EQ(image->height, 384) << file;
            // A second fetch comes from the cache.
            const ProgramRun again = remotelib({"preview", photoIDs["dock.jpg"], "512"});
            EXPECT_EQ(again.output, preview.output);
        },
        listed);

    steps.step(
        "remotelib receives an original with the same SHA-256",
        [&] {
            const auto asked = Clock::now();
            const ProgramRun original =
                remotelib(withDevice({"original", photoIDs["reeds.jpg"], "--wait",
                                      std::to_string(int(exchangeBound))}),
                          exchangeBound + 30);
            ASSERT_EQ(original.status, 0) << original.output;
            steps.time("remotelib original from A", secondsSince(asked));
            const auto answer = lines(original.output);
            ASSERT_FALSE(answer.empty());
            const fs::path file = answer.back();
            EXPECT_EQ(file.filename(), "reeds.jpg");
            EXPECT_EQ(platform::SHA256::hexDigest(readText(file)),
                      platform::SHA256::hexDigest(readText(lake / "reeds.jpg")));
            // The request is gone once the file is here.
            const ProgramRun status =
                remotelib(withDevice({"original", photoIDs["reeds.jpg"], "--status"}));
            EXPECT_EQ(lines(status.output), std::vector<std::string>{"ready"}) << status.output;
        },
        listed);

    steps.step(
        "an original A no longer holds ends with its reason",
        [&] {
            fs::remove(lake / "gone.jpg");
            const auto asked = Clock::now();
            const ProgramRun original =
                remotelib(withDevice({"original", photoIDs["gone.jpg"], "--wait",
                                      std::to_string(refusedWait)}),
                          refusedWait + 30);
            steps.time("remotelib's wait for an original A cannot send", secondsSince(asked));
            EXPECT_EQ(original.status, 1) << original.output;
            EXPECT_TRUE(lineWith(lines(original.output),
                                 "remotelib: The original of " + photoIDs["gone.jpg"]))
                << original.output;
            // An unknown photo says so.
            const std::string unknown = platform::UUID::random().string();
            const ProgramRun stranger = remotelib(withDevice({"original", unknown}));
            EXPECT_EQ(stranger.status, 1) << stranger.output;
            EXPECT_TRUE(lineWith(lines(stranger.output), "is not in the Quillmarsh library"))
                << stranger.output;
        },
        listed);
}

INSTANTIATE_TEST_SUITE_P(Stores, RemoteLibraryJourney,
                         ::testing::Values(Store::sqlite, Store::postgresql),
                         [](const auto& info) { return storeName(info.param); });

}  // namespace
}  // namespace journeys
