/*
 * Presses the quick publish commands of QuickWebPublish and checks what reaches its ports: publish
 * requests, withdrawals, questions, notices, beeps, the clipboard and opened links. The ports
 * answer from fields of the fixture, which a test sets before it acts. A command goes on only when
 * time.runUntilIdle() lets the queued work run. Publishing then stops at a recorded request, and
 * the test finishes it by calling the stored completion, either through succeed() or with an
 * error. Until that happens the command counts as busy.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "app/publishing/PublishingTexts.hpp"
#include "app/publishing/QuickWebPublish.hpp"
#include "app/publishing/tests/GalleryListFixtures.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/L10n.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace {

using platform::URL;
using quillmarsh::PublishContentReport;
using quillmarsh::PublishContentVerdict;
using quillmarsh::PublishDestination;
using quillmarsh::PublishedGalleryEntry;
using quillmarsh::PublishedGalleryKind;
using quillmarsh::PublishError;
using quillmarsh::PublishLinkAccess;
using quillmarsh::PublishPhase;
using quillmarsh::PublishSizeOption;
using quillmarsh::QuickWebPublish;
using quillmarsh::testing::galleryListEntry;
using quillmarsh::testing::galleryListIDs;

// Records each publish request and leaves it unanswered, so a test can look at the state in the
// middle of an upload and then choose how it ends.
struct QuickFakeService final : quillmarsh::PublishSheetService {
    struct Request {
        std::string title;
        std::vector<URL> urls;
        PublishSizeOption size;
        PublishLinkAccess access;
        PublishDestination destination;
        // Kept so that the test can report progress and finish the upload itself.
        Progress progress;
        PublishCompletion completion;
    };
    // Answered inside the call, so no test has to finish this step.
    void checkAccount(AccountCompletion completion) override { completion({}); }
    void publish(std::string title, std::vector<URL> urls, PublishSizeOption size,
                 PublishLinkAccess access, PublishDestination destination, Progress progress,
                 PublishCompletion completion) override {
        requests.push_back({std::move(title), std::move(urls), size, access, destination,
                            std::move(progress), std::move(completion)});
    }
    void cancel() override {}
    std::vector<Request> requests;
};

// The content check answers from the file names ("blocked…" is blocked) or
// is cancelled; the confirmation answers `confirm`; withdrawing the gallery
// `failing` fails.
class QuickWebPublishTest : public ::testing::Test {
protected:
    void SetUp() override {
        quillmarsh::QuickWebPublishPorts ports;
        ports.service = &service;
        // The id is noted before the answer, so `withdrawn` lists the attempts, failed ones
        // included.
        ports.unpublish = [this](PublishedGalleryEntry entry,
                                 quillmarsh::QuickWebPublishPorts::VoidCompletion done) {
            withdrawn.push_back(entry.id);
            if (failing == entry.id)
                done(std::unexpected(PublishError::network()));
            else
                done({});
        };
        ports.checkContent = [this](std::vector<URL> urls,
                                    std::function<void(std::optional<PublishContentReport>)> done) {
            // Counted before the cancel test, so a cancelled check counts as well. Tests use a
            // count of 0 to show that a command was settled from the list alone.
            ++checks;
            if (cancelCheck) return done(std::nullopt);
            // Verdicts are added in the order of the urls, one for each, so the two lists in the
            // report match by position.
            PublishContentReport report{urls, {}};
            for (const URL& url : urls)
                report.verdicts.push_back(url.lastPathComponent().starts_with("blocked")
                                              ? PublishContentVerdict::blocked()
                                              : PublishContentVerdict::verified());
            done(report);
        };
        // The flag is false when no photo passed the check and true when some did; the table of
        // filter cases below relies on this.
        ports.showContentNotice = [this](const PublishContentReport&, bool some) {
            notices.push_back(some);
        };
        ports.confirmUnpublish = [this](const quillmarsh::QuickUnpublishQuestion& question,
                                        std::function<void(bool)> answer) {
            questions.push_back(question);
            answer(confirm);
        };
        ports.copyText = [this](const std::string& text) { clipboard = text; };
        ports.openLink = [this](const URL& link) { opened.push_back(link.absoluteString()); };
        ports.beep = [this] { ++beeps; };
        ports.log = [this](const std::string& line) { logged.push_back(line); };
        // The sidecars' identifiers: never read on the main thread.
        ports.assetID = [this](const URL&) -> std::optional<std::string> {
            // Counted instead of asserted here, because this port is called away from the main
            // thread as well. TearDown turns the count into a failure.
            if (platform::DispatchQueue::isMainThread()) ++sidecarsReadOnMain;
            // With no identifier to offer, photos in these tests can only be matched by their
            // paths.
            return std::nullopt;
        };
        ports.store = &store;
        ports.activity = &activity;
        quick = std::make_unique<QuickWebPublish>(std::move(ports));
    }
    // Checked after every test of this fixture, whatever command it used.
    void TearDown() override { EXPECT_EQ(sidecarsReadOnMain, 0); }

    static std::vector<URL> photos(std::initializer_list<const char*> paths) {
        std::vector<URL> urls;
        for (const char* path : paths) urls.push_back(URL::fileURL(path));
        return urls;
    }
    // Answers the last publish request with a web gallery of its photos.
    PublishedGalleryEntry succeed(const std::string& id) {
        // Needs at least one recorded request, since back() on an empty vector is undefined. The
        // gallery gets the paths of that request, so the new entry holds exactly the photos that
        // were sent.
        auto& request = service.requests.back();
        std::vector<std::string> paths;
        for (const URL& url : request.urls) paths.push_back(url.path());
        PublishedGalleryEntry entry = galleryListEntry(id, PublishedGalleryKind::publicWeb, paths);
        // Progress is reported before the completion, as in an upload that was under way.
        request.progress(0, PublishPhase::uploading(0.5));
        request.completion(entry);
        return entry;
    }

    platform::testing::TestTimeScope time;
    QuickFakeService service;
    // Given no file, unlike a store made with a path, so the list exists only for the length of
    // one test.
    quillmarsh::PublishedGalleryStore store{std::nullopt};
    quillmarsh::WebPublishActivity activity;
    // Declared after the service, store and activity whose addresses it was given, so it is
    // destroyed before them.
    std::unique_ptr<QuickWebPublish> quick;
    int checks = 0;
    int beeps = 0;
    bool cancelCheck = false;
    bool confirm = true;
    std::string failing;
    std::vector<bool> notices;
    std::vector<quillmarsh::QuickUnpublishQuestion> questions;
    std::vector<std::string> withdrawn;
    std::vector<std::string> opened;
    std::string clipboard;
    std::vector<std::string> logged;
    // Atomic because the assetID port may run on another thread than the one that reads the count.
    std::atomic<int> sidecarsReadOnMain{0};
};

TEST_F(QuickWebPublishTest, ToggleOnNewPhotosPublishesOnePageAndCopiesItsLink) {
    // Both photos lie in /Trip, and the folder's name becomes the page title expected below.
    quick->toggle(photos({"/Trip/a.jpg", "/Trip/b.jpg"}));
    time.runUntilIdle();
    ASSERT_EQ(service.requests.size(), 1u);
    // Refers into the request vector, so it holds only while no further request is added. The
    // second press below adds none.
    const auto& request = service.requests[0];
    EXPECT_EQ(request.title, "Trip");
    EXPECT_EQ(request.size, PublishSizeOption::web);
    EXPECT_EQ(request.access, PublishLinkAccess::anyoneWithLink);
    EXPECT_EQ(request.destination, PublishDestination::publicWeb);
    EXPECT_TRUE(quick->isBusy());
    EXPECT_EQ(activity.uploadingPaths.get().size(), 2u);

    quick->toggle(photos({"/Trip/c.jpg"}));  // a second press while busy
    time.runUntilIdle();
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(service.requests.size(), 1u);

    // The results are checked with no further run of the loop: the completion clears the busy
    // state, copies the link and lists the gallery within the call.
    const PublishedGalleryEntry entry = succeed("G1");
    EXPECT_FALSE(quick->isBusy());
    EXPECT_EQ(clipboard, entry.link.absoluteString());
    EXPECT_EQ(logged.back(), "⚡️ Ctrl+J publish: online — link negli appunti: " +
                                 entry.link.absoluteString());
    EXPECT_EQ(galleryListIDs(store), std::vector<std::string>{"G1"});
    EXPECT_TRUE(activity.uploadingPaths.get().empty());
    EXPECT_EQ(activity.rows.get()[0].phase, PublishPhase::done());
    EXPECT_TRUE(notices.empty());
}

TEST_F(QuickWebPublishTest, ToggleOnPhotosAllOnlineAsksToWithdrawEveryPageHoldingThem) {
    store.upsert(galleryListEntry("A", PublishedGalleryKind::publicWeb, {"/p/a.jpg", "/p/x.jpg"}));
    store.upsert(galleryListEntry("B", PublishedGalleryKind::publicWeb, {"/p/b.jpg"}));
    // The iCloud share also holds a.jpg but is no web page, so it is neither counted in the
    // question nor withdrawn.
    store.upsert(galleryListEntry("S", PublishedGalleryKind::iCloudShare, {"/p/a.jpg"}));

    confirm = false;
    quick->toggle(photos({"/p/a.jpg", "/p/b.jpg"}));
    time.runUntilIdle();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].message, "Unpublish 2 web galleries?");
    // The newest entry is named first. Page A holds 2 photos and page B 1, which makes 3 in all:
    // x.jpg counts although it is not selected, because a page is withdrawn as a whole.
    EXPECT_TRUE(questions[0].informativeText.starts_with(
        "“Gallery B”, “Gallery A” — 3 photos in all — will be removed from the public site. "));
    EXPECT_TRUE(withdrawn.empty());
    EXPECT_FALSE(quick->isBusy());
    // When everything selected is online the question comes without a content check, and a refusal
    // ends the command there.
    EXPECT_EQ(checks, 0);

    confirm = true;
    // B is withdrawn first and succeeds, then A fails. That single failure gives the one beep, and
    // the command still ends.
    failing = "A";
    quick->toggle(photos({"/p/a.jpg", "/p/b.jpg"}));
    time.runUntilIdle();
    EXPECT_EQ(withdrawn, (std::vector<std::string>{"B", "A"}));
    // The failed withdrawal stays listed; the other goes.
    EXPECT_EQ(galleryListIDs(store), (std::vector<std::string>{"S", "A"}));
    EXPECT_EQ(beeps, 1);
    EXPECT_FALSE(quick->isBusy());
}

TEST_F(QuickWebPublishTest, UnpublishQuestionNamesOnePageAndItsCount) {
    auto one = galleryListEntry("A", PublishedGalleryKind::publicWeb, {"/p/a.jpg"});
    auto question = QuickWebPublish::unpublishQuestion({one});
    EXPECT_EQ(question.message, "Unpublish “Gallery A”?");
    EXPECT_TRUE(question.informativeText.starts_with(
        "Its 1 photo will be removed from the public site. Anyone with the link"));
    // The number in the text comes from photoCount, not from the listed paths: the entry still has
    // one path, yet the text now says 4 photos.
    one.photoCount = 4;
    EXPECT_TRUE(
        QuickWebPublish::unpublishQuestion({one}).informativeText.starts_with("Its 4 photos "));
    EXPECT_EQ(question.unpublishTitle, "Unpublish");
    EXPECT_EQ(question.cancelTitle, "Cancel");
}

// An Italian session asks in Italian, for one page and for several.
TEST_F(QuickWebPublishTest, UnpublishQuestionIsInTheSessionsLanguage) {
    // Starts from clean translation state, so that the result does not depend on which tests ran
    // before.
    platform::L10n::resetForTesting();
    quillmarsh::PublishingTexts::registerTranslations();
    platform::L10n::setLanguage("it_IT");
    auto one = galleryListEntry("A", PublishedGalleryKind::publicWeb, {"/p/a.jpg"});
    // Two photos here and one in the first gallery give the "3 foto in tutto" expected below.
    auto two = galleryListEntry("B", PublishedGalleryKind::publicWeb, {"/p/b.jpg", "/p/c.jpg"});
    const auto single = QuickWebPublish::unpublishQuestion({one});
    const auto several = QuickWebPublish::unpublishQuestion({one, two});
    // The language is shared by the whole process, so it is put back before any check. Both
    // questions already hold their finished texts.
    platform::L10n::resetForTesting();
    EXPECT_EQ(single.message, "Ritirare “Gallery A”?");
    EXPECT_EQ(single.informativeText,
              "1 foto sarà rimossa dal sito pubblico. Chi ha il link non potrà più aprirla. "
              "L'operazione non si può annullare.\n\nTutto ciò che hai selezionato è già online: "
              "per questo il comando ritirerebbe invece di pubblicare.");
    EXPECT_EQ(several.message, "Ritirare 2 gallerie web?");
    EXPECT_TRUE(several.informativeText.starts_with(
        "“Gallery A”, “Gallery B” — 3 foto in tutto — saranno rimosse dal sito pubblico. "));
    EXPECT_EQ(single.unpublishTitle, "Ritira");
    EXPECT_EQ(single.cancelTitle, "Annulla");
}

TEST_F(QuickWebPublishTest, ToggleLeavesOutWhatTheFilterDoesNotPass) {
    struct Case {
        const char* name;
        std::vector<URL> selection;
        bool cancelled;
        std::size_t published;  // photos sent; 0 = nothing
        std::vector<bool> notices;
        int beeps;
    };
    // Stays the only listed gallery through all the cases, since no case publishes successfully.
    // Each case therefore starts from the same list.
    store.upsert(galleryListEntry("A", PublishedGalleryKind::publicWeb, {"/p/a.jpg"}));
    // In the third case only a.jpg passes, and it is already online, so nothing is sent; A is
    // still listed in the last case, so it was not withdrawn either. In the last case a.jpg and
    // n.jpg pass and both are sent, because one of them is not online yet.
    const std::vector<Case> cases{
        {"cancelled check", photos({"/p/n.jpg"}), true, 0, {}, 0},
        {"nothing verified", photos({"/p/blocked1.jpg", "/p/blocked2.jpg"}), false, 0, {false}, 1},
        {"verified ones already online",
         photos({"/p/a.jpg", "/p/blocked.jpg"}),
         false,
         0,
         {true},
         1},
        // Its publication then fails, which sounds the alert.
        {"some verified and new",
         photos({"/p/a.jpg", "/p/n.jpg", "/p/blocked.jpg"}),
         false,
         2,
         {true},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is shared by all cases of the loop, so what the previous case recorded is
        // cleared first.
        service.requests.clear();
        notices.clear();
        beeps = 0;
        cancelCheck = c.cancelled;
        quick->toggle(c.selection);
        time.runUntilIdle();
        if (c.published == 0) {
            EXPECT_TRUE(service.requests.empty());
            // A command that sends nothing must also stop being busy, or the next case would only
            // beep as a second press.
            EXPECT_FALSE(quick->isBusy());
        } else {
            ASSERT_EQ(service.requests.size(), 1u);
            EXPECT_EQ(service.requests[0].urls.size(), c.published);
            service.requests[0].completion(std::unexpected(PublishError::quotaExceeded()));
            EXPECT_FALSE(quick->isBusy());
            // The failed publication adds no entry.
            EXPECT_EQ(galleryListIDs(store), std::vector<std::string>{"A"});
        }
        EXPECT_EQ(notices, c.notices);
        EXPECT_EQ(beeps, c.beeps);
    }
}

TEST_F(QuickWebPublishTest, SinglePhotoLinkComesFromTheListOrFromANewOnePhotoPage) {
    store.upsert(galleryListEntry("ONE", PublishedGalleryKind::publicWeb, {"/p/a.jpg"}));
    // The photo is already on a page of its own, so its link comes from the list and no content
    // check runs.
    quick->copySinglePhotoLink(URL::fileURL("/p/a.jpg"));
    time.runUntilIdle();
    EXPECT_EQ(clipboard, "http://127.0.0.1:8765/gallery/?g=ONE");
    EXPECT_EQ(checks, 0);

    // No page holds this photo yet, so the command publishes one first and opens it when the
    // upload completes.
    quick->openPublishedPage(photos({"/Trip/b.jpg"}));
    time.runUntilIdle();
    ASSERT_EQ(service.requests.size(), 1u);
    EXPECT_EQ(service.requests[0].title, "Trip");
    succeed("TWO");
    EXPECT_EQ(opened, std::vector<std::string>{"http://127.0.0.1:8765/gallery/?g=TWO"});
    EXPECT_FALSE(quick->isBusy());

    // Collects every call of the callback, so the size check proves it was called exactly once,
    // with no link, after the photo was blocked.
    std::vector<std::optional<URL>> links;
    quick->withSinglePhotoLink(URL::fileURL("/p/blocked.jpg"),
                               [&](std::optional<URL> link) { links.push_back(link); });
    time.runUntilIdle();
    ASSERT_EQ(links.size(), 1u);
    EXPECT_FALSE(links[0].has_value());
    EXPECT_EQ(notices, std::vector<bool>{false});
    // Still the one request from /Trip/b.jpg: a blocked photo is never sent.
    EXPECT_EQ(service.requests.size(), 1u);
}

TEST_F(QuickWebPublishTest, OpenPageNeedsOnePageHoldingEverySelectedPhoto) {
    store.upsert(galleryListEntry("A", PublishedGalleryKind::publicWeb, {"/p/a.jpg", "/p/b.jpg"}));
    store.upsert(galleryListEntry("C", PublishedGalleryKind::publicWeb, {"/p/c.jpg"}));
    quick->openPublishedPage(photos({"/p/a.jpg", "/p/b.jpg"}));
    time.runUntilIdle();
    EXPECT_EQ(opened, std::vector<std::string>{"http://127.0.0.1:8765/gallery/?g=A"});
    // The photos are matched by their standardized paths.
    quick->openPublishedPage(photos({"/p/x/../a.jpg", "/p/./b.jpg"}));
    time.runUntilIdle();
    EXPECT_EQ(opened.size(), 2u);
    // Drops the link just opened, so the count of 1 at the end shows that the two calls below
    // opened nothing.
    opened.resize(1);
    // Both photos are online but on different pages, so no single page can be opened. The command
    // beeps instead of publishing a new page for the pair.
    quick->openPublishedPage(photos({"/p/a.jpg", "/p/c.jpg"}));
    time.runUntilIdle();
    // An empty selection beeps too, which makes the second of the two beeps.
    quick->openPublishedPage({});
    time.runUntilIdle();
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(beeps, 2);
    EXPECT_TRUE(service.requests.empty());
}

}  // namespace
