/*
 * Holds the state of the feedback form and carries a report from it to the outbox and the result
 * back. show() clears the form before revealing it; submitFeedback() builds the body, locks the
 * send button and hands the report to the submit service; showOutcome() turns the first outcome
 * into a thanks, a queued notice or an alert. The first two also start a delayed close, which
 * resetForm() cancels.
 */
#include "app/feedback/PNWEFeedbackWindowModel.hpp"

#include <fmt/format.h>

#include <cmath>

#include "app/feedback/FeedbackReport.hpp"
#include "app/feedback/FeedbackTexts.hpp"
#include "app/log/FileLogger.hpp"
#include "platform/Date.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/L10n.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

std::shared_ptr<PNWEFeedbackWindowModel> PNWEFeedbackWindowModel::create(Services services) {
    // Shared ownership is required: the completion and the delayed close lock a weak pointer to
    // the model, and would do nothing if no shared_ptr owned it.
    return std::make_shared<PNWEFeedbackWindowModel>(std::move(services));
}

PNWEFeedbackWindowModel::PNWEFeedbackWindowModel(Services services)
    : services_(std::move(services)) {
    // Only members left unset get the program's own, so a caller can replace a single one. The
    // shared outbox is first asked for when a report is submitted, not when the model is built.
    if (!services_.submit)
        services_.submit = [](nlohmann::json body, double id, PNWEFeedbackQueue::Completion done) {
            PNWEFeedbackQueue::shared().submit(std::move(body), id, std::move(done));
        };
    if (!services_.appContext) services_.appContext = [] { return feedbackAppContext(); };
    if (!services_.host) services_.host = feedbackHostName;
    if (!services_.log) services_.log = [](std::string_view line) { logLine(line); };
}

void PNWEFeedbackWindowModel::show() {
    resetForm();
    isShown.set(true);
}

// Only hides the form. Its text and images stay until the next show() clears them.
void PNWEFeedbackWindowModel::cancel() { isShown.set(false); }

void PNWEFeedbackWindowModel::resetForm() {
    // A close still waiting from the last report must not hide the new form.
    if (pendingClose_) pendingClose_->cancel();
    pendingClose_.reset();
    message.set({});
    images.set({});
    statusText.set({});
    sendEnabled.set(true);
    alert.set(std::nullopt);
}

void PNWEFeedbackWindowModel::addPastedImages(const std::vector<PNWEFeedbackScreenshotRef>& pasted) {
    const int count = static_cast<int>(pasted.size());
    // An empty paste returns early and so leaves the present status text alone.
    if (count == 0) return;
    auto held = images.get();
    const int room = screenshotLimit - static_cast<int>(held.size());
    if (room < 1) {
        statusText.set(platform::L10n::format(
            FeedbackTexts::text("Up to %lld screenshots per report — nothing was added."),
            screenshotLimit));
        return;
    }
    // Takes from the front as many as fit: with room for 2 and 5 pasted, the first 2 are added and
    // the notice says 3 were not.
    held.insert(held.end(), pasted.begin(), pasted.begin() + std::min(count, room));
    images.set(std::move(held));
    // When all fit, the empty text clears a notice left by an earlier paste.
    statusText.set(
        count > room
            ? platform::L10n::format(
                  FeedbackTexts::text("Up to %lld screenshots per report — %lld were not added."),
                  screenshotLimit, count - room)
            : std::string());
}

void PNWEFeedbackWindowModel::removeImage(int index) {
    auto held = images.get();
    // An index outside the list is ignored, which also covers a removal asked for after the list
    // has shrunk.
    if (index < 0 || index >= static_cast<int>(held.size())) return;
    held.erase(held.begin() + index);
    images.set(std::move(held));
}

void PNWEFeedbackWindowModel::submitFeedback() {
    const std::string text = platform::Text::trimWhitespace(message.get());
    const std::size_t count = images.get().size();
    // A message of nothing but whitespace counts as empty, yet screenshots alone are enough to
    // send.
    if (text.empty() && count == 0) {
        statusText.set(FeedbackTexts::text(emptyReportText));
        return;
    }
    // Stays off until a refusal or resetForm() turns it on again, so one form can't be sent twice
    // while its outcome is awaited.
    sendEnabled.set(false);
    statusText.set(FeedbackTexts::text(sendingText));
    const double id = platform::Date::now().unixTime() * 1000.0;
    auto body = makeWindowReport(text);
    services_.log(fmt::format("📨 Feedback submitted (id {:.0f}, {} screenshot(s))", std::floor(id),
                              count));
    std::weak_ptr<PNWEFeedbackWindowModel> weak = weak_from_this();
    // The outbox calls this for the first outcome only, so a report shown as queued is not updated
    // here when it is delivered later.
    services_.submit(std::move(body), id, [weak](const PNWEFeedbackDelivery& outcome) {
        platform::DispatchQueue::assertMainThread();
        if (auto self = weak.lock()) self->showOutcome(outcome);
    });
}

nlohmann::json PNWEFeedbackWindowModel::makeWindowReport(std::string_view trimmedMessage) const {
    std::vector<PNWEFeedbackAttachment> attachments;
    const auto held = images.get();
    for (std::size_t at = 0; at < held.size(); ++at) {
        // A null entry and an image that gives no PNG are treated alike. With three images and the
        // second failing, the report carries screenshot-1.png and screenshot-3.png, and the count
        // logged by submitFeedback() is still 3.
        auto png = held[at] ? held[at]->pngData() : std::nullopt;
        if (!png) continue;  // left out; the next keeps its own position
        attachments.push_back({.name = fmt::format("screenshot-{}.png", at + 1),
                               .mime = "image/png",
                               .data = std::move(*png),
                               .isArchive = false});
    }
    const auto now = static_cast<long long>(std::floor(platform::Date::now().unixTime() * 1000.0));
    return makeFeedbackBody("window", trimmedMessage, attachments, services_.appContext(),
                            services_.host(), now);
}

void PNWEFeedbackWindowModel::showOutcome(const PNWEFeedbackDelivery& outcome) {
    using State = PNWEFeedbackDelivery::State;
    // Delivered and queued both end in a delayed close, because the outbox has the report by then;
    // a refusal keeps the form open.
    switch (outcome.state) {
        case State::delivered:
            statusText.set(FeedbackTexts::text(thanksText));
            closeAfter(thanksCloseDelay);
            return;
        case State::queued:
            // Without a service address nothing is sent later, online or
            // not: the reason says so instead of the offline promise.
            if (outcome.reason == noServiceReason)
                statusText.set(
                    platform::L10n::format(FeedbackTexts::text("Your feedback is queued: %@."),
                                           FeedbackTexts::storedText(outcome.reason)));
            else
                statusText.set(FeedbackTexts::text(offlineText));
            closeAfter(queuedCloseDelay);
            return;
        case State::failedPermanent:
            // The message and images are left as they are, so the user can change them and send
            // again; that submit gets a new id.
            sendEnabled.set(true);
            statusText.set({});
            alert.set(PNWEFeedbackWindowAlert{
                .message = FeedbackTexts::text(refusedAlertText),
                .informativeText = FeedbackTexts::storedText(outcome.reason)});
            return;
    }
}

void PNWEFeedbackWindowModel::closeAfter(double delay) {
    std::weak_ptr<PNWEFeedbackWindowModel> weak = weak_from_this();
    // Held in a member so that resetForm() can cancel it; a form shown again before the delay ends
    // would otherwise vanish.
    pendingClose_.emplace([weak] {
        if (auto self = weak.lock()) self->isShown.set(false);
    });
    platform::DispatchQueue::main().asyncAfter(delay, *pendingClose_);
}

}  // namespace quillmarsh
