/*
 * Drives the publish sheet's view model by hand, with no real service and no real content check.
 * The fake service and the fixture's ports only store the callbacks they are given, and a test
 * fires them when it wants an answer, so each state in between can be inspected. The usual path is
 * open(), then ready(), which answers the account and the content check, then publish(), then
 * progress and completion on the stored request. Content check callbacks take effect only once the
 * main loop has run, while those of the account and of a request act at once. The gallery store
 * and the upload activity belong to the fixture and outlive the model, which lets a test close the
 * sheet halfway through.
 */
#include <gtest/gtest.h>

#include "app/publishing/PublishViewModel.hpp"
#include "app/publishing/PublishedGalleryStore.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace {

using quillmarsh::PublishContentReport;
using quillmarsh::PublishContentUnverifiedReason;
using quillmarsh::PublishContentVerdict;
using quillmarsh::PublishDestination;
using quillmarsh::PublishedGalleryEntry;
using quillmarsh::PublishError;
using quillmarsh::PublishLinkAccess;
using quillmarsh::PublishPhase;
using quillmarsh::PublishSheetService;
using quillmarsh::PublishSizeOption;
using quillmarsh::PublishViewModel;
using SheetState = quillmarsh::PublishViewModel::State::Kind;

platform::URL sheetPhoto(const std::string& path) { return platform::URL::fileURL(path); }

// Answers nothing by itself. A test that forgets to call a stored completion leaves the model
// checking or publishing.
struct SheetFakeService final : PublishSheetService {
    struct Request {
        std::string title;
        std::vector<platform::URL> urls;
        PublishSizeOption size;
        PublishLinkAccess access;
        Progress progress;
        PublishCompletion completion;
    };
    // Holds the latest completion only; a second check replaces the first one's.
    void checkAccount(AccountCompletion completion) override {
        ++accountChecks;
        account = std::move(completion);
    }
    // The destination is not recorded, so tests see its effect only through the size and access
    // that arrive.
    void publish(std::string title, std::vector<platform::URL> urls, PublishSizeOption size,
                 PublishLinkAccess access, PublishDestination, Progress progress,
                 PublishCompletion completion) override {
        // Requests pile up and stay callable after the model is gone. Adding one may move the
        // others, so a reference to a request must not be held across another publish.
        requests.push_back({std::move(title), std::move(urls), size, access, std::move(progress),
                            std::move(completion)});
    }
    // Only counts. The test has to send the cancelled completion itself, as a service that stops
    // later would.
    void cancel() override { ++cancels; }

    int accountChecks = 0;
    int cancels = 0;
    AccountCompletion account;
    std::vector<Request> requests;
};

class PublishViewModelTest : public ::testing::Test {
protected:
    // Builds a model whose content check waits for the test: the URLs and both callbacks land in
    // members, and contentChecks tells how often it was started.
    std::unique_ptr<PublishViewModel> open(std::vector<platform::URL> urls,
                                           PublishDestination destination,
                                           std::optional<std::string> title = std::nullopt) {
        quillmarsh::PublishViewModelPorts ports;
        ports.checkContent = [this](std::vector<platform::URL> checked,
                                    quillmarsh::PublishViewModelPorts::ContentProgress progress,
                                    quillmarsh::PublishViewModelPorts::ContentCompletion done) {
            ++contentChecks;
            contentURLs = std::move(checked);
            contentProgress = std::move(progress);
            contentDone = std::move(done);
        };
        ports.copyText = [this](const std::string& text) { clipboard = text; };
        ports.log = [this](const std::string& line) { logged.push_back(line); };
        // Plain pointers to fixture members, so the model must not outlive the fixture.
        ports.store = &store;
        ports.activity = &activity;
        return std::make_unique<PublishViewModel>(std::move(urls), std::move(title), destination,
                                                  service, std::move(ports));
    }
    // Starts the checks, answers the account and the content check.
    void ready(PublishViewModel& model, std::vector<PublishContentVerdict> verdicts) {
        // Must come first, since it is what fills service.account and contentDone. The empty
        // account answer means success, and verdicts are matched to the URLs by position.
        model.startChecks();
        service.account({});
        contentDone(PublishContentReport{contentURLs, std::move(verdicts)});
        // The report is delivered through the main loop; without this the model would still count
        // the check as unfinished.
        time.runUntilIdle();
    }
    // Builds an equal entry at each call, so a test can compare against a second one.
    PublishedGalleryEntry galleryEntry() {
        PublishedGalleryEntry entry;
        entry.id = "g1";
        entry.title = "Trip";
        entry.link = *platform::URL::fromString("https://gallery.example/g/g1");
        return entry;
    }

    platform::testing::TestTimeScope time;
    SheetFakeService service;
    quillmarsh::PublishedGalleryStore store{std::nullopt};
    quillmarsh::WebPublishActivity activity;
    int contentChecks = 0;
    std::vector<platform::URL> contentURLs;
    quillmarsh::PublishViewModelPorts::ContentProgress contentProgress;
    quillmarsh::PublishViewModelPorts::ContentCompletion contentDone;
    std::string clipboard;
    std::vector<std::string> logged;
    std::vector<platform::URL> fourPhotos{sheetPhoto("/p/trip/a.jpg"), sheetPhoto("/p/trip/b.jpg"),
                                          sheetPhoto("/p/trip/c.jpg"), sheetPhoto("/p/trip/d.jpg")};
    // Verdicts for fourPhotos by position: a and d pass, b is blocked, c could not be analysed. A
    // request therefore holds two photos, and its positions 0 and 1 stand for items 0 and 3.
    std::vector<PublishContentVerdict> mixed{
        PublishContentVerdict::verified(), PublishContentVerdict::blocked(),
        PublishContentVerdict::unverifiable(PublishContentUnverifiedReason::analysisFailed),
        PublishContentVerdict::verified()};
};

// Paths are normalised before the folders are compared, so "/p/x/../Trip" counts as "/p/Trip". A
// photo directly under the root has no folder name to offer and gives its own, less the last
// extension only: "a.photo.jpg" becomes "a.photo". No photos give an empty title.
TEST(PublishViewModelTitleTest, ProposesTheSharedFolderElseTheFirstPhotosName) {
    struct Case {
        std::vector<std::string> paths;
        std::string title;
    } cases[] = {
        {{"/p/Trip/a.jpg", "/p/Trip/b.jpg"}, "Trip"},
        {{"/p/Trip/a.jpg", "/p/x/../Trip/b.jpg"}, "Trip"},
        {{"/p/Trip/a.jpg", "/p/Home/b.jpg"}, "a"},
        {{"/a.photo.jpg"}, "a.photo"},
        {{}, ""},
    };
    for (const Case& c : cases) {
        std::vector<platform::URL> urls;
        for (const auto& path : c.paths) urls.push_back(sheetPhoto(path));
        EXPECT_EQ(PublishViewModel::defaultTitle(urls), c.title)
            << ::testing::PrintToString(c.paths);
    }
}

TEST_F(PublishViewModelTest, ChecksRunOnceAndTheAccountDecidesBlockedOrReady) {
    auto model = open(fourPhotos, PublishDestination::iCloudShare);
    // The model is in the checking state before any check has been started, and the total is known
    // from the photos alone.
    EXPECT_EQ(model->state.get().kind, SheetState::checking);
    EXPECT_EQ(model->contentCheck.get().total, 4);
    model->startChecks();
    model->startChecks();
    EXPECT_EQ(contentChecks, 1);
    EXPECT_EQ(service.accountChecks, 2);  // still checking: asked again
    // Answers the second check, whose completion replaced the first.
    service.account(std::unexpected(PublishError::notSignedIn()));
    EXPECT_EQ(model->state.get().kind, SheetState::blocked);
    EXPECT_EQ(model->state.get().message, PublishError::notSignedIn().description());
    // Once blocked, starting again asks neither the account nor the content check.
    model->startChecks();
    EXPECT_EQ(service.accountChecks, 2);
    EXPECT_EQ(contentChecks, 1);

    // Progress arrives off the main thread and lands on it; a late one after
    // the report changes nothing.
    contentProgress(2, 4);
    // Still 0: the report waits in the main loop and touches no state on the calling thread.
    EXPECT_EQ(model->contentCheck.get().done, 0);
    time.runUntilIdle();
    EXPECT_EQ(model->contentCheck.get().done, 2);
    contentDone(PublishContentReport{contentURLs, mixed});
    contentProgress(3, 4);
    time.runUntilIdle();
    ASSERT_TRUE(model->contentCheck.get().finished());
    // Verdicts reach the items even though the account has blocked the sheet; the two checks do
    // not depend on each other.
    EXPECT_EQ(model->items.get()[1].content, PublishContentVerdict::blocked());
}

// Follows one share from a refused early publish to the copied link.
TEST_F(PublishViewModelTest, SendsOnlyVerifiedPhotosAndFollowsTheirProgress) {
    auto model = open(fourPhotos, PublishDestination::iCloudShare);
    model->publish(PublishSizeOption::fullRes);  // check not over yet
    EXPECT_TRUE(service.requests.empty());
    ready(*model, mixed);
    // A share keeps the access the user chose, unlike a web page.
    model->linkAccess.set(PublishLinkAccess::invitedOnly);
    // Blanks of every kind, a no-break space and a line separator among them.
    model->title.set(" \u00a0\u2028\t\n");
    // The blank title falls back to the proposed one, the folder name "trip", which is also
    // written back to the field.
    model->publish(PublishSizeOption::fullRes);
    model->publish(PublishSizeOption::fullRes);  // already publishing
    ASSERT_EQ(service.requests.size(), 1u);
    const auto& request = service.requests[0];
    // Photos b and c are left out, and the order of the rest is kept.
    EXPECT_EQ(request.urls, (std::vector<platform::URL>{fourPhotos[0], fourPhotos[3]}));
    EXPECT_EQ(request.size, PublishSizeOption::fullRes);
    EXPECT_EQ(request.access, PublishLinkAccess::invitedOnly);
    EXPECT_EQ(request.title, "trip");
    EXPECT_EQ(model->title.get(), "trip");
    EXPECT_EQ(model->state.get().kind, SheetState::publishing);
    // One line for three calls: the publish before the report and the repeated one log nothing.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], "🔞 PUBLISH: 2 foto verificate su 4 — 1 bloccate, 1 non verificabili "
                         "restano fuori");

    // The position counts within the request, not the sheet: 1 is d.jpg, which is item 3.
    request.progress(1, PublishPhase::uploading(0.5));
    request.progress(7, PublishPhase::done());  // out of range: ignored
    EXPECT_EQ(model->items.get()[3].phase, PublishPhase::uploading(0.5));
    // Item 1 is the blocked b.jpg. It would change if the request's position were used on the
    // sheet unmapped.
    EXPECT_EQ(model->items.get()[1].phase, PublishPhase::waiting());
    EXPECT_TRUE(activity.rows.get().empty());  // a share is not a web upload

    // Success does three things with no further call: the entry is kept, its link goes to the
    // clipboard and the gallery is put in the store.
    request.completion(galleryEntry());
    EXPECT_EQ(model->state.get().kind, SheetState::done);
    EXPECT_EQ(model->publishedEntry(), galleryEntry());
    EXPECT_TRUE(model->linkWasCopied.get());
    EXPECT_EQ(clipboard, "https://gallery.example/g/g1");
    ASSERT_FALSE(store.entries.get().empty());
    EXPECT_EQ(store.entries.get().front().id, "g1");
    EXPECT_EQ(logged.back(), "🔗 PUBLISH: link negli appunti — https://gallery.example/g/g1");
}

// For a web page the sheet's choices give way: original becomes web size and invitedOnly becomes
// anyoneWithLink. A title given at the start is used as it is.
TEST_F(PublishViewModelTest, WebPagesGoAtWebSizeToAnyoneAndShowInTheActivity) {
    auto model = open(fourPhotos, PublishDestination::publicWeb, "Mine");
    ready(*model, mixed);
    model->linkAccess.set(PublishLinkAccess::invitedOnly);
    model->publish(PublishSizeOption::original);
    ASSERT_EQ(service.requests.size(), 1u);
    EXPECT_EQ(service.requests[0].size, PublishSizeOption::web);
    EXPECT_EQ(service.requests[0].access, PublishLinkAccess::anyoneWithLink);
    EXPECT_EQ(service.requests[0].title, "Mine");
    // Only the verified photos count as uploading.
    EXPECT_EQ(activity.uploadingPaths.get(), (std::set<std::string>{"/p/trip/a.jpg", "/p/trip/d.jpg"}));
    service.requests[0].progress(0, PublishPhase::failed("Too large"));
    EXPECT_EQ(activity.rows.get()[0].phase, PublishPhase::failed("Too large"));

    // Closing the window ends the uploads, and a gallery that went online
    // all the same is listed.
    model.reset();
    // The model is gone, so this callback may rely only on what outlives it, such as the store.
    service.requests[0].completion(galleryEntry());
    EXPECT_TRUE(activity.uploadingPaths.get().empty());
    ASSERT_EQ(store.entries.get().size(), 1u);
    EXPECT_EQ(store.entries.get().front().id, "g1");
    // With the sheet closed the link is not copied, though the gallery is listed.
    EXPECT_TRUE(clipboard.empty());
}

// Covers the ways back from publishing: a cancel leads to ready, an error to failed.
TEST_F(PublishViewModelTest, CancelReturnsToReadyAndOnlyNetworkFailuresRetry) {
    auto model = open(fourPhotos, PublishDestination::iCloudShare);
    ready(*model, mixed);
    model->cancelPublishing();  // not publishing: nothing
    EXPECT_EQ(service.cancels, 0);
    model->publish(PublishSizeOption::web);
    service.requests[0].progress(0, PublishPhase::done());
    service.requests[0].progress(1, PublishPhase::uploading(0.3));
    // Only asks the service to stop. The state stays publishing until the completion arrives,
    // because photos may still be under way.
    model->cancelPublishing();
    EXPECT_EQ(service.cancels, 1);
    EXPECT_EQ(model->state.get().kind, SheetState::publishing);
    service.requests[0].completion(std::unexpected(PublishError::cancelled()));
    EXPECT_EQ(model->state.get().kind, SheetState::ready);
    // A photo that was done stays done, and the one at 0.3 goes back to waiting, so doneCount is
    // 1.
    EXPECT_EQ(model->items.get()[0].phase, PublishPhase::done());
    EXPECT_EQ(model->items.get()[3].phase, PublishPhase::waiting());
    EXPECT_EQ(model->doneCount(), 1);

    struct Case {
        PublishError error;
        bool retryable;
    } cases[] = {{PublishError::network(), true}, {PublishError::quotaExceeded(), false}};
    // The second round publishes from the failed state the first one left. The retryable flag only
    // describes the error; publish is accepted after either.
    for (const Case& c : cases) {
        model->publish(PublishSizeOption::fullRes);
        // back() is the request just made; the cancelled one is still at the front.
        service.requests.back().completion(std::unexpected(c.error));
        EXPECT_EQ(model->state.get().kind, SheetState::failed);
        EXPECT_EQ(model->state.get().message, c.error.description());
        EXPECT_EQ(model->state.get().retryable, c.retryable);
    }
    // Retry sends the same verified photos with the size now chosen.
    model->publish(PublishSizeOption::original);
    EXPECT_EQ(service.requests.back().urls, service.requests.front().urls);
    EXPECT_EQ(service.requests.back().size, PublishSizeOption::original);
    // Was done before the cancel: a new publish starts all phases over.
    EXPECT_EQ(model->items.get()[0].phase, PublishPhase::waiting());
}

// With no verified photo, publish sends no request and leaves the sheet ready, without turning it
// into a failure.
TEST_F(PublishViewModelTest, NothingVerifiedPublishesNothing) {
    auto model = open({sheetPhoto("/p/a.jpg")}, PublishDestination::iCloudShare);
    ready(*model, {PublishContentVerdict::blocked()});
    model->publish(PublishSizeOption::web);
    EXPECT_TRUE(service.requests.empty());
    EXPECT_EQ(model->state.get().kind, SheetState::ready);
}

}  // namespace
