#include "app/feedback/PNWEFeedbackQueue.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "platform/Date.hpp"
#include "platform/FileSystem.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/Paths.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/UUID.hpp"

namespace quillmarsh {

namespace {

// The report files of the folder, in name order (which is storing order).
std::vector<std::filesystem::path> listReports(const std::optional<std::filesystem::path>& folder) {
    std::vector<std::filesystem::path> reports;
    if (!folder) return reports;
    auto entries = platform::FileSystem::listDirectory(*folder);
    if (!entries) return reports;
    for (const auto& entry : *entries)
        if (entry.path.extension() == ".json") reports.push_back(entry.path);
    std::ranges::sort(reports, [](const auto& a, const auto& b) {
        return a.filename().string() < b.filename().string();
    });
    return reports;
}

std::string reportFileName(long long enqueuedAt, double id) {
    std::string prefix = platform::UUID::random().string().substr(0, 8);
    for (char& c : prefix) c = char(std::toupper(static_cast<unsigned char>(c)));
    char idText[400];
    std::snprintf(idText, sizeof idText, "%.0f", id);
    return fmt::format("{:015d}-{}-{}.json", enqueuedAt, idText, prefix);
}

struct StoredReport {
    std::string body;  // the payload, compact
    double id = 0;
};

// A stored report as it will be sent; none for a file that is not one, which
// is then out of the outbox: moved aside as ".bad" (not JSON, or no object
// payload) or gone.
std::optional<StoredReport> readOutboxRecord(const std::filesystem::path& file) {
    auto record = platform::FileSystem::readJSON(file);  // moves a damaged file aside
    if (!record) {
        if (!record.error().movedTo) (void)platform::FileSystem::removeItem(file);
        return std::nullopt;
    }
    const auto payload = record->find("payload");
    if (!record->is_object() || payload == record->end() || !payload->is_object()) {
        (void)platform::FileSystem::moveAsideAsBad(file);
        return std::nullopt;
    }
    StoredReport report{.body = payload->dump(), .id = 0};
    if (const auto id = record->find("id"); id != record->end() && id->is_number())
        report.id = id->get<double>();
    return report;
}

}  // namespace

std::string_view PNWEFeedbackDelivery::stateName() const {
    switch (state) {
        case State::queued:
            return "queued";
        case State::failedPermanent:
            return "failed";
        case State::delivered:
            return "delivered";
    }
    return "queued";
}

FeedbackTransport FeedbackTransport::service() {
    return {.isSetUp = [] { return !feedbackEndpoint().empty(); },
            .post = [](std::string body, std::function<void(FeedbackAnswer)> completion) {
                postFeedbackReport(std::move(body), std::move(completion));
            }};
}

PNWEFeedbackQueue::PNWEFeedbackQueue(std::optional<std::filesystem::path> outboxFolder,
                                     std::shared_ptr<platform::NetworkMonitor> monitor,
                                     FeedbackTransport transport)
    : folderOverride_(std::move(outboxFolder)),
      monitor_(std::move(monitor)),
      transport_(std::move(transport)) {
    if (monitor_) isOnline = monitor_->isUsable();
}

PNWEFeedbackQueue& PNWEFeedbackQueue::shared() {
    return platform::SharedInstance<PNWEFeedbackQueue>::get();
}

std::shared_ptr<PNWEFeedbackQueue> PNWEFeedbackQueue::makeSharedInstance() {
    return std::make_shared<PNWEFeedbackQueue>(std::nullopt, platform::NetworkMonitor::system());
}

std::optional<std::filesystem::path> PNWEFeedbackQueue::outboxFolder() const {
    const auto folder = folderOverride_ ? *folderOverride_
                                        : platform::Paths::applicationSupport() / outboxFolderName;
    (void)platform::FileSystem::createDirectories(
        folder);  // a failure shows in the next file operation
    std::error_code ignored;
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ignored);
    return folder;
}

void PNWEFeedbackQueue::start() {
    if (started) return;
    started = true;
    if (monitor_) {
        std::weak_ptr<PNWEFeedbackQueue> weak = weak_from_this();
        monitorSubscription_ = monitor_->observe(
            [weak](bool usable) {
                platform::DispatchQueue::main().async([weak, usable] {
                    if (auto self = weak.lock()) self->networkChanged(usable);
                });
            },
            monitorQueue);
        isOnline = monitor_->isUsable();
    }
    refreshPendingCount();
    flush();
}

void PNWEFeedbackQueue::networkChanged(bool usable) {
    const bool was = isOnline;
    isOnline = usable;
    if (usable && !was) {
        backoffStep = 0;
        flush();
    }
}

void PNWEFeedbackQueue::submit(nlohmann::json payload, double id, Completion completion) {
    if (completion) firstOutcome_[id] = std::move(completion);
    const auto enqueuedAt =
        static_cast<long long>(std::floor(platform::Date::now().unixTime() * 1000.0));
    const bool wasOnline = isOnline;
    std::weak_ptr<PNWEFeedbackQueue> weak = weak_from_this();
    io.async([weak, payload = std::move(payload), id, enqueuedAt, wasOnline] {
        auto self = weak.lock();
        if (!self) return;
        bool stored = false;
        if (auto folder = self->outboxFolder(); folder && payload.is_object()) {
            // The record around the payload's own text: the payload is not copied.
            const std::string record =
                fmt::format(R"({{"attempts":0,"enqueuedAt":{},"id":{},"payload":)", enqueuedAt,
                            nlohmann::json(id).dump()) +
                payload.dump() + "}";
            // A report carries the log and screenshots: the user's only.
            stored = platform::FileSystem::writeAtomically(*folder / reportFileName(enqueuedAt, id),
                                                           record, 0600)
                         .has_value();
        }
        platform::DispatchQueue::main().async([weak, id, stored, wasOnline] {
            auto self = weak.lock();
            if (!self) return;
            self->refreshPendingCount();
            if (!stored)
                self->postOutcome(
                    {PNWEFeedbackDelivery::State::queued, std::string(notSavedReason)}, id);
            self->backoffStep = 0;
            if (!wasOnline) {
                self->postOutcome({PNWEFeedbackDelivery::State::queued, std::string(offlineReason)},
                                  id);
            } else if (!self->transport_.isSetUp()) {
                // Nothing leaves the computer without a service address.
                self->postOutcome(
                    {PNWEFeedbackDelivery::State::queued, std::string(noServiceReason)}, id);
            } else {
                self->flush();
            }
        });
    });
}

void PNWEFeedbackQueue::flush() {
    if (!isOnline || !transport_.isSetUp()) return;
    if (flushing) {
        needsAnotherPass = true;
        return;
    }
    flushing = true;
    if (retryWork_) {
        retryWork_->cancel();
        retryWork_.reset();
    }
    std::weak_ptr<PNWEFeedbackQueue> weak = weak_from_this();
    io.async([weak] {
        auto self = weak.lock();
        if (!self) return;
        auto files = std::make_shared<const std::vector<std::filesystem::path>>(
            listReports(self->outboxFolder()));
        platform::DispatchQueue::main().async([weak, files] {
            if (auto self = weak.lock()) self->step(files, 0);
        });
    });
}

void PNWEFeedbackQueue::step(FileList files, std::size_t index) {
    if (index >= files->size() || !isOnline) {
        endPass();
        return;
    }
    std::weak_ptr<PNWEFeedbackQueue> weak = weak_from_this();
    io.async([weak, files, index] {
        auto report = readOutboxRecord((*files)[index]);
        platform::DispatchQueue::main().async([weak, files, index, report = std::move(report)] {
            auto self = weak.lock();
            if (!self) return;
            if (!report) {
                self->refreshPendingCount();
                self->step(files, index + 1);
                return;
            }
            const double id = report->id;
            self->transport_.post(report->body, [weak, files, index, id](FeedbackAnswer answer) {
                if (auto self = weak.lock()) self->answered(files, index, id, answer);
            });
        });
    });
}

void PNWEFeedbackQueue::answered(FileList files, std::size_t index, double id,
                                 const FeedbackAnswer& answer) {
    using C = FeedbackAnswer::Class;
    if (answer.kind == C::retryLater) {
        postOutcome({PNWEFeedbackDelivery::State::queued, answer.reason.value_or("")}, id);
        flushing = false;
        if (needsAnotherPass) {
            needsAnotherPass = false;
            flush();
        }
        scheduleRetry();
        return;
    }
    std::weak_ptr<PNWEFeedbackQueue> weak = weak_from_this();
    io.async([weak, files, index, id, answer] {
        (void)platform::FileSystem::removeItem((*files)[index]);  // else sent again later
        platform::DispatchQueue::main().async([weak, files, index, id, answer] {
            auto self = weak.lock();
            if (!self) return;
            self->refreshPendingCount();
            if (answer.kind == C::delivered) {
                self->backoffStep = 0;
                self->postOutcome({PNWEFeedbackDelivery::State::delivered, {}}, id);
            } else {
                self->postOutcome(
                    {PNWEFeedbackDelivery::State::failedPermanent, answer.reason.value_or("")}, id);
            }
            self->step(files, index + 1);
        });
    });
}

void PNWEFeedbackQueue::endPass() {
    flushing = false;
    if (needsAnotherPass) {
        needsAnotherPass = false;
        flush();
    }
}

void PNWEFeedbackQueue::scheduleRetry() {
    if (pendingCount.get() < 1) return;
    const int last = static_cast<int>(backoffSchedule.size()) - 1;
    const double delay = backoffSchedule[static_cast<std::size_t>(std::min(backoffStep, last))];
    backoffStep = std::min(backoffStep + 1, last);
    std::weak_ptr<PNWEFeedbackQueue> weak = weak_from_this();
    retryWork_.emplace([weak] {
        if (auto self = weak.lock()) self->flush();
    });
    platform::DispatchQueue::main().asyncAfter(delay, *retryWork_);
}

void PNWEFeedbackQueue::refreshPendingCount() {
    std::weak_ptr<PNWEFeedbackQueue> weak = weak_from_this();
    io.async([weak] {
        auto self = weak.lock();
        if (!self) return;
        const int count = static_cast<int>(listReports(self->outboxFolder()).size());
        platform::DispatchQueue::main().async([weak, count] {
            if (auto self = weak.lock()) self->pendingCount.set(count);
        });
    });
}

void PNWEFeedbackQueue::postOutcome(const PNWEFeedbackDelivery& outcome, double id) {
    if (auto found = firstOutcome_.find(id); found != firstOutcome_.end()) {
        auto completion = std::move(found->second);
        firstOutcome_.erase(found);
        completion(outcome);
    }
    PNWEFeedbackQueueDidUpdate update{.id = id, .state = outcome.state, .reason = std::nullopt};
    if (outcome.state != PNWEFeedbackDelivery::State::delivered) update.reason = outcome.reason;
    platform::NotificationCenter::defaultCenter().post(std::move(update));
}

}  // namespace quillmarsh
