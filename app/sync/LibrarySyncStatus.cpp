/*
 * Gets the cloud account's status without blocking the caller. fetchAccountStatus runs the source
 * on a global queue, folds its answer or error into one AccountReading and hands that to `done` on
 * the main queue. The standard source keeps one opened container for the process and shares it
 * between calls; a container that fails to open is both logged and returned as the error.
 */
#include "app/sync/LibrarySyncStatus.hpp"

#include <memory>
#include <mutex>

#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/cloud/Container.hpp"
#include "platform/cloud/Entitlements.hpp"

namespace quillmarsh {

namespace {

std::string problemText(const platform::cloud::CloudError& error) {
    return error.description.empty() ? std::string(platform::cloud::defaultDescription(error.code))
                                     : error.description;
}

}  // namespace

void logContainerProblem(const platform::cloud::CloudError& error) {
    static std::mutex lock;
    static auto* last = new std::string;  // never destroyed while the process runs
    std::string reason = problemText(error);
    {
        // Comparing and storing under one lock lets two threads that fail alike write one line.
        // Reasons A, A, B, A give three lines, since only the last one is remembered.
        std::lock_guard guard(lock);
        if (*last == reason) return;
        *last = reason;
    }
    BufferedLogger::log("☁️ Sync: account cloud non determinabile — " + logValue(reason));
}

AccountStatusSource standardAccountStatusSource() {
    return []() -> platform::cloud::Result<platform::cloud::AccountStatus> {
        // Opened once: the account is asked at every browsed folder.
        static std::mutex lock;
        static std::shared_ptr<platform::cloud::Container> opened;
        std::shared_ptr<platform::cloud::Container> container;
        {
            // Held while opening, so concurrent first callers wait for one container instead of
            // making two. After a failure `opened` stays null and the next call tries again.
            std::lock_guard guard(lock);
            if (!opened) {
                auto made = platform::cloud::Container::fromSettings(
                    std::string(platform::Entitlements::programContainer));
                if (!made) {
                    logContainerProblem(made.error());
                    return std::unexpected(made.error());
                }
                opened = *made;
            }
            // The copied pointer lets the blocking status call run outside the lock, so one slow
            // answer does not hold up other callers.
            container = opened;
        }
        return container->accountStatus();
    };
}

void fetchAccountStatus(std::function<void(AccountReading)> done, AccountStatusSource source) {
    platform::DispatchQueue::global(platform::QoS::userInitiated)
        .async([done = std::move(done), source = std::move(source)] {
            const auto answer = source();
            const AccountReading reading =
                answer ? AccountReading{*answer, {}}
                       : AccountReading{platform::cloud::AccountStatus::couldNotDetermine,
                                        problemText(answer.error())};
            platform::DispatchQueue::main().async([done, reading] { done(reading); });
        });
}

}  // namespace quillmarsh
