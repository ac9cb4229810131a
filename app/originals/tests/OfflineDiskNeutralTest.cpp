/*
 * Checks how OfflineDiskShadow queues images for neutral rendering and works through that queue:
 * what gets in, in which order, up to which limit, and what happens when a slot is refused or the
 * volume goes away. A test queues images through recordFolder() or queueNeutralRenders(), lets the
 * background work run dry with finish(), then compares the images the renderer was asked for, the
 * slots taken and given back, and the log text. Output capture has to begin before finish(), which
 * ends it and returns the text.
 */
#include <gtest/gtest.h>

#include <expected>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "app/log/BufferedLogger.hpp"
#include "app/originals/OfflineDiskShadow.hpp"
#include "app/originals/tests/OfflineDiskShadowFixture.hpp"
#include "platform/Clock.hpp"

namespace {

// The shadow with a renderer that notes each image it is asked for, fails
// those named in `neutralFailures`, and holds its first render until the test
// opens `neutralGate` (so that the waiting list can be looked at meanwhile).
class OfflineDiskNeutralTest : public OfflineDiskShadowVolumeTest {
protected:
    // Call at most once per test, since a promise hands out its future only once. Ungated, the
    // gate is opened beforehand, so the first render's wait returns at once.
    OfflineDiskShadow& makeWithRenderer(bool gated) {
        if (!gated) {
            neutralGate.set_value();
            gateClosed = false;
        }
        renderer = [this, opened = neutralGate.get_future().share()](
                       const URL& url) -> std::expected<URL, std::string> {
            noteQueue();
            bool first = false;
            {
                // The lock ends before the wait below, so a held render doesn't keep callLock from
                // others.
                std::lock_guard guard(callLock);
                neutralAsked.push_back(url.lastPathComponent());
                first = neutralAsked.size() == 1;
            }
            // Only the first call may get here: neutralStarted is a promise, and setting it a
            // second time would throw.
            if (first) {
                neutralStarted.set_value();
                opened.wait();
            }
            if (neutralFailures.contains(url.lastPathComponent()))
                return std::unexpected(std::string("cartella di cache non creata"));
            return URL::fileURL(url.path() + ".neutral.heic");
        };
        return make();
    }
    // Writes a small file for each name and returns the URLs in the same order. An empty `folder`
    // adds no level to the path.
    std::vector<URL> files(const std::vector<std::string>& names, const std::string& folder = "") {
        std::vector<URL> urls;
        for (const auto& name : names) {
            const fs::path path = fs::path(volume) / folder / name;
            writeText(path, "x");
            urls.push_back(URL::fileURL(path.string()));
        }
        return urls;
    }
    // Opens the gate before waiting, as a render held there would keep the work from ever ending.
    // gateClosed guards against setting the promise twice, so a test may call this again after a
    // new capture. The logger is flushed before the capture ends, or buffered lines would be
    // missing from the text.
    std::string finish() {
        if (gateClosed) neutralGate.set_value();
        gateClosed = false;
        shadow->waitForWorkForTesting();
        quillmarsh::BufferedLogger::shared().flushSynchronously();
        return ::testing::internal::GetCapturedStdout();
    }
    std::vector<std::string> names(const std::vector<URL>& urls) {
        std::vector<std::string> out;
        for (const auto& url : urls) out.push_back(url.lastPathComponent());
        return out;
    }

    std::promise<void> neutralGate, neutralStarted;
    bool gateClosed = true;
    // Filled before anything is queued, as the renderer reads it without a lock.
    std::set<std::string> neutralFailures;
    // In call order, failed renders included; read by the tests after finish().
    std::vector<std::string> neutralAsked;
};

TEST_F(OfflineDiskNeutralTest, RecordedImagesWithoutARenderAreQueuedOnceAndRenderedInOrder) {
    auto& s = makeWithRenderer(true);
    const auto sub = files({"c.jpg", "doc.pdf"}, "sub");
    renders.insert(sub[0].path());
    const auto top = files({"a.CR2", "b.DNG", "c.jpg", "d.png", "doc.pdf", "clip.mov", "notes.txt"});
    renders.insert(top[2].path());
    neutralFailures.insert("d.png");
    const double start = platform::Clock::shared().now().unixTime();

    ::testing::internal::CaptureStdout();
    // Every image rendered already, the others no images: nothing starts.
    s.recordFolder(uuid, volume, "sub", {}, sub, 1.0);
    EXPECT_TRUE(s.neutralPendingForTesting().empty());
    EXPECT_EQ(grants, 0);

    s.recordFolder(uuid, volume, "", {"sub"}, top, 1.0);
    neutralStarted.get_future().wait();
    // a.CR2 has left the list because its render is the one being held; c.jpg has a render
    // already, and the PDF, film and text file are no images.
    EXPECT_EQ(names(s.neutralPendingForTesting()), (std::vector<std::string>{"b.DNG", "d.png"}));
    // Recorded again while they wait: only the new image is added.
    s.recordFolder(uuid, volume, "", {"sub"}, files({"b.DNG", "d.png", "e.jpg"}), 1.0);
    EXPECT_EQ(names(s.neutralPendingForTesting()),
              (std::vector<std::string>{"b.DNG", "d.png", "e.jpg"}));
    const std::string out = finish();

    EXPECT_EQ(out.find("render neutri in coda per sub"), std::string::npos) << out;
    // The total counts waiting images: a.CR2, b.DNG and d.png at first, then b.DNG, d.png and
    // e.jpg, with a.CR2 already taken.
    EXPECT_NE(out.find("💾 offline: 3 render neutri in coda per / (3 in tutto)\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("💾 offline: 1 render neutri in coda per / (3 in tutto)\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("💾 offline: neutro di d.png non fatto — cartella di cache non creata\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("neutro di b.DNG"), std::string::npos) << out;
    EXPECT_EQ(neutralAsked, (std::vector<std::string>{"a.CR2", "b.DNG", "d.png", "e.jpg"}));
    EXPECT_EQ(grants, 4);
    EXPECT_EQ(releases, 4) << "one slot per render, failed or not";
    EXPECT_NEAR(platform::Clock::shared().now().unixTime() - start,
                4 * OfflineDiskShadow::neutralSlotHold, 1e-6)
        << "each render holds the slot 0.2 s longer";
    EXPECT_TRUE(s.neutralPendingForTesting().empty());
    EXPECT_TRUE(ranOn("com.brambleton.offline-neutral"));
}

// The program names the renderer at launch; folders recorded before that
// are queued all the same.
TEST_F(OfflineDiskNeutralTest, ImagesRecordedBeforeARendererIsNamedAreQueued) {
    // No gated renderer here, so the gate finish() opens has nobody waiting on it.
    auto& s = make();
    ::testing::internal::CaptureStdout();
    s.recordFolder(uuid, volume, "", {}, files({"a.jpg", "b.jpg"}), 1.0);
    const std::string out = finish();
    EXPECT_NE(out.find("💾 offline: 2 render neutri in coda per / (2 in tutto)\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(grants, 2);
}

TEST_F(OfflineDiskNeutralTest, AtMostTwoThousandImagesWait) {
    auto& s = makeWithRenderer(true);
    std::vector<URL> many;
    // These files are never written; the renders are asked for all the same.
    for (int i = 0; i < 2005; ++i)
        many.push_back(URL::fileURL(volume + "/DCIM/IMG_" + std::to_string(i) + ".CR2"));
    std::vector<URL> more;
    for (int i = 0; i < 10; ++i)
        more.push_back(URL::fileURL(volume + "/DCIM/more_" + std::to_string(i) + ".jpg"));

    ::testing::internal::CaptureStdout();
    s.queueNeutralRenders(many, "DCIM");
    neutralStarted.get_future().wait();
    // Of 2005 images 2000 get in, and one of them is taken by the held render. That leaves room
    // for exactly one of the ten that follow.
    EXPECT_EQ(s.neutralPendingForTesting().size(), 1999u);
    s.queueNeutralRenders(more, "DCIM");
    const auto waiting = s.neutralPendingForTesting();
    ASSERT_EQ(waiting.size(), 2000u);
    EXPECT_EQ(waiting.back().lastPathComponent(), "more_0.jpg");
    const std::string out = finish();
    EXPECT_NE(out.find("💾 offline: 2000 render neutri in coda per DCIM (2000 in tutto)\n"),
              std::string::npos);
    EXPECT_NE(out.find("💾 offline: 1 render neutri in coda per DCIM (2000 in tutto)\n"),
              std::string::npos);
    // The 2000 of the first call and more_0.jpg; those over the limit are dropped, not queued
    // later.
    EXPECT_EQ(neutralAsked.size(), 2001u);
}

TEST_F(OfflineDiskNeutralTest, ARefusedSlotPutsTheImageBackFirstAndTriesAgainASecondLater) {
    auto& s = makeWithRenderer(false);
    slotFree = false;
    std::vector<double> sleeps;
    // The first sleep frees the slot, so the next try succeeds.
    onSleep = [&](double seconds) {
        sleeps.push_back(seconds);
        slotFree = true;
    };
    ::testing::internal::CaptureStdout();
    s.queueNeutralRenders(files({"a.jpg", "b.jpg"}), "");
    finish();
    EXPECT_EQ(neutralAsked, (std::vector<std::string>{"a.jpg", "b.jpg"}));
    // One second before the new try, then 0.2 s of holding the slot after each of the two renders.
    EXPECT_EQ(sleeps, (std::vector<double>{1.0, 0.2, 0.2}));
    // Counts the refused try as well, while releases counts only slots really obtained.
    EXPECT_EQ(grants, 3);
    EXPECT_EQ(releases, 2);
}

TEST_F(OfflineDiskNeutralTest, ImagesOfAVolumeUnpluggedWhileTheyWaitAreDroppedWithinOnePoll) {
    auto& s = makeWithRenderer(false);
    int polls = 0;
    // A delay of 30 s keeps the first image waiting, so the volume can vanish during its first
    // sleep.
    delay = [] { return std::optional<double>(30.0); };
    onSleep = [&](double) {
        if (++polls == 1) unplug(volume);
    };
    const auto images = files({"a.jpg", "b.jpg"});
    ::testing::internal::CaptureStdout();
    s.queueNeutralRenders(images, "");
    std::string out = finish();
    EXPECT_EQ(polls, 1) << "the first after one poll, the next before waiting";
    EXPECT_TRUE(neutralAsked.empty());
    // The wait comes before a slot is asked for, so dropped images cost none.
    EXPECT_EQ(grants, 0);
    EXPECT_EQ(out.find("non fatto"), std::string::npos) << out;
    EXPECT_TRUE(s.neutralPendingForTesting().empty());

    // Back again: a new queueing starts the pump anew.
    plug(volume);
    // onSleep stays set, but polls is past 1 by now, so the sleeps of this round don't unplug the
    // volume again.
    delay = nullptr;
    ::testing::internal::CaptureStdout();
    s.queueNeutralRenders(images, "");
    finish();
    EXPECT_EQ(neutralAsked, (std::vector<std::string>{"a.jpg", "b.jpg"}));
}

TEST_F(OfflineDiskNeutralTest, TheEditorIsHandedARenderOnlyForFilesOfUnpluggedVolumes) {
    auto& s = make();
    const auto images = files({"a.CR2", "b.CR2"});
    s.recordFolder(uuid, volume, "", {}, images, 1.0);
    s.waitForWorkForTesting();
    renders.insert(images[0].path());
    // The render exists at this point, so only the mounted volume explains the empty answer.
    EXPECT_FALSE(s.neutralRender(images[0])) << "mounted";

    unplug(volume);
    ASSERT_TRUE(s.volumeDidUnmount(volume));
    const auto render = s.neutralRender(images[0]);
    // Stops the test here when there is no render, as the next line dereferences it.
    ASSERT_TRUE(render);
    EXPECT_EQ(render->path(), images[0].path() + ".neutral.heic");
    EXPECT_FALSE(s.neutralRender(images[1])) << "no render made";
}

}  // namespace
