#include "app/sync/LibrarySyncStatus.hpp"

#include <memory>
#include <mutex>

#include "platform/DispatchQueue.hpp"
#include "platform/cloud/Container.hpp"
#include "platform/cloud/Entitlements.hpp"

namespace quillmarsh {

AccountStatusSource standardAccountStatusSource() {
    return []() -> platform::cloud::Result<platform::cloud::AccountStatus> {
        // Opened once: the account is asked at every browsed folder.
        static std::mutex lock;
        static std::shared_ptr<platform::cloud::Container> opened;
        std::shared_ptr<platform::cloud::Container> container;
        {
            std::lock_guard guard(lock);
            if (!opened) {
                auto made = platform::cloud::Container::fromSettings(
                    std::string(platform::Entitlements::programContainer));
                if (!made) return std::unexpected(made.error());
                opened = *made;
            }
            container = opened;
        }
        return container->accountStatus();
    };
}

void fetchAccountStatus(std::function<void(platform::cloud::AccountStatus)> done,
                        AccountStatusSource source) {
    platform::DispatchQueue::global(platform::QoS::userInitiated)
        .async([done = std::move(done), source = std::move(source)] {
            const auto answer =
                source().value_or(platform::cloud::AccountStatus::couldNotDetermine);
            platform::DispatchQueue::main().async([done, answer] { done(answer); });
        });
}

}  // namespace quillmarsh
