/*
 * Passes the publish sheet's calls on to the publishing service it was built over. It keeps no
 * state of its own beyond that reference, so progress, results and cancellation are all the
 * service's.
 */
#include "app/publishing/CloudKitPublishSheetService.hpp"

namespace quillmarsh {

CloudKitPublishSheetService& CloudKitPublishSheetService::shared() {
    // Kept on the heap without a delete, so the reference stays valid even during static
    // destruction at exit.
    static auto* adapter = new CloudKitPublishSheetService(CloudKitPublishService::shared());
    return *adapter;
}

void CloudKitPublishSheetService::checkAccount(AccountCompletion completion) {
    service_.checkAccount(std::move(completion));
}

void CloudKitPublishSheetService::publish(std::string title, std::vector<platform::URL> urls,
                                          PublishSizeOption size, PublishLinkAccess linkAccess,
                                          PublishDestination destination, Progress progress,
                                          PublishCompletion completion) {
    service_.publish(std::move(title), std::move(urls), size, linkAccess, destination,
                     std::move(progress), std::move(completion));
}

// Names no particular publish: the adapter doesn't track which ones it started.
void CloudKitPublishSheetService::cancel() {
    service_.cancel();
}

}  // namespace quillmarsh
