/*
 * Drives the monitor with made-up cache and scheduler figures under a test clock and reads back
 * what it publishes: the strip's text and the path in work. The fixture's sources read its own
 * members, so a test changes those and then either calls refresh() or lets an interval pass. The
 * last test needs no monitor; it checks which URL the path bar gets from a selection and a
 * fallback folder.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/browser/SelectionManager.hpp"
#include "app/shell/CacheActivityMonitor.hpp"
#include "platform/L10n.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

using Summary = CacheActivityMonitor::WorkSummary;
using Counts = CacheActivityMonitor::SchedulerCounts;

class CacheActivityMonitorTest : public ::testing::Test {
protected:
    // The expected lines are English text, so the language is fixed here and reset afterwards for
    // other tests.
    void SetUp() override {
        platform::L10n::resetForTesting();
        platform::L10n::setLanguage("en");
    }
    void TearDown() override { platform::L10n::resetForTesting(); }

    // The sources capture the fixture, not copies: a new value in summary or counts is seen at the
    // next refresh. The third one counts the refreshes in ticks.
    std::unique_ptr<CacheActivityMonitor> makeMonitor() {
        return std::make_unique<CacheActivityMonitor>(CacheActivityMonitor::Sources{
            [this] { return summary; }, [this] { return counts; }, [this] { ++ticks; }});
    }

    platform::testing::TestTimeScope time;
    Summary summary;
    Counts counts;
    int ticks = 0;
};

TEST_F(CacheActivityMonitorTest, BuildsTheLineFromCacheAndScheduler) {
    // The summary's fields stay flat here: with a nested summary holding a
    // string, GCC 12's -O3 warns falsely that the table may be uninitialised.
    struct Case {
        const char* name;
        std::size_t queued;
        std::size_t generating;
        const char* currentItem;
        Counts counts;
        std::string line;
        std::optional<std::string> path;
    };
    // The queue figure is the sum of the cache's queue and both scheduler counts: 1 + 2 + 3 gives
    // "6 in queue". The running part appears only above zero, while the queue part stays, even as
    // "0 in queue", as long as something runs. With nothing at all the line is empty.
    const std::vector<Case> cases = {
        {"idle", 0, 0, "", {}, "", std::nullopt},
        {"queued, running, in flight",
         5,
         2,
         "/Photos/Trip/IMG_0001.CR3",
         {},
         "Cache: 5 in queue \u00b7 2 running \u00b7 IMG_0001.CR3",
         "/Photos/Trip/IMG_0001.CR3"},
        {"walk only", 0, 0, "", {17, 0}, "Cache: 17 in queue", std::nullopt},
        {"all three counted", 1, 0, "", {2, 3}, "Cache: 6 in queue", std::nullopt},
        {"running only", 0, 1, "", {}, "Cache: 0 in queue \u00b7 1 running", std::nullopt},
    };
    // One monitor serves all cases, so each refresh must also clear what the case before it left,
    // such as the path when "walk only" follows an image.
    auto monitor = makeMonitor();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        summary = {c.queued, c.generating, c.currentItem};
        counts = c.counts;
        monitor->refresh();
        EXPECT_EQ(monitor->stripText.get(), c.line);
        EXPECT_EQ(monitor->currentPath.get(), c.path);
    }
}

TEST_F(CacheActivityMonitorTest, RefreshesEveryIntervalAndPublishesOnlyChanges) {
    summary = {3, 0, ""};
    auto monitor = makeMonitor();
    EXPECT_EQ(ticks, 1);  // the refresh at creation
    EXPECT_EQ(monitor->stripText.get(), "Cache: 3 in queue");

    // skipCurrent leaves out the value held at subscription, so both counters start at zero and
    // count later publications only.
    int textSets = 0, pathSets = 0;
    auto a = monitor->stripText.subscribe([&](const std::string&) { ++textSets; },
                                          {.skipCurrent = true});
    auto b = monitor->currentPath.subscribe([&](const std::optional<std::string>&) { ++pathSets; },
                                            {.skipCurrent = true});
    time.advanceAndRun(CacheActivityMonitor::refreshInterval);
    time.advanceAndRun(CacheActivityMonitor::refreshInterval);
    // One refresh at creation and one for each of the two intervals; the unchanged summary
    // published nothing.
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(textSets, 0);
    EXPECT_EQ(pathSets, 0);

    // The queue stays at 3, but the running count and the image are new, so text and path are each
    // published once.
    summary = {3, 1, "/a/b.jpg"};
    time.advanceAndRun(CacheActivityMonitor::refreshInterval);
    EXPECT_EQ(textSets, 1);
    EXPECT_EQ(pathSets, 1);
    EXPECT_EQ(monitor->currentPath.get(), "/a/b.jpg");

    monitor.reset();
    time.advanceAndRun(CacheActivityMonitor::refreshInterval * 3);
    EXPECT_EQ(ticks, 4);  // a monitor that is gone refreshes no more
}

TEST_F(CacheActivityMonitorTest, CurrentPathMatchesOnlyImagesBelowTheFolder) {
    summary = {0, 1, "/Photos/Trip/Day 1/IMG_0002.JPG"};
    auto monitor = makeMonitor();
    struct Case {
        const char* folder;
        bool inside;
    };
    // The match goes by path components: "/Photos/Tri" is a prefix of the text but no parent
    // folder, and the image's own path is not below itself. A trailing slash and the dot segments
    // make no difference.
    for (const Case& c : std::vector<Case>{{"/Photos/Trip", true},
                                           {"/Photos/Trip/", true},
                                           {"/Photos/Tri", false},
                                           {"/Photos/Trip/Day 1/IMG_0002.JPG", false},
                                           {"/Photos/./Trip/../Trip", true},
                                           {"/", true}}) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(monitor->isCurrentPath(platform::URL::fileURL(c.folder, true)), c.inside);
    }
    // Without a current item no folder matches, not even one that did before.
    summary = {};
    monitor->refresh();
    EXPECT_FALSE(monitor->isCurrentPath(platform::URL::fileURL("/Photos", true)));
}

class ListedImages : public SelectionImageSource {
public:
    std::vector<ImageFile> images;
    std::vector<ImageFile> allImages() const override { return images; }
};

TEST_F(CacheActivityMonitorTest, PathBarShowsTheListedSelectionElseTheFallback) {
    platform::UserDefaults defaults(platform::testing::makeScratchFolder("pathbar") / "d.json");
    auto selection = SelectionManager::create(defaults);
    auto source = std::make_shared<ListedImages>();
    ImageFile listed;
    listed.id = "/Photos/a.jpg";
    listed.url = platform::URL::fileURL("/Photos/a.jpg");
    source->images = {listed};
    selection->imageSource = source;
    const auto folder = platform::URL::fileURL("/Photos", true);

    EXPECT_EQ(selectedPathBarURL(*selection, folder), folder);
    EXPECT_EQ(selectedPathBarURL(*selection, std::nullopt), std::nullopt);
    selection->selectedImageURL.set(listed.url);
    EXPECT_EQ(selectedPathBarURL(*selection, folder), listed.url);
    // This URL is selected but not among the source's images, so the folder is shown instead.
    selection->selectedImageURL.set(platform::URL::fileURL("/Photos/gone.jpg"));
    EXPECT_EQ(selectedPathBarURL(*selection, folder), folder);
}

}  // namespace
}  // namespace quillmarsh
