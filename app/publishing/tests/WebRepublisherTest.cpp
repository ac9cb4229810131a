/*
 * Drives a WebRepublisher with a simulated clock and hand-answered uploads to pin down when a
 * changed photo is sent again. A reported path first waits as pending, moves to the queue after
 * its quiet time, and is then handed to the republish port, one photo at a time. The fixture
 * records the requests, log lines and beeps; a test calls report, advances the clock, and calls
 * answer to let the next resend start.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "app/publishing/WebRepublisher.hpp"
#include "app/publishing/tests/GalleryListFixtures.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace {

using quillmarsh::PublishedGalleryKind;
using quillmarsh::PublishError;
using quillmarsh::PublishPhase;
using quillmarsh::WebRepublisher;

// A republisher over an in-memory list; the resends it asks for wait until
// the test answers them.
class WebRepublisherTest : public ::testing::Test {
protected:
    // Sets up one web gallery and one share, so a test can tell a photo that qualifies from one
    // published in the other kind of gallery.
    void SetUp() override {
        store.upsert(quillmarsh::testing::galleryListEntry(
            "WEB", PublishedGalleryKind::publicWeb, {"/p/a.jpg", "/p/b.jpg"}, {"", ""},
            {"a.jpg", "b.jpg"}));
        store.upsert(quillmarsh::testing::galleryListEntry(
            "SHARE", PublishedGalleryKind::iCloudShare, {"/p/shared.jpg"}, {""}, {"shared.jpg"}));
        quillmarsh::WebRepublisherPorts ports;
        ports.assetID = [](const platform::URL&) { return std::optional<std::string>(); };
        ports.republish = [this](const platform::URL& url, auto progress, auto completion) {
            resends.push_back({url.path(), std::move(progress), std::move(completion)});
        };
        ports.log = [this](const std::string& line) { lines.push_back(line); };
        ports.beep = [this] { ++beeps; };
        ports.store = &store;
        ports.activity = &activity;
        republisher = std::make_unique<WebRepublisher>(std::move(ports));
    }

    void report(const std::string& path) {
        republisher->scheduleRepublish(platform::URL::fileURL(path));
        time.runUntilIdle();
    }

    // Answers the oldest resend still open.
    void answer(std::expected<int, PublishError> result) {
        // Resends are never removed, only counted off, so resentPaths keeps the whole history.
        // With none left open, at() throws and the test fails.
        auto& open = resends.at(answered++);
        open.progress(PublishPhase::uploading(0.5));
        open.completion(result);
        time.runUntilIdle();
    }

    std::vector<std::string> resentPaths() const {
        std::vector<std::string> paths;
        for (const auto& resend : resends) paths.push_back(resend.path);
        return paths;
    }

    struct Resend {
        std::string path;
        quillmarsh::WebRepublisherPorts::Progress progress;
        quillmarsh::WebRepublisherPorts::Completion completion;
    };
    platform::testing::TestTimeScope time;
    quillmarsh::PublishedGalleryStore store{std::nullopt};
    quillmarsh::WebPublishActivity activity;
    // Declared after the store and the activity, whose addresses it is given, so it is destroyed
    // before them.
    std::unique_ptr<WebRepublisher> republisher;
    std::vector<Resend> resends;
    std::size_t answered = 0;
    std::vector<std::string> lines;
    int beeps = 0;
};

TEST_F(WebRepublisherTest, APhotoIsResentOnceFiveQuietSecondsAfterItsLastChange) {
    // Each report comes 4 seconds after the last and restarts the wait, so 40 seconds pass without
    // a resend. The final report is then 4 seconds old: 0.9 more makes 4.9, still too early, and
    // another 0.2 makes 5.1.
    for (int i = 0; i < 10; ++i) {
        report(i % 2 ? "/p/a.jpg" : "/p/x/../a.jpg");
        time.advanceAndRun(4.0);
    }
    EXPECT_TRUE(resends.empty());
    EXPECT_EQ(republisher->pendingPaths(), std::set<std::string>{"/p/a.jpg"});
    time.advanceAndRun(0.9);
    EXPECT_TRUE(resends.empty());
    time.advanceAndRun(0.2);
    EXPECT_EQ(resentPaths(), std::vector<std::string>{"/p/a.jpg"});
    EXPECT_TRUE(republisher->pendingPaths().empty());
    EXPECT_EQ(activity.uploadingPaths.get(), std::set<std::string>{"/p/a.jpg"});
    EXPECT_EQ(lines.back(), "🔁 republish: a.jpg — develop cambiato, rimando su");

    answer(3);
    EXPECT_EQ(lines.back(), "🔁 republish: a.jpg → 3 gallerie aggiornate");
    EXPECT_TRUE(activity.uploadingPaths.get().empty());
    EXPECT_EQ(activity.rows.get().at(0).phase.kind, PublishPhase::Kind::done);
    EXPECT_FALSE(republisher->isRunning());
}

TEST_F(WebRepublisherTest, PhotosOfNoOnlineWebGalleryAreDroppedAtEachCheck) {
    // The first photo is only in a share and the second in no gallery; both are dropped at once,
    // before any wait.
    report("/p/shared.jpg");
    report("/p/elsewhere.jpg");
    EXPECT_TRUE(republisher->pendingPaths().empty());

    // Its gallery goes during the wait.
    report("/p/a.jpg");
    store.remove("WEB", quillmarsh::PublishedGalleryStore::RemovalReason::unpublishedFromList);
    // The gallery is checked again when the wait ends, and the drop is silent: no resend, no log
    // line, no beep.
    time.advanceAndRun(5.0);
    EXPECT_TRUE(resends.empty());
    EXPECT_TRUE(republisher->queuedPaths().empty());
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(beeps, 0);
}

TEST_F(WebRepublisherTest, ResendsRunOneAtATimeAndAChangeDuringOneSendsItAgain) {
    report("/p/a.jpg");
    report("/p/b.jpg");
    time.advanceAndRun(5.0);
    EXPECT_EQ(resentPaths(), std::vector<std::string>{"/p/a.jpg"});
    EXPECT_EQ(republisher->queuedPaths(), std::vector<std::string>{"/p/b.jpg"});

    // a changes again while it is being sent.
    report("/p/a.jpg");
    // The new change waits its own five seconds and then joins the queue behind b, even though a
    // is still being sent.
    time.advanceAndRun(5.0);
    EXPECT_EQ(republisher->queuedPaths(), (std::vector<std::string>{"/p/b.jpg", "/p/a.jpg"}));

    // A failure beeps once and the queue goes on.
    answer(std::unexpected(PublishError::network()));
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(std::ranges::any_of(
        lines, [](const auto& line) { return line.starts_with("⚠️ republish fallito per a.jpg: "); }));
    EXPECT_EQ(resentPaths(), (std::vector<std::string>{"/p/a.jpg", "/p/b.jpg"}));

    // Zero updated galleries counts as a success with nothing to do, so it is logged without a
    // beep and the queue moves on to a.
    answer(0);
    EXPECT_NE(std::ranges::find(lines, "🔁 republish: b.jpg non è più online, niente da fare"),
              lines.end());
    EXPECT_EQ(resentPaths(), (std::vector<std::string>{"/p/a.jpg", "/p/b.jpg", "/p/a.jpg"}));
    answer(1);
    EXPECT_EQ(beeps, 1);
    EXPECT_FALSE(republisher->isRunning());
}

}  // namespace
