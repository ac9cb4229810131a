/*
 * Checks the edit history that is kept for each image as one JSON file per version, with an
 * optional PNG thumbnail of the same name beside it. A history lives in a folder derived from the
 * image path until the image has an asset ID, and from then on in a folder named after that ID.
 * The tests record versions through the public calls and then look at the folders directly,
 * covering naming, pruning, listing, moving, syncing and reverting. Thumbnail refresh and revert
 * are only scheduled, so those tests run the main loop before checking. The fixture's provider
 * decides which image has an asset ID and counts how often it is asked.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/xmp/tests/SidecarFixtures.hpp"
#include "camera-raw/RawDevelopClipboard.hpp"
#include "camera-raw/RawEditHistory.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace cameraraw {
namespace {

namespace fs = std::filesystem;
using platform::Date;
using platform::URL;
using platform::UUID;

// Opened in binary mode because it also reads thumbnail bytes, which must not go through newline
// translation. A file that cannot be opened gives an empty string.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Directory iteration has no defined order, so the names are sorted before they are compared. A
// missing folder counts as empty instead of throwing.
std::vector<std::string> fileNames(const fs::path& folder) {
    std::vector<std::string> names;
    if (!fs::exists(folder)) return names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

class RawEditHistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        RawEditHistory::resetForTesting();
        // Emptied here and again in TearDown, so versions left by one test cannot count towards
        // another's limit or listing.
        fs::remove_all(editHistoryRoot());
        folder = platform::testing::makeScratchFolder("history");
        // Answers only for the file name held in assetImage. That starts as "never", which no test
        // image is called, so histories begin path-keyed; a test assigns a real name to let an
        // image gain its asset ID midway.
        RawEditHistory::setAssetIDProvider([this](const URL& url) -> std::optional<UUID> {
            ++providerCalls;
            if (url.lastPathComponent() == assetImage) return asset;
            return std::nullopt;
        });
    }
    void TearDown() override {
        RawEditHistory::resetForTesting();
        fs::remove_all(editHistoryRoot());
    }

    URL image(const std::string& name) const { return URL::fileURL((folder / name).string()); }
    // Changes only slot 0, the exposure, so a version can be recognised by a single number while
    // the rest stays at its defaults.
    DevelopPayload payload(double exposure) const {
        DevelopPayload p;
        p.values[0] = exposure;
        return p;
    }
    void record(const std::string& name, double unixSeconds, double exposure,
                std::optional<std::string> origin = std::nullopt,
                std::optional<platform::Data> png = std::nullopt) {
        RawEditHistory::recordHistoryVersion(image(name), Date::fromUnixTime(unixSeconds),
                                             payload(exposure), std::move(origin), std::move(png));
    }

    platform::testing::TestTimeScope time;
    fs::path folder;
    std::string assetImage = "never";
    UUID asset = *UUID::parse("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
    int providerCalls = 0;
};

TEST_F(RawEditHistoryTest, PathHashAndFolderNames) {
    // Literal results pin the hash itself, so a changed algorithm fails here even if folders would
    // still agree with one another.
    EXPECT_EQ(historyPathHash(""), 0x14650fb0739d0383ULL);
    EXPECT_EQ(historyPathHash("abc"), 0xe16801510db89efdULL);
    // The path is normalised first: "/a/./b/../c.nef" becomes "/a/c.nef", so both spellings of one
    // image lead to one history.
    EXPECT_EQ(historyFolderForPath(URL::fileURL("/a/./b/../c.nef")),
              historyFolderForPath(URL::fileURL("/a/c.nef")));
    // The ID was parsed from lower-case text, but its folder name is in upper case.
    EXPECT_EQ(historyFolderForAsset(asset).filename(), "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
}

TEST_F(RawEditHistoryTest, VersionsAreNamedBySaveTimeAndPrunedToTwenty) {
    EXPECT_TRUE(RawEditHistory::versions(image("a.nef")).empty());
    EXPECT_FALSE(fs::exists(editHistoryRoot()));  // listing creates nothing

    const fs::path history = historyFolderForPath(image("a.nef"));
    record("a.nef", 1000.0005, 0.1);
    record("a.nef", 1000.0009, 0.2, "iPad", platform::Data{1});
    // Names are the save time in milliseconds as 16 hex digits, so sorting by name sorts by time.
    // The two saves lie less than a millisecond apart and still get names of their own: 1000000 is
    // f4240 and 1000001 is f4241.
    EXPECT_EQ(fileNames(history),
              (std::vector<std::string>{"00000000000f4240.json", "00000000000f4241.json",
                                        "00000000000f4241.png"}));
    const nlohmann::json second =
        nlohmann::json::parse(readText(history / "00000000000f4241.json"));
    // The stored date has whole seconds only: 1000 s is 16 min 40 s, and the fraction is gone.
    EXPECT_EQ(second["savedAt"], "1970-01-01T00:16:40Z");
    EXPECT_EQ(second["origin"], "iPad");
    // A version without an origin leaves the key out instead of storing null.
    EXPECT_FALSE(
        nlohmann::json::parse(readText(history / "00000000000f4240.json")).contains("origin"));
    // Compared as text, because a parsed object no longer tells in which order the keys were
    // written.
    EXPECT_LT(readText(history / "00000000000f4241.json").find("\"origin\""),
              readText(history / "00000000000f4241.json").find("\"savedAt\""));

    // A time before 1970 would be negative, so the name stops at zero.
    EXPECT_EQ(nextHistoryVersionURL(history, Date::fromUnixTime(-5)).filename(),
              "0000000000000000.json");
    // Together with the two recorded versions this occupies 64 names in a row, from 1000000 to
    // 1000063. The search for a free name then gives up counting and falls back to a UUID.
    for (int i = 2; i < 64; ++i)
        std::ofstream(history / fmt::format("{:016x}.json", 1000000 + i)) << "{}";
    const fs::path beyond = nextHistoryVersionURL(history, Date::fromUnixTime(1000));
    EXPECT_TRUE(UUID::parse(beyond.stem().string())) << beyond;
}

TEST_F(RawEditHistoryTest, TheTwentyFirstVersionRemovesTheOldestWithItsThumbnail) {
    for (int i = 0; i < 20; ++i)
        record("b.nef", 2000 + i, 0.01 * i, std::nullopt, platform::Data{7});
    const fs::path history = historyFolderForPath(image("b.nef"));
    EXPECT_EQ(fileNames(history).size(), 40u);
    record("b.nef", 3000, 1.0);
    const auto names = fileNames(history);
    EXPECT_EQ(names.size(), 39u);  // 20 versions, the new one without a thumbnail
    // The oldest save, 2000 s or 2000000 ms, is 1e8480 in hex. Both of its files have to go, which
    // gives 40 + 1 - 2 = 39.
    EXPECT_EQ(std::ranges::count(names, std::string("00000000001e8480.json")), 0);
    EXPECT_EQ(std::ranges::count(names, std::string("00000000001e8480.png")), 0);

    const auto versions = RawEditHistory::versions(image("b.nef"));
    ASSERT_EQ(versions.size(), 20u);
    // Versions are listed newest first, so the front is the save at 3000 s, which had no
    // thumbnail.
    EXPECT_EQ(versions.front().payload.values[0], 1.0);
    EXPECT_FALSE(versions.front().thumbnailURL);
    EXPECT_TRUE(versions.back().thumbnailURL);
}

TEST_F(RawEditHistoryTest, ListingSkipsWhatIsNotAVersion) {
    record("c.nef", 5000, 0.5);
    const fs::path history = historyFolderForPath(image("c.nef"));
    std::ofstream(history / "notes.txt") << "x";
    std::ofstream(history / ".hidden.json") << "{}";
    // This is well-formed JSON, and an empty values array is acceptable; what rules it out is the
    // fraction of a second in savedAt.
    std::ofstream(history / "broken.json") << "{\"savedAt\": \"2025-03-14T09:26:53.5Z\", "
                                              "\"payload\": {\"values\": []}}";
    std::ofstream(history / "NOVALUES.json") << "{\"savedAt\": \"2025-03-14T09:26:53Z\"}";
    // Accepted in spite of the upper-case extension, the unknown key x and a values array with a
    // single entry.
    std::ofstream(history / "UPPER.JSON")
        << R"({"savedAt": "2025-03-14T09:26:53Z", "payload": {"values": [1e300]}, "x": 1})";
    const auto versions = RawEditHistory::versions(image("c.nef"));
    ASSERT_EQ(versions.size(), 2u);
    // First because of its date in 2025, against 5000 s after the start of 1970; its name holds no
    // time, so the order comes from savedAt.
    EXPECT_EQ(versions[0].url.lastPathComponent(), "UPPER.JSON");
    EXPECT_EQ(versions[0].payload.values[0], 1e300);  // as stored, past the slider's range
    // Files that cannot be read as versions are skipped, not deleted.
    EXPECT_TRUE(fs::exists(history / "broken.json"));
}

// A version reads only when the file it is written to reads back the same:
// a time zone must not carry the date out of the years 0000-9999.
TEST_F(RawEditHistoryTest, AVersionReadsOnlyWithADateItsFileCanHoldAgain) {
    using Stored = RawEditHistory::StoredVersion;
    using nlohmann::json;
    struct Case {
        const char* savedAt;
        bool reads;
    };
    // The offset decides. 12:00:00-11:59 is 23:59:00 UTC on the same day and still fits,
    // 23:59:59-23:59 lands on the first day of the year 10000, and 00:00:00+00:01 falls one minute
    // before the year 0000.
    for (const Case c : {Case{"0000-01-01T00:00:00Z", true}, Case{"9999-12-31T23:59:59Z", true},
                         Case{"9999-12-31T12:00:00-11:59", true},
                         Case{"9999-12-31T23:59:59-23:59", false},
                         Case{"0000-01-01T00:00:00+00:01", false}}) {
        const auto read = Stored::fromJSON(
            json{{"savedAt", c.savedAt}, {"payload", json{{"values", json::array()}}}});
        ASSERT_EQ(read.has_value(), c.reads) << c.savedAt;
        if (!read) {
            // A rejected date has to name the field at fault in its error.
            EXPECT_NE(read.error().find("savedAt"), std::string::npos) << read.error();
            continue;
        }
        const auto again = Stored::fromJSON(json::parse(read->toJSON().dump(2)));
        ASSERT_TRUE(again) << c.savedAt << ": " << again.error();
        EXPECT_EQ(again->savedAt, read->savedAt) << c.savedAt;
    }
}

TEST_F(RawEditHistoryTest, AHistoryMovesToItsAssetKeyOnceTheImageHasOne) {
    record("d.nef", 6000, 0.1);
    record("d.nef", 6001, 0.2);
    const fs::path byPath = historyFolderForPath(image("d.nef"));
    const fs::path byAsset = historyFolderForAsset(asset);
    fs::create_directories(byAsset);
    // Has the same name as the first path-keyed version, since 6000 s is 6000000 ms or 5b8d80 in
    // hex, but a different payload. Moving the history therefore meets a name that is already
    // taken.
    std::ofstream(byAsset / "00000000005b8d80.json")
        << R"({"savedAt": "1970-01-01T01:40:00Z", "payload": {"values": [3]}})";

    assetImage = "d.nef";
    // No explicit move is requested: listing the versions after the image has gained its ID is
    // what moves the folder. Three files become two versions, as the clashing one is not kept
    // twice.
    const auto versions = RawEditHistory::versions(image("d.nef"));
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_EQ(versions[1].payload.values[0], 3);  // the asset-keyed copy wins
    EXPECT_FALSE(fs::exists(byPath));
    EXPECT_EQ(RawEditHistory::storedHistoryVersions(asset).size(), 2u);

    const int calls = providerCalls;
    RawEditHistory::versions(image("d.nef"));
    EXPECT_EQ(providerCalls, calls);  // memoised once found
    RawEditHistory::versions(image("none.nef"));
    RawEditHistory::versions(image("none.nef"));
    EXPECT_EQ(providerCalls, calls + 2);  // asked again while there is none

    std::vector<UUID> changed;
    RawEditHistory::setOnHistoryChanged([&](const UUID& id) { changed.push_back(id); });
    record("d.nef", 7000, 0.3);
    record("none.nef", 7000, 0.3);
    // The hook passes an asset ID, so a save for an image without one does not call it.
    EXPECT_EQ(changed, std::vector<UUID>{asset});
}

TEST_F(RawEditHistoryTest, CarryOverMovesOnlyPathKeyedHistories) {
    record("old.nef", 8000, 0.1);
    RawEditHistory::carryOver(image("old.nef"), image("new.nef"));
    EXPECT_FALSE(fs::exists(historyFolderForPath(image("old.nef"))));
    EXPECT_EQ(RawEditHistory::versions(image("new.nef")).size(), 1u);

    assetImage = "keyed.nef";
    record("keyed.nef", 8000, 0.1);
    // This history is stored under the asset ID, which a rename does not change, so it stays where
    // it is. The provider does not know renamed.nef, so listing that name looks at its path
    // folder, which must have received nothing.
    RawEditHistory::carryOver(image("keyed.nef"), image("renamed.nef"));
    EXPECT_EQ(RawEditHistory::storedHistoryVersions(asset).size(), 1u);
    EXPECT_TRUE(RawEditHistory::versions(image("renamed.nef")).empty());
}

TEST_F(RawEditHistoryTest, ThumbnailRefreshRendersMissingOnesOncePerImage) {
    std::ofstream(folder / "e.nef") << "raw";
    record("e.nef", 9000, 0.1);
    record("e.nef", 9001, 0.2, std::nullopt, platform::Data{5});
    int renders = 0;
    // The renderer itself checks that it is asked only for the version without a thumbnail, the
    // one with exposure 0.1, and not for the one that already has a PNG.
    RawEditHistory::setThumbnailRenderer(
        [&](const URL&, const DevelopPayload& p, int longEdge) -> std::optional<platform::Data> {
            ++renders;
            EXPECT_EQ(longEdge, 320);
            EXPECT_EQ(p.values[0], 0.1);
            return platform::Data{9, 9};
        });
    RawEditHistory::scheduleThumbnailRefresh(image("e.nef"));
    // Asked twice before the loop runs, yet only one render may follow.
    RawEditHistory::scheduleThumbnailRefresh(image("e.nef"));
    time.runUntilIdle();
    EXPECT_EQ(renders, 1);
    const auto versions = RawEditHistory::versions(image("e.nef"));
    // Index 1 is the older of the two, saved at 9000 s without a thumbnail.
    ASSERT_TRUE(versions[1].thumbnailURL);
    EXPECT_EQ(readText(versions[1].thumbnailURL->path()), std::string("\x09\x09"));
    RawEditHistory::scheduleThumbnailRefresh(image("e.nef"));
    time.runUntilIdle();
    EXPECT_EQ(renders, 1);  // queued again, nothing left to render
}

TEST_F(RawEditHistoryTest, SyncExportsCanonicalTextsAndMergesOnlyNewVersions) {
    EXPECT_TRUE(RawEditHistory::versionsForSync(asset).empty());
    assetImage = "s.nef";
    DevelopPayload withLUT = payload(1);
    withLUT.lutPath = "/luts/a.cube";
    RawEditHistory::recordHistoryVersion(image("s.nef"), Date::fromUnixTime(100), withLUT,
                                         std::nullopt, std::nullopt);
    record("s.nef", 200, 0.5, "Laptop");
    const auto exported = RawEditHistory::versionsForSync(asset);
    ASSERT_EQ(exported.size(), 2u);
    // The key starts with the save time in milliseconds and the origin: 200 s gives "200000", then
    // a bar and the first five letters of "Laptop", twelve characters in all.
    EXPECT_EQ(exported[0].identityKey().substr(0, 12), "200000|Lapto");
    // The canonical text escapes slashes, writes fields that are still at their default such as
    // lutDomain, and has no spaces. Tools that produce this text elsewhere must match it exactly
    // to compare equal.
    EXPECT_NE(exported[1].payload.find(R"("lutPath":"\/luts\/a.cube")"), std::string::npos);
    EXPECT_NE(exported[1].payload.find(R"("lutDomain":0,)"), std::string::npos);
    EXPECT_EQ(exported[1].payload.find(' '), std::string::npos);

    int hooks = 0;
    RawEditHistory::setOnHistoryChanged([&](const UUID&) { ++hooks; });
    // Getting its own versions back adds nothing, so the merge reports no change and the hook
    // stays silent.
    EXPECT_FALSE(RawEditHistory::mergeReceived(exported, asset));
    EXPECT_EQ(hooks, 0);

    auto other = exported[0];
    other.origin = "Phone";
    // Same origin and same millisecond as the version before it, since 200.0004 s is still 200000
    // ms, but another payload. It has to count as a version of its own.
    auto twin = other;
    twin.savedAt = Date::fromUnixTime(200.0004);
    twin.payload = DevelopPayload::canonicalJSON(payload(2)).value();
    auto broken = other;
    broken.payload = R"({"profileName": "no values"})";
    // A date its file could not hold again (year 10000) is not taken in.
    auto farOff = other;
    farOff.origin = "Clock";
    farOff.savedAt = Date::fromUnixTime(253402300800.0 + 3600.0);
    EXPECT_TRUE(RawEditHistory::mergeReceived({other, twin, broken, farOff}, asset));
    // Called once for the whole merge, although two versions were added.
    EXPECT_EQ(hooks, 1);
    const auto names = fileNames(historyFolderForAsset(asset));
    // The two recorded versions plus "other" and "twin"; the two unusable ones leave no file
    // behind.
    EXPECT_EQ(names.size(), 4u);
    EXPECT_EQ(std::ranges::count(names, std::string("0000000000030d41.json")), 1);  // 200000 + 1

    const UUID empty = UUID::random();
    // When nothing received can be used, the result is false and not even an empty folder is
    // created.
    EXPECT_FALSE(RawEditHistory::mergeReceived({broken}, empty));
    EXPECT_FALSE(fs::exists(historyFolderForAsset(empty)));
    std::vector<librarykit::BTHistoryVersion> many;
    for (int i = 0; i < 25; ++i)
        many.push_back({Date::fromUnixTime(1000 + i), std::nullopt,
                        DevelopPayload::canonicalJSON(payload(0.01 * i)).value()});
    EXPECT_TRUE(RawEditHistory::mergeReceived(many, empty));
    const auto kept = RawEditHistory::storedHistoryVersions(empty);
    ASSERT_EQ(kept.size(), 20u);
    // Merging prunes as well: of the saves from 1000 to 1024 s the newest 20 stay, so the oldest
    // one left is 1000 + 25 - 20 = 1005 s.
    EXPECT_EQ(kept.back().savedAt, Date::fromUnixTime(1005));
}

TEST_F(RawEditHistoryTest, RevertKeepsTheCurrentStateOnceThenApplies) {
    std::ofstream(folder / "r.jpg") << "jpeg";
    record("r.jpg", 100, 0.4);
    // Taken before any revert, so the second revert below applies the same version even though the
    // list has grown by then.
    const RawEditHistory::StoredVersion chosen =
        RawEditHistory::storedVersion(RawEditHistory::versions(image("r.jpg")).front());
    RawEditHistory::scheduleRevert(chosen, image("r.jpg"), std::nullopt);
    time.runUntilIdle();
    auto versions = RawEditHistory::versions(image("r.jpg"));
    ASSERT_EQ(versions.size(), 2u);  // the neutral state before the revert is kept
    // The image has no sidecar yet, so its state before the revert equals a default payload, and
    // that state is now the newest version.
    EXPECT_FALSE(DevelopPayload::differs(versions.front().payload, DevelopPayload{}));
    EXPECT_EQ(RawDevelopClipboard::currentPayloadFromSidecar(image("r.jpg")).values[0], 0.4);

    RawEditHistory::scheduleRevert(chosen, image("r.jpg"), std::nullopt);
    time.runUntilIdle();
    // Before this second revert the sidecar already holds exposure 0.4, which matches a stored
    // version, so no further copy of the current state is added.
    EXPECT_EQ(RawEditHistory::versions(image("r.jpg")).size(), 2u);  // already kept
}

}  // namespace
}  // namespace cameraraw
