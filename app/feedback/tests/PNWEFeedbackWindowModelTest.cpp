// The classic feedback form headless: screenshots pasted and removed, what
// Send builds and hands on, and each outcome on the stepped clock.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/feedback/FeedbackDelivery.hpp"
#include "app/feedback/PNWEFeedbackWindowModel.hpp"
#include "app/feedback/tests/FeedbackItalianSession.hpp"
#include "platform/Date.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

using Model = PNWEFeedbackWindowModel;
using DeliveryState = PNWEFeedbackDelivery::State;

// A screenshot whose PNG is its tag, or one that cannot be encoded.
class WindowFakeShot final : public PNWEFeedbackScreenshot {
public:
    explicit WindowFakeShot(std::optional<std::string> png) : png_(std::move(png)) {}
    std::optional<std::string> pngData() const override { return png_; }

private:
    std::optional<std::string> png_;
};

// The bytes are the tag plus the index, so windowShots(3) holds "p0", "p1" and "p2", and a count
// of zero gives an empty list. A test can thus read from pngData() which screenshot ended up at
// which position.
std::vector<PNWEFeedbackScreenshotRef> windowShots(int count, std::string_view tag = "p") {
    std::vector<PNWEFeedbackScreenshotRef> out;
    for (int i = 0; i < count; ++i)
        out.push_back(std::make_shared<WindowFakeShot>(fmt::format("{}{}", tag, i)));
    return out;
}

// One call of the submit hook. The completion is stored without being called, so the test decides
// when the report ends and with which outcome.
struct WindowSubmission {
    nlohmann::json body;
    double id = 0;
    PNWEFeedbackQueue::Completion completion;
};

// A model whose hooks record what it hands on. The hooks capture this, so a WindowForm must stay
// where it was built. The two vectors are declared before the model, which means they exist before
// a hook can run and are destroyed after the form has dropped its reference to the model.
struct WindowForm {
    std::vector<WindowSubmission> submitted;
    std::vector<std::string> logged;
    std::shared_ptr<Model> model = Model::create({
        .submit = [this](nlohmann::json body, double id,
                         PNWEFeedbackQueue::Completion done) {
            submitted.push_back({std::move(body), id, std::move(done)});
        },
        .appContext = [] { return nlohmann::json{{"locale", "de_DE"}}; },
        .host = [] { return std::string("desk"); },
        .log = [this](std::string_view line) { logged.emplace_back(line); },
    });
};

// Earlier and new screenshots together may not pass six. With 3 held and 4 pasted, three still fit
// and one is counted as left out; 2 and 4 land exactly on six, which clears the status line. A
// form that is already full has a text of its own.
TEST(PNWEFeedbackWindowModel, PastingKeepsAtMostSixAndSaysWhatWasLeftOut) {
    struct Case {
        int held, pasted, expectedCount;
        std::string expectedStatus;
    };
    const Case cases[] = {
        {3, 4, 6, "Up to 6 screenshots per report — 1 were not added."},
        {0, 8, 6, "Up to 6 screenshots per report — 2 were not added."},
        {6, 1, 6, "Up to 6 screenshots per report — nothing was added."},
        {2, 4, 6, ""},
        {0, 1, 1, ""},
        {3, 0, 3, "left alone"},  // nothing readable: not even the status line changes
    };
    for (const auto& c : cases) {
        WindowForm form;
        form.model->addPastedImages(windowShots(c.held, "old"));
        // This marker shows whether the second paste writes to the status line. A paste that fits
        // replaces it with an empty text, and an empty paste must leave it standing.
        form.model->statusText.set("left alone");
        form.model->addPastedImages(windowShots(c.pasted, "new"));
        const auto held = form.model->images.get();
        EXPECT_EQ(static_cast<int>(held.size()), c.expectedCount) << c.held << "+" << c.pasted;
        EXPECT_EQ(form.model->statusText.get(), c.expectedStatus) << c.held << "+" << c.pasted;
        // The earlier ones stay first, the new ones follow in paste order.
        if (c.held < 6 && c.pasted > 0) {
            // The index equal to the held count is the first slot after the old screenshots: with
            // 3 held, held[3] must be "new0".
            EXPECT_EQ(*held[static_cast<std::size_t>(c.held)]->pngData(), "new0");
        }
    }
}

TEST(PNWEFeedbackWindowModel, RemovingTakesOneByIndexAndIgnoresAStaleIndex) {
    WindowForm form;
    form.model->addPastedImages(windowShots(3));
    form.model->statusText.set("kept");
    form.model->removeImage(0);
    ASSERT_EQ(form.model->images.get().size(), 2u);
    EXPECT_EQ(*form.model->images.get()[0]->pngData(), "p1");
    EXPECT_EQ(*form.model->images.get()[1]->pngData(), "p2");
    // Two screenshots are left, so the valid indexes are 0 and 1. The values tried are one just
    // past the end, one far past it and a negative one, and none may remove a screenshot or touch
    // the status line.
    for (int stale : {2, 7, -1}) form.model->removeImage(stale);
    EXPECT_EQ(form.model->images.get().size(), 2u);
    EXPECT_EQ(form.model->statusText.get(), "kept");
}

TEST(PNWEFeedbackWindowModel, SendRefusesAnEmptyReportAndSendsScreenshotsWithAnEmptyMessage) {
    platform::testing::TestTimeScope time;
    WindowForm form;
    // Spaces, tabs and newlines alone count as no message. Without a screenshot nothing reaches
    // the submit hook, and Send stays enabled so the user can go on.
    form.model->message.set("  \n\t \n");
    form.model->submitFeedback();
    EXPECT_TRUE(form.submitted.empty());
    EXPECT_EQ(form.model->statusText.get(), "Add a message or a screenshot first.");
    EXPECT_TRUE(form.model->sendEnabled.get());

    // The blank text is still in the field. One screenshot is enough to send, and the body then
    // carries the trimmed, empty message.
    form.model->addPastedImages(windowShots(1));
    form.model->submitFeedback();
    ASSERT_EQ(form.submitted.size(), 1u);
    EXPECT_EQ(form.submitted[0].body["message"], "");
    EXPECT_EQ(form.model->statusText.get(), "Sending…");
    // The completion has not been called yet, so the report counts as under way and Send stays
    // disabled.
    EXPECT_FALSE(form.model->sendEnabled.get());
}

// The body is the "window" report of the trimmed text; a screenshot that does
// not encode is left out and the others keep their positions; the log line
// names the id the outbox gets, as whole milliseconds.
TEST(PNWEFeedbackWindowModel, TheReportNamesScreenshotsByPositionAndTheLogShowsTheId) {
    platform::testing::TestTimeScope time;
    // Moves the clock by 12.3456 ms to give the id a fractional part. With a whole number, a
    // rounded id could not be told from an unrounded one.
    time.clock().advance(0.0123456);
    WindowForm form;
    form.model->message.set("\n  The grid froze  \n");
    auto held = windowShots(3);
    // The failing screenshot sits in the middle, so the names show whether they are numbered by
    // position or by how many were encoded.
    held[1] = std::make_shared<WindowFakeShot>(std::nullopt);
    form.model->addPastedImages(held);
    form.model->submitFeedback();
    ASSERT_EQ(form.submitted.size(), 1u);
    // These names refer into the recorded submission and stay valid because nothing more is
    // submitted in this test.
    const auto& [body, id, completion] = form.submitted[0];

    EXPECT_EQ(id, platform::Date::now().unixTime() * 1000.0);  // not rounded
    EXPECT_NE(id, std::floor(id));
    EXPECT_EQ(body["type"], "feedback");
    EXPECT_EQ(body["message"], "The grid froze");
    // The id keeps its fraction while ts is the same moment rounded down, as 12.3456 would become
    // 12.
    EXPECT_EQ(body["ts"], static_cast<long long>(std::floor(id)));
    EXPECT_EQ(body["context"]["source"], "window");
    EXPECT_EQ(body["context"]["host"], "desk");
    EXPECT_EQ(body["context"]["locale"], "de_DE");
    // The first and third screenshots keep the numbers 1 and 3; number 2 is skipped, not given to
    // the next one.
    EXPECT_EQ(body["images"],
              nlohmann::json::parse(R"([{"dataB64":"cDA=","mime":"image/png","name":"screenshot-1.png"},
                                         {"dataB64":"cDI=","mime":"image/png","name":"screenshot-3.png"}])"));
    ASSERT_EQ(form.logged.size(), 1u);
    // The log counts the 3 screenshots held in the form, although only two were encoded into the
    // body.
    EXPECT_EQ(form.logged[0],
              fmt::format("📨 Feedback submitted (id {}, 3 screenshot(s))",
                          static_cast<long long>(std::floor(id))));
}

TEST(PNWEFeedbackWindowModel, EachOutcomeShowsItsTextAndClosesOrAlerts) {
    struct Case {
        PNWEFeedbackDelivery outcome;
        std::string status;
        std::optional<double> closesAfter;  // none: stays open with an alert
    };
    // The delay follows the state: 0.8 seconds when delivered, 1.8 when queued, no closing when
    // refused. Three of the queued reasons share the offline text, and only the missing service
    // changes it.
    const Case cases[] = {
        {{DeliveryState::delivered, ""}, std::string(Model::thanksText), 0.8},
        {{DeliveryState::queued, std::string(PNWEFeedbackQueue::offlineReason)},
         std::string(Model::offlineText), 1.8},
        {{DeliveryState::queued, "the server is busy (HTTP 503) — will retry"},
         std::string(Model::offlineText), 1.8},
        {{DeliveryState::queued, std::string(PNWEFeedbackQueue::notSavedReason)},
         std::string(Model::offlineText), 1.8},
        // Nothing is sent later when no service is set up: no offline promise.
        {{DeliveryState::queued, std::string(noServiceReason)},
         "Your feedback is queued: no feedback service is set up — it stays on this computer.", 1.8},
        {{DeliveryState::failedPermanent, "the server rejected the report (HTTP 400)"}, "", std::nullopt},
    };
    for (const auto& c : cases) {
        platform::testing::TestTimeScope time;
        WindowForm form;
        form.model->show();
        form.model->message.set("It broke");
        form.model->addPastedImages(windowShots(2));
        form.model->submitFeedback();
        ASSERT_EQ(form.submitted.size(), 1u);
        form.submitted[0].completion(c.outcome);
        const std::string what = std::string(c.outcome.stateName()) + " " + c.outcome.reason;
        EXPECT_EQ(form.model->statusText.get(), c.status) << what;
        if (c.closesAfter) {
            // Send stays disabled while the closing text shows, so the report just handed over
            // cannot be sent a second time.
            EXPECT_FALSE(form.model->sendEnabled.get()) << what;
            // Checks the form on both sides of the delay: for 0.8 seconds it is still shown at
            // 0.75 and hidden at 0.85.
            time.advanceAndRun(*c.closesAfter - 0.05);
            EXPECT_TRUE(form.model->isShown.get()) << what;
            time.advanceAndRun(0.1);
            EXPECT_FALSE(form.model->isShown.get()) << what;
            // The next showing is an empty form with Send enabled.
            form.model->show();
            EXPECT_EQ(form.model->message.get(), "");
            EXPECT_TRUE(form.model->images.get().empty());
            EXPECT_EQ(form.model->statusText.get(), "");
            EXPECT_TRUE(form.model->sendEnabled.get());
        } else {
            // A refusal puts its reason in the alert, leaves the status line empty and enables
            // Send for another try.
            EXPECT_EQ(form.model->alert.get(),
                      (PNWEFeedbackWindowAlert{"Could not send feedback", c.outcome.reason}));
            EXPECT_TRUE(form.model->sendEnabled.get());
            // Five seconds is past both closing delays, so a close armed by mistake would show
            // here. The text and both screenshots must still be there for the retry.
            time.advanceAndRun(5);
            EXPECT_TRUE(form.model->isShown.get());
            EXPECT_EQ(form.model->message.get(), "It broke");
            EXPECT_EQ(form.model->images.get().size(), 2u);
        }
    }
}

// In an Italian session the alert tells the refusal's reason in Italian, the
// server's own words kept.
TEST(PNWEFeedbackWindowModel, AnItalianSessionAlertsInItalian) {
    // Lives until the end of the test, so the form is built, used and checked within the Italian
    // session.
    const quillmarsh::testing::FeedbackItalianSession italian;
    platform::testing::TestTimeScope time;
    WindowForm form;
    form.model->show();
    form.model->message.set("Si blocca");
    form.model->submitFeedback();
    ASSERT_EQ(form.submitted.size(), 1u);
    form.submitted[0].completion(
        {DeliveryState::failedPermanent, "the server rejected the report (HTTP 400) — bad json"});
    EXPECT_EQ(form.model->alert.get(),
              (PNWEFeedbackWindowAlert{"Impossibile inviare il feedback",
                                       "il server ha rifiutato la segnalazione (HTTP 400) — bad "
                                       "json"}));
}

// A close still due from the last report never hides a form shown again, and
// neither a completion nor a due close keeps a released form alive.
TEST(PNWEFeedbackWindowModel, DelayedClosesAndCompletionsHoldTheFormWeakly) {
    platform::testing::TestTimeScope time;
    {
        WindowForm form;
        form.model->show();
        form.model->message.set("a");
        form.model->submitFeedback();
        form.submitted[0].completion({DeliveryState::delivered, ""});
        time.advanceAndRun(0.5);
        // The delivered outcome made a close due at 0.8 seconds. Showing the form at 0.5 must
        // cancel its effect, so the form is still open at 2.5.
        form.model->show();
        time.advanceAndRun(2);
        EXPECT_TRUE(form.model->isShown.get());
    }
    // Both are declared outside the block because they have to outlive the form.
    PNWEFeedbackQueue::Completion completion;
    std::weak_ptr<Model> gone;
    {
        WindowForm form;
        form.model->message.set("a");
        form.model->submitFeedback();
        // Copied, not moved, because the original is called on the next line and the copy after
        // the form is gone.
        completion = form.submitted[0].completion;
        form.submitted[0].completion({DeliveryState::queued, "offline"});
        gone = form.model;
    }
    // The copied completion still exists and a delayed close is still pending. If either owned the
    // model, the weak pointer would not have expired.
    EXPECT_TRUE(gone.expired());
    completion({DeliveryState::delivered, ""});  // does nothing
    // Runs the clock past the 1.8 second delay, so the pending close fires with no model left to
    // act on.
    time.advanceAndRun(2);
}

// Cancel only hides the form. Unlike the close after a delivered or queued report, it leaves the
// draft and its screenshot in place.
TEST(PNWEFeedbackWindowModel, CancelClosesWithoutSendingOrClearing) {
    WindowForm form;
    form.model->show();
    form.model->message.set("draft");
    form.model->addPastedImages(windowShots(1));
    form.model->cancel();
    EXPECT_FALSE(form.model->isShown.get());
    EXPECT_TRUE(form.submitted.empty());
    EXPECT_EQ(form.model->message.get(), "draft");
    EXPECT_EQ(form.model->images.get().size(), 1u);
}

}  // namespace
}  // namespace quillmarsh
