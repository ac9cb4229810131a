#include "app/sharing/FolderShareCommands.hpp"

#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "app/sharing/FolderShareBadges.hpp"
#include "app/sharing/FolderShareService.hpp"
#include "platform/AlertSound.hpp"
#include "platform/DispatchQueue.hpp"

namespace quillmarsh {

void startFolderShare(const platform::URL& folder) {
    startFolderShare(FolderShareService::shared(), folder, {});
}

void startFolderShare(FolderShareService& service, const platform::URL& folder,
                      std::function<void(std::expected<void, FolderShareError>)> done) {
    platform::DispatchQueue::global(platform::QoS::userInitiated).async([&service, folder, done] {
        auto shared = service.share(folder, {});
        std::expected<void, FolderShareError> outcome;
        if (!shared) outcome = std::unexpected(shared.error());
        platform::DispatchQueue::main().async([folder, outcome, done] {
            if (outcome) {
                FolderShareBadges::shared().refresh();
            } else if (outcome.error().kind != FolderShareError::Kind::blockedBySensitiveContent) {
                BufferedLogger::log("⚠️ 🤝 SHARE: “" + logValue(folder.lastPathComponent()) +
                                    "” non condivisa — " + outcome.error().description());
                platform::playAlertSound();
            }
            if (done) done(outcome);
        });
    });
}

}  // namespace quillmarsh
