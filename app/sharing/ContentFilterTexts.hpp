// The words in which the program says what the explicit-content check did,
// and the one floating notice that carries them after a publication: which
// notice shows, and for how long. Main thread, except the pure text
// functions, which any thread may call.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/publishing/PublishContentGate.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/SharedInstance.hpp"

namespace quillmarsh {

std::string contentFilterFailureText(PublishContentUnverifiedReason reason);
// "3 photos will be published · 1 blocked by the content filter · 2 could not be verified"
std::string publishSummaryText(const PublishContentReport& report);
// The reason's text and the blocked photos' line; none without either.
std::optional<std::string> publishDetailText(const PublishContentReport& report);

// Where the content filter is switched on: the program's Preferences. The
// window layer installs it at launch; until then it does nothing.
inline std::function<void()>& openPrivacySettingsHook() {
    static std::function<void()> hook;
    return hook;
}
void openPrivacySettings();

struct ContentFilterNotice {
    static constexpr int width = 380;
    static constexpr int margin = 14;
    static constexpr int topOffset = 60;  // below the top edge of the window it covers
    static constexpr double lifetime = 12.0;  // seconds

    std::string title;
    std::string summary;
    std::optional<std::string> detail;
    bool offerSettings = false;
    bool operator==(const ContentFilterNotice&) const = default;
};

// The notice after a publication, or none when every photo was verified.
std::optional<ContentFilterNotice> publishOutcomeNotice(const PublishContentReport& report,
                                                        bool somePublished);

// At most one notice at a time: a new one replaces the old and restarts the
// lifetime; closing by hand cancels the timer, so a stale timer never closes
// a newer notice. The window layer follows `onChange` to show or hide the
// panel (none = hidden). Main thread.
class ContentFilterNoticeCenter {
public:
    // Made on first use, never destroyed.
    static ContentFilterNoticeCenter& shared();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;

    std::function<void(const std::optional<ContentFilterNotice>&)> onChange;

    void show(ContentFilterNotice notice);
    void showPublishOutcome(const PublishContentReport& report, bool somePublished);
    void close();
    // "Open Privacy Settings": opens the settings, then closes the notice.
    void openSettings();
    const std::optional<ContentFilterNotice>& current() const { return current_; }

private:
    std::optional<ContentFilterNotice> current_;
    std::optional<platform::WorkItem> closer_;
};

}  // namespace quillmarsh
