// The classic feedback form's state: the message, up to six pasted
// screenshots, the status line, whether Send is enabled and whether the form
// is shown, and what Send does (one "window" report to the outbox, then the
// outcome on the status line, a close after a delay or an alert). The Qt
// window only draws these fields and forwards the user's actions. Main thread;
// delays on the main queue, times from the injectable clock.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/feedback/PNWEFeedbackQueue.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Published.hpp"

namespace quillmarsh {

// One pasted screenshot as the form holds it; the Qt layer keeps the picture.
class PNWEFeedbackScreenshot {
public:
    virtual ~PNWEFeedbackScreenshot() = default;
    // The picture as PNG bytes; none when it cannot be encoded.
    virtual std::optional<std::string> pngData() const = 0;
};
using PNWEFeedbackScreenshotRef = std::shared_ptr<const PNWEFeedbackScreenshot>;

// The alert of a report refused for good.
struct PNWEFeedbackWindowAlert {
    std::string message;
    std::string informativeText;

    bool operator==(const PNWEFeedbackWindowAlert&) const = default;
};

class PNWEFeedbackWindowModel : public std::enable_shared_from_this<PNWEFeedbackWindowModel> {
public:
    static constexpr int screenshotLimit = 6;
    static constexpr double thanksCloseDelay = 0.8;
    static constexpr double queuedCloseDelay = 1.8;
    static constexpr std::string_view emptyReportText = "Add a message or a screenshot first.";
    static constexpr std::string_view sendingText = "Sending…";
    static constexpr std::string_view thanksText = "Thanks! Your feedback was sent.";
    static constexpr std::string_view offlineText =
        "You’re offline — your feedback is queued and will be sent automatically when you’re "
        "back online.";
    static constexpr std::string_view refusedAlertText = "Could not send feedback";

    // What the form reaches outside itself; unset members use the shared
    // outbox, the gathered application context, the host name and logLine.
    struct Services {
        std::function<void(nlohmann::json body, double id, PNWEFeedbackQueue::Completion)> submit;
        std::function<nlohmann::json()> appContext;
        std::function<std::string()> host;
        std::function<void(std::string_view)> log;
    };

    static std::shared_ptr<PNWEFeedbackWindowModel> create(Services services = {});

    platform::Published<std::string> message;  // the field's text, written by the view
    platform::Published<std::vector<PNWEFeedbackScreenshotRef>> images;
    platform::Published<std::string> statusText;
    platform::Published<bool> sendEnabled{true};
    // True from show() to a close; the view shows the window centred in front
    // with the focus in the message field each time it turns true.
    platform::Published<bool> isShown{false};
    platform::Published<std::optional<PNWEFeedbackWindowAlert>> alert;

    // Empties the form and shows it.
    void show();
    // Closes; nothing is sent or cleared.
    void cancel();
    void resetForm();
    void addPastedImages(const std::vector<PNWEFeedbackScreenshotRef>& pasted);
    void removeImage(int index);
    // Validates, builds the report and hands it to the outbox.
    void submitFeedback();
    // The "window" report of the trimmed message and the screenshots that
    // encode, named by their position ("screenshot-3.png").
    nlohmann::json makeWindowReport(std::string_view trimmedMessage) const;
    void showOutcome(const PNWEFeedbackDelivery& outcome);
    // The view closed the alert.
    void dismissAlert() { alert.set(std::nullopt); }

    explicit PNWEFeedbackWindowModel(Services services);

private:
    void closeAfter(double delay);

    Services services_;
    std::optional<platform::WorkItem> pendingClose_;
};

}  // namespace quillmarsh
