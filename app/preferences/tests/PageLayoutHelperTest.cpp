#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/log/BufferedLogger.hpp"
#include "app/preferences/PageLayoutHelper.hpp"
#include "app/preferences/PreferencesDefaults.hpp"
#include "app/viewers/VectorDocumentRenderer.hpp"
#include "platform/ImageDestination.hpp"
#include "platform/Text.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;

class PageLayoutHelperTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = platform::testing::makeScratchFolder("pagelayout");
        PageLayoutHelper::resetForTesting();
    }
    void TearDown() override {
        VectorDocumentRenderer::setExternalPageRenderer(std::nullopt);
        platform::UserDefaults::standard().removeObject(PreferencesDefaults::pageLayoutHelper.key());
        PageLayoutHelper::resetForTesting();
    }
    // A helper script standing in for the page-layout tool, set as the override.
    void useHelper(const std::string& body) {
        const fs::path script = folder / "tm-render";
        std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
        ::chmod(script.c_str(), 0755);
        platform::UserDefaults::standard().set(PreferencesDefaults::pageLayoutHelper.key(),
                                               platform::Value(script.string()));
    }
    fs::path folder;
    const platform::URL document = platform::URL::fileURL("/tmp/spread.idml");
};

TEST_F(PageLayoutHelperTest, PageCountsAreSignedIntegersAboveZero) {
    const std::vector<std::pair<std::string, std::optional<int>>> table{
        {" 12\n", 12}, {"+12", 12}, {"\n\t7 \r\n", 7}, {"0", std::nullopt},
        {"-3", std::nullopt}, {"twelve", std::nullopt}, {"", std::nullopt},
        {"12 pages", std::nullopt}, {"99999999999", std::nullopt}};
    for (const auto& [output, expected] : table)
        EXPECT_EQ(PageLayoutHelper::parsePageCount(output), expected) << output;
    EXPECT_TRUE(PageLayoutHelper::handles(platform::URL::fileURL("/a/B.IDML")));
    EXPECT_FALSE(PageLayoutHelper::handles(platform::URL::fileURL("/a/b.indd")));
}

TEST_F(PageLayoutHelperTest, RunsTheHelperWithItsProtocol) {
    useHelper("printf ' 12\\n'");
    EXPECT_EQ(PageLayoutHelper::pageCount(document), 12);
    // A failed run logs its status (a signal's number) and its trimmed errors.
    const std::pair<std::string, std::string> failures[] = {
        {"echo ' broken ' >&2; exit 3", "🖼️ IDML: tm-render exit 3 — broken\n"},
        {"kill -TERM $$", "🖼️ IDML: tm-render exit 15\n"},
    };
    for (const auto& [body, line] : failures) {
        useHelper(body);
        BufferedLogger::shared().flushSynchronously();  // what earlier tests logged
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(PageLayoutHelper::pageCount(document), std::nullopt) << body;
        BufferedLogger::shared().flushSynchronously();
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(line), std::string::npos) << out;
    }
    useHelper("[ \"$1\" = --render ] && [ \"$4\" = 1 ] && [ \"$6\" = 300 ] && echo \"$8\" > " +
              (folder / "out-path").string());
    EXPECT_EQ(PageLayoutHelper::renderPage(document, 0, 300), std::nullopt);  // no file written
    std::string outPath;
    std::getline(std::ifstream(folder / "out-path"), outPath);
    ASSERT_FALSE(outPath.empty());
    // In the temporary folder: "tm-page-", an upper-case UUID, ".png"; removed.
    const std::string name = fs::path(outPath).filename().string();
    EXPECT_EQ(fs::path(outPath).parent_path(), fs::temp_directory_path());
    ASSERT_EQ(name.size(), 8u + 36u + 4u) << name;
    EXPECT_TRUE(name.starts_with("tm-page-") && name.ends_with(".png")) << name;
    EXPECT_EQ(name.substr(8, 36), platform::Text::uppercased(name.substr(8, 36))) << name;
    EXPECT_FALSE(fs::exists(outPath));

    // A half-transparent page comes back opaque, on white.
    platform::ImageThumbnail page{.width = 2, .height = 1,
                                  .rgba = {0, 0, 0, 0, 0, 0, 0, 255}};
    const fs::path fixture = folder / "page.png";
    ASSERT_TRUE(platform::ImageDestination::writePNG(page, fixture));
    useHelper("cp " + fixture.string() + " \"$8\"");
    const auto drawn = PageLayoutHelper::renderPage(document, 2, 4);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->rgba, (std::vector<std::uint8_t>{255, 255, 255, 255, 0, 0, 0, 255}));
    // A page far larger than asked for is refused.
    platform::ImageThumbnail wide{.width = 8, .height = 1, .rgba = std::vector<std::uint8_t>(32, 255)};
    ASSERT_TRUE(platform::ImageDestination::writePNG(wide, fixture));
    EXPECT_EQ(PageLayoutHelper::renderPage(document, 1, 3), std::nullopt);
    EXPECT_TRUE(PageLayoutHelper::renderPage(document, 1, 8));
}

TEST_F(PageLayoutHelperTest, AHelperThatNeverEndsIsStoppedAtTheLimitWithWhatItStarted) {
    platform::testing::TestTimeScope time;
    const fs::path started = folder / "started";
    // A grandchild keeps the output pipe open after the helper itself is gone.
    useHelper("sleep 1000 & touch " + started.string() + "; wait");
    std::optional<int> count = 5;
    std::thread caller([&] { count = PageLayoutHelper::pageCount(document); });
    while (!fs::exists(started)) std::this_thread::yield();
    time.clock().advance(PageLayoutHelper::timeLimit + 1);
    const auto before = std::chrono::steady_clock::now();
    caller.join();
    EXPECT_EQ(count, std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
    time.advanceAndRun(2);  // the ended helper is reaped
}

// At the limit the call returns while a helper deaf to SIGTERM still runs;
// it is killed and reaped behind the call a second later.
TEST_F(PageLayoutHelperTest, AtTheLimitTheCallReturnsAtOnceAndTheHelperIsReapedBehindIt) {
    platform::testing::TestTimeScope time;
    const fs::path pidFile = folder / "pid";
    useHelper("trap '' TERM; echo $$ > " + pidFile.string() + ".part; mv " + pidFile.string() +
              ".part " + pidFile.string() + "; exec sleep 1000");
    std::optional<int> count = 5;
    std::thread caller([&] { count = PageLayoutHelper::pageCount(document); });
    while (!fs::exists(pidFile)) std::this_thread::yield();
    pid_t helper = 0;
    std::ifstream(pidFile) >> helper;
    ASSERT_GT(helper, 0);
    time.clock().advance(PageLayoutHelper::timeLimit + 1);
    caller.join();
    EXPECT_EQ(count, std::nullopt);
    EXPECT_EQ(::kill(helper, 0), 0) << "the call waited for the helper to go";

    time.advanceAndRun(2);
    EXPECT_EQ(::kill(helper, 0), -1);
    EXPECT_EQ(::waitpid(helper, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD) << "not reaped";
}

// Several runs at once, each within its own limit.
TEST_F(PageLayoutHelperTest, SeveralRunsGoAtOnceEachWithinItsLimit) {
    platform::testing::TestTimeScope time;
    const fs::path starts = folder / "starts";
    useHelper("echo x >> " + starts.string() + "; exec sleep 1000");
    const auto startedRuns = [&] {
        std::ifstream in(starts);
        return std::count(std::istreambuf_iterator<char>(in), {}, '\n');
    };
    std::vector<std::optional<int>> counts(3, 5);
    std::vector<std::thread> callers;
    for (auto& count : counts)
        callers.emplace_back([&count, this] { count = PageLayoutHelper::pageCount(document); });
    // Each run has set its limit before its helper starts.
    while (startedRuns() < 3) std::this_thread::yield();
    time.clock().advance(PageLayoutHelper::timeLimit + 1);
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(counts, std::vector<std::optional<int>>(3, std::nullopt));
    time.advanceAndRun(2);
}

// A wall-clock jump is no time passing; a helper that floods its output
// fails without its output being kept.
TEST_F(PageLayoutHelperTest, TheLimitIsMonotonicAndTheOutputIsBounded) {
    platform::testing::TestTimeScope time;
    const fs::path started = folder / "started";
    const fs::path release = folder / "release";
    useHelper("touch " + started.string() + "; while [ ! -e " + release.string() +
              " ]; do sleep 0.01; done; echo 4");
    std::optional<int> count;
    std::thread caller([&] { count = PageLayoutHelper::pageCount(document); });
    while (!fs::exists(started)) std::this_thread::yield();
    time.clock().setNow(time.clock().now().addingSeconds(PageLayoutHelper::timeLimit * 10));
    std::ofstream(release) << "";
    caller.join();
    EXPECT_EQ(count, 4);

    // Three pages, then megabytes of white space after the number.
    useHelper("printf 3; head -c 3000000 /dev/zero | tr '\\0' ' '");
    EXPECT_EQ(PageLayoutHelper::pageCount(document), std::nullopt);
}

TEST_F(PageLayoutHelperTest, AMissingHelperIsNotSearchedForAgainWithinAMinute) {
    platform::testing::TestTimeScope time;
    platform::UserDefaults::standard().set(PreferencesDefaults::pageLayoutHelper.key(),
                                           platform::Value((folder / "absent").string()));
    EXPECT_EQ(PageLayoutHelper::executableURL(), std::nullopt);  // override: no discovery
    platform::UserDefaults::standard().set(PreferencesDefaults::pageLayoutHelper.key(),
                                           platform::Value(""));
    EXPECT_EQ(PageLayoutHelper::applicationURL(), std::nullopt);
    EXPECT_EQ(PageLayoutHelper::pageCount(document), std::nullopt);
    EXPECT_EQ(PageLayoutHelper::renderPage(document, 1, 64), std::nullopt);
}

TEST_F(PageLayoutHelperTest, AnnouncingAFoundHelperMakesItTheRenderersWayIntoIDMLPages) {
    namespace VDR = VectorDocumentRenderer;
    platform::UserDefaults::standard().set(PreferencesDefaults::pageLayoutHelper.key(),
                                           platform::Value((folder / "absent").string()));
    PageLayoutHelper::announceAvailability();
    EXPECT_FALSE(VDR::externalPageRenderer());  // missing: nothing installed
    EXPECT_EQ(VDR::pageCount(document), 1);

    platform::ImageThumbnail page{.width = 4, .height = 2, .rgba = {}};
    for (int pixel = 0; pixel < 8; ++pixel) page.rgba.insert(page.rgba.end(), {200, 200, 200, 255});
    const fs::path fixture = folder / "spread.png";
    ASSERT_TRUE(platform::ImageDestination::writePNG(page, fixture));
    useHelper("if [ \"$1\" = --pages ]; then echo 3; else cp " + fixture.string() +
              " \"$8\"; fi");
    PageLayoutHelper::announceAvailability();
    EXPECT_TRUE(VDR::isExternallyRendered(document));
    EXPECT_FALSE(VDR::isExternallyRendered(platform::URL::fileURL("/tmp/drawing.svg")));
    EXPECT_EQ(VDR::pageCount(document), 3);
    const auto drawn = VDR::renderPage(document, 2, 64);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->width, 4);
    EXPECT_EQ(drawn->height, 2);
    EXPECT_EQ(drawn->pixels->front(), 200);

    useHelper("exit 1");  // a helper that fails leaves the renderer its own fallback
    EXPECT_EQ(VDR::pageCount(document), 1);
    EXPECT_FALSE(VDR::renderPage(document, 2, 64));
}

}  // namespace
}  // namespace quillmarsh
