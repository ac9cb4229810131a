// The publish sheet's calls answered by the program's publishing service (or
// another instance of it, in tests). Main thread; the service's callbacks
// arrive on the main queue.
#pragma once

#include "app/publishing/CloudKitPublishService.hpp"
#include "app/publishing/PublishViewModel.hpp"

namespace quillmarsh {

class CloudKitPublishSheetService final : public PublishSheetService {
public:
    explicit CloudKitPublishSheetService(CloudKitPublishService& service) : service_(service) {}

    // Over the shared service, made on first use and never destroyed.
    static CloudKitPublishSheetService& shared();

    void checkAccount(AccountCompletion completion) override;
    void publish(std::string title, std::vector<platform::URL> urls, PublishSizeOption size,
                 PublishLinkAccess linkAccess, PublishDestination destination, Progress progress,
                 PublishCompletion completion) override;
    void cancel() override;

    CloudKitPublishService& service() const { return service_; }

private:
    CloudKitPublishService& service_;
};

}  // namespace quillmarsh
