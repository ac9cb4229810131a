#include "app/sync/LibrarySyncStatus.hpp"

#include "platform/DispatchQueue.hpp"
#include "platform/cloud/Container.hpp"

namespace quillmarsh {

AccountStatusSource standardAccountStatusSource() {
    return []() -> platform::cloud::Result<platform::cloud::AccountStatus> {
        auto container = platform::cloud::Container::fromSettings("iCloud.tollbridgeyards.mossgardener");
        if (!container) return std::unexpected(container.error());
        return (*container)->accountStatus();
    };
}

void fetchAccountStatus(std::function<void(platform::cloud::AccountStatus)> done,
                        AccountStatusSource source) {
    platform::DispatchQueue::global(platform::QoS::userInitiated)
        .async([done = std::move(done), source = std::move(source)] {
            const auto status = source();
            const auto answer =
                status ? *status : platform::cloud::AccountStatus::couldNotDetermine;
            platform::DispatchQueue::main().async([done, answer] { done(answer); });
        });
}

}  // namespace quillmarsh
