#include "app/sidebarsections/SharedFoldersViewModel.hpp"

#include <algorithm>

#include "platform/DispatchQueue.hpp"

namespace quillmarsh {

SharedFoldersViewModel::SharedFoldersViewModel(
    std::shared_ptr<SharedFolderParticipants> participants)
    : participants_(std::move(participants)) {}

std::shared_ptr<SharedFoldersViewModel> SharedFoldersViewModel::make(
    std::shared_ptr<SharedFolderParticipants> participants, platform::NotificationCenter& center) {
    auto model = std::make_shared<SharedFoldersViewModel>(std::move(participants));
    model->reload();
    std::weak_ptr<SharedFoldersViewModel> weak = model;
    model->observer_ = center.observe<SharedFoldersChanged>(
        [weak](const SharedFoldersChanged&) {
            if (auto alive = weak.lock()) alive->reload();
        },
        platform::DispatchQueue::main());
    return model;
}

void SharedFoldersViewModel::reload() {
    platform::DispatchQueue::assertMainThread();
    folders.set(participants_->visibleFolders(false));
    deviceFolders.set(participants_->visibleFolders(true));
    zelkoLibraries.set(participants_->zelkoLibraries());
}

void SharedFoldersViewModel::stopParticipating(std::vector<SharedFolderEntry> entries,
                                               std::function<void()> done) {
    platform::DispatchQueue::assertMainThread();
    leaveNext(std::move(entries), 0, std::move(done));
}

void SharedFoldersViewModel::leaveNext(std::vector<SharedFolderEntry> entries, std::size_t next,
                                       std::function<void()> done) {
    if (next >= entries.size()) {
        if (done) done();
        return;
    }
    std::weak_ptr<SharedFoldersViewModel> weak = weak_from_this();
    const SharedFolderEntry entry = entries[next];
    participants_->leaveShare(
        entry, [weak, entries = std::move(entries), next,
                done = std::move(done)](std::optional<std::string> error) mutable {
            platform::DispatchQueue::main().async(
                [weak, entries = std::move(entries), next, done = std::move(done),
                 error = std::move(error)]() mutable {
                    auto model = weak.lock();
                    if (!model) return;
                    model->lastError.set(error);
                    if (error) {
                        if (done) done();
                        return;
                    }
                    model->leaveNext(std::move(entries), next + 1, std::move(done));
                });
        });
}

std::string mirroredCountText(std::int64_t ready, std::int64_t total,
                              std::optional<std::int64_t> declared) {
    if (total == 0 && declared && *declared >= 1) return std::to_string(*declared);
    if (ready < total) return std::to_string(ready) + "/" + std::to_string(total);
    return std::to_string(total);
}

std::string sidebarCountText(const SharedFolderEntry& entry) {
    const auto total = std::int64_t(entry.assetCount);
    return mirroredCountText(std::min(std::int64_t(entry.downloadedPreviewCount), total), total,
                             entry.declaredPhotoCount);
}

}  // namespace quillmarsh
