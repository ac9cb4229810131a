#include "app/sharing/ContentFilterTexts.hpp"

#include "platform/L10n.hpp"

namespace quillmarsh {

namespace {

// These texts are looked up by their English text.
std::string tr(std::string_view english) { return platform::L10n::text(english, english); }

}  // namespace

std::string contentFilterFailureText(PublishContentUnverifiedReason reason) {
    switch (reason) {
        case PublishContentUnverifiedReason::notEntitled:
            return tr("This copy of Quillmarsh can't run the content filter: no content model is "
                      "installed. Nothing can be published from this copy.");
        case PublishContentUnverifiedReason::analysisDisabled:
            return tr(
                "The content filter needs “Check photos for explicit content before "
                "publishing”, which is off in Settings ▸ Cloud. Turn it on to publish.");
        case PublishContentUnverifiedReason::unreadable:
            return tr("No preview of these photos could be read.");
        case PublishContentUnverifiedReason::analysisFailed:
            return tr("The content filter couldn't analyze these photos.");
        case PublishContentUnverifiedReason::timedOut:
            return tr("The content filter didn't answer in time.");
    }
    return tr("The content filter couldn't analyze these photos.");
}

std::string publishSummaryText(const PublishContentReport& report) {
    const int verified = report.verifiedCount();
    const int blocked = report.blockedCount();
    const int unverified = static_cast<int>(report.verdicts.size()) - verified - blocked;
    std::string text = std::to_string(verified) + (verified == 1 ? tr(" photo will be published")
                                                                 : tr(" photos will be published"));
    if (blocked > 0) text += " · " + std::to_string(blocked) + tr(" blocked by the content filter");
    if (unverified > 0) text += " · " + std::to_string(unverified) + tr(" could not be verified");
    return text;
}

std::optional<std::string> publishDetailText(const PublishContentReport& report) {
    std::optional<std::string> detail;
    if (auto reason = report.dominantReason()) detail = contentFilterFailureText(*reason);
    if (report.blockedCount() > 0) {
        const std::string line = tr("Photos the filter flags as explicit are never published.");
        detail = detail ? *detail + "\n" + line : line;
    }
    return detail;
}

void openPrivacySettings() {
    // Nothing opens where no settings window is installed.
    if (auto& hook = openPrivacySettingsHook()) hook();
}

std::optional<ContentFilterNotice> publishOutcomeNotice(const PublishContentReport& report,
                                                        bool somePublished) {
    if (static_cast<int>(report.verdicts.size()) - report.verifiedCount() < 1) return std::nullopt;
    ContentFilterNotice notice;
    notice.title = somePublished ? tr("Some photos were not published") : tr("Nothing was published");
    notice.summary = publishSummaryText(report);
    notice.detail = publishDetailText(report);
    notice.offerSettings =
        report.gateWideReason() == PublishContentUnverifiedReason::analysisDisabled;
    return notice;
}

ContentFilterNoticeCenter& ContentFilterNoticeCenter::shared() {
    return platform::SharedInstance<ContentFilterNoticeCenter>::get();
}

void ContentFilterNoticeCenter::show(ContentFilterNotice notice) {
    platform::DispatchQueue::assertMainThread();
    if (closer_) closer_->cancel();
    current_ = std::move(notice);
    closer_.emplace([this] { close(); });
    platform::DispatchQueue::main().asyncAfter(ContentFilterNotice::lifetime, *closer_);
    if (onChange) onChange(current_);
}

void ContentFilterNoticeCenter::showPublishOutcome(const PublishContentReport& report,
                                                   bool somePublished) {
    if (auto notice = publishOutcomeNotice(report, somePublished)) show(std::move(*notice));
}

void ContentFilterNoticeCenter::close() {
    platform::DispatchQueue::assertMainThread();
    if (closer_) closer_->cancel();
    closer_.reset();
    if (!current_) return;
    current_.reset();
    if (onChange) onChange(current_);
}

void ContentFilterNoticeCenter::openSettings() {
    openPrivacySettings();
    close();
}

}  // namespace quillmarsh
