#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "app/spacemap/SpaceMapIndex.hpp"
#include "app/spacemap/SpaceMapPaneModel.hpp"
#include "app/spacemap/tests/SpaceMapTreeFixture.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;
using platform::URL;

struct SpaceMapPaneModelTest : ::testing::Test {
    platform::testing::TestTimeScope time;
    fs::path dir = platform::testing::makeScratchFolder("panemodel");
    std::shared_ptr<SpaceMapIndex> index = [this] {
        SpaceMapIndex::Ports ports;
        ports.databasePath = dir / "db" / "spacemap.sqlite";
        return std::make_shared<SpaceMapIndex>(ports);
    }();
    SpaceMapPaneModel model{index, [](std::int64_t b) { return std::to_string(b) + " B"; }};

    void drain() {
        while (!platform::DispatchQueue::waitUntilIdleOrMainWork()) time.runUntilIdle();
        time.runUntilIdle();
    }
};

TEST_F(SpaceMapPaneModelTest, TheMapKeepsItsChoiceWhileTheBrowserSelectsWhatHoldsIt) {
    const auto root = dir / "r";
    fs::create_directories(root / "a" / "b");
    testing::writeFile(root / "a" / "b" / "deep.jpg", 10);
    testing::writeFile(root / "top.jpg", 10);
    model.reload({.current = URL::fileURL(root.string(), true), .favorites = {},
                  .overview = false, .photosOnly = false});
    const auto deep = URL::fileURL((root / "a" / "b" / "deep.jpg").string());
    const auto a = URL::fileURL((root / "a").string(), true);

    // A file two levels down selects the top folder; the map keeps the file.
    EXPECT_EQ(model.choose(deep).path(), a.path());
    model.reconcile(a);
    ASSERT_TRUE(model.mapSelection());
    EXPECT_EQ(model.mapSelection()->path(), deep.path());
    model.reconcile(URL::fileURL((root / "a" / "b").string(), true));
    EXPECT_TRUE(model.mapSelection()) << "the browser moved into the folder that holds it";
    model.reconcile(deep);
    EXPECT_TRUE(model.mapSelection());
    // A sibling whose name extends the folder's is not inside it.
    model.reconcile(URL::fileURL((root / "a" / "b-x").string(), true));
    EXPECT_FALSE(model.mapSelection());

    const auto top = URL::fileURL((root / "top.jpg").string());
    EXPECT_EQ(model.choose(top).path(), top.path());
    model.reconcile(std::nullopt);
    EXPECT_FALSE(model.mapSelection()) << "an empty browser selection clears it";
    const auto outside = URL::fileURL("/elsewhere/x.jpg");
    EXPECT_EQ(model.choose(outside).path(), outside.path());
    drain();
}

TEST_F(SpaceMapPaneModelTest, ScanningFromTheReloadUntilItsResultIsApplied) {
    const auto root = dir / "s";
    fs::create_directories(root / "sub");
    testing::writeFile(root / "sub" / "x.jpg", 10);
    int results = 0;
    model.onResult = [&](const SpaceMapPaneModel::Result&) { ++results; };
    EXPECT_FALSE(model.isScanning());
    model.reload({.current = URL::fileURL(root.string(), true), .favorites = {},
                  .overview = false, .photosOnly = false});
    EXPECT_TRUE(model.isScanning());
    EXPECT_EQ(model.summary(), "—") << "nothing on screen yet";
    drain();
    EXPECT_FALSE(model.isScanning());
    EXPECT_GE(results, 1);
    EXPECT_EQ(model.summary().rfind("s · ", 0), 0u) << model.summary();

    // A folder of no entries while a reload runs reads "name · …".
    fs::create_directories(dir / "empty");
    model.reload({.current = URL::fileURL((dir / "empty").string(), true), .favorites = {},
                  .overview = false, .photosOnly = false});
    drain();
    model.reload({.current = URL::fileURL((dir / "empty").string(), true), .favorites = {},
                  .overview = false, .photosOnly = false});
    EXPECT_EQ(model.summary(), "empty · …");
    drain();
    EXPECT_EQ(model.summary().find("…"), std::string::npos) << model.summary();

    // Without a current folder: empty at once, not scanning.
    model.reload({});
    EXPECT_FALSE(model.isScanning());
    EXPECT_EQ(model.summary(), "—");
    drain();
}

// A narrow column fits the summary by eliding the folder's name first, then
// the end of the counts; the size stays whole even when nothing else fits.
// Widths here count characters.
TEST(SpaceMapSummary, FittedKeepsTheSizeWhole) {
    const auto chars = [](std::string_view t) {
        return static_cast<float>(std::ranges::count_if(
            t, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
    };
    const SpaceMapSummary p1k{"p1k", "2.21 GB", " · 1000 files · 3 folders"};
    const SpaceMapSummary accented{"Ferien \xc3\xa9t\xc3\xa9", "24 MB", " · 9 files · 0 folders"};
    const struct {
        const SpaceMapSummary* summary;
        float width;
        std::string shown;
    } cases[] = {
        {&p1k, 100, "p1k · 2.21 GB · 1000 files · 3 folders"},
        {&p1k, 38, "p1k · 2.21 GB · 1000 files · 3 folders"},
        {&p1k, 37, "p… · 2.21 GB · 1000 files · 3 folders"},
        {&p1k, 36, "… · 2.21 GB · 1000 files · 3 folders"},
        {&p1k, 35, "… · 2.21 GB · 1000 files · 3 folde…"},
        {&p1k, 18, "… · 2.21 GB · 100…"},
        {&p1k, 15, "… · 2.21 GB"},
        {&p1k, 11, "… · 2.21 GB"},
        {&p1k, 10, "2.21 GB"},
        {&p1k, 3, "2.21 GB"},
        {&accented, 39, "Ferien \xc3\xa9… · 24 MB · 9 files · 0 folders"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.summary->fitted(chars, c.width), c.shown) << "width " << c.width;
    const SpaceMapSummary none{"—", "", ""};
    EXPECT_EQ(none.fitted(chars, 0), "—");
    EXPECT_EQ(p1k.text(), "p1k · 2.21 GB · 1000 files · 3 folders");
}

}  // namespace
}  // namespace quillmarsh
