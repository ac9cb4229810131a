#include "app/feedback/PNWEFeedbackQueue.hpp"

#include <fmt/format.h>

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
    return reports;
}

std::string reportFileName(long long enqueuedAt, double id) {
    std::string prefix = platform::UUID::random().string().substr(0, 8);
    for (char& c : prefix) c = char(std::toupper(static_cast<unsigned char>(c)));
    char idText[64];
    std::snprintf(idText, sizeof idText, "%.0f", id);
    return fmt::format("{:015d}-{}-{}.json", enqueuedAt, idText, prefix);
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

PNWEFeedbackQueue::PNWEFeedbackQueue(std::optional<std::filesystem::path> outboxFolder)
    : folderOverride_(std::move(outboxFolder)) {}

PNWEFeedbackQueue& PNWEFeedbackQueue::shared() {
    return platform::SharedInstance<PNWEFeedbackQueue>::get();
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
    // No network monitor exists on this system yet, so the outbox stays offline.
    refreshPendingCount();
    flush();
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
            const nlohmann::json record{
                {"id", id}, {"enqueuedAt", enqueuedAt}, {"attempts", 0}, {"payload", payload}};
            // A report carries the previous log: the user's only.
            stored = platform::FileSystem::writeAtomically(*folder / reportFileName(enqueuedAt, id),
                                                           record.dump(), 0600)
                         .has_value();
        }
        platform::DispatchQueue::main().async([weak, id, stored, wasOnline] {
            auto self = weak.lock();
            if (!self) return;
            self->refreshPendingCount();
            if (!stored)
                self->postOutcome(
                    {PNWEFeedbackDelivery::State::queued, std::string(notSavedReason)}, id);
            self->backoffStep_ = 0;
            if (wasOnline) {
                self->flush();
            } else {
                self->postOutcome({PNWEFeedbackDelivery::State::queued, std::string(offlineReason)},
                                  id);
            }
        });
    });
}

void PNWEFeedbackQueue::flush() {
    // A pass needs the network and a delivery to the feedback service; this
    // build has neither, so every report waits in the outbox.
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
