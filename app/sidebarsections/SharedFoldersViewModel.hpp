// The model behind the sidebar's sections of mirrored content: the folders
// shared with the user, the folders of the user's other devices and the Zelko
// libraries, copied from the participant service and read again whole on
// every change notice. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/folders/FolderNeighbours.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/Published.hpp"
#include "platform/Subscription.hpp"

namespace quillmarsh {

// What the sidebar asks of the participant service. Any thread.
class SharedFolderParticipants {
public:
    virtual ~SharedFolderParticipants() = default;
    // devices false: folders shared with the user; true: the user's devices'.
    // Without dismissed entries, one per sidebar key, sorted by display name.
    virtual std::vector<SharedFolderEntry> visibleFolders(bool devices) const = 0;
    virtual std::vector<ZelkoLibrary> zelkoLibraries() const = 0;
    // Leaves one share; `done` gets none on success, else the error's text,
    // on any thread.
    virtual void leaveShare(const SharedFolderEntry& entry,
                            std::function<void(std::optional<std::string> error)> done) = 0;
    // Hides (true) or shows the entries with these sidebar keys; returns at
    // once, posts the change notice when done. Nothing is deleted.
    virtual void setSidebarHidden(bool hidden, const std::set<std::string>& keys) = 0;
    // The catalogue entry of the mirrored folder holding `url`, if any.
    virtual std::optional<SharedFolderEntry> entryContaining(const platform::URL& url) const = 0;
    // The whole catalogue, as read under the service's lock.
    virtual std::vector<SharedFolderEntry> catalogSnapshot() const = 0;
};

class SharedFoldersViewModel : public std::enable_shared_from_this<SharedFoldersViewModel> {
public:
    // Fills the three lists and follows the change notice of `center`.
    static std::shared_ptr<SharedFoldersViewModel> make(
        std::shared_ptr<SharedFolderParticipants> participants,
        platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter());

    platform::Published<std::vector<SharedFolderEntry>> folders;
    platform::Published<std::vector<SharedFolderEntry>> deviceFolders;
    platform::Published<std::vector<ZelkoLibrary>> zelkoLibraries;
    // The last failed leave's text; none after a successful one.
    platform::Published<std::optional<std::string>> lastError;

    // Reads the three lists again, each set as soon as it is read.
    void reload();
    // Leaves the shares one after another, stopping at the first failure;
    // `done` (optional) runs on the main queue after the last attempt.
    void stopParticipating(std::vector<SharedFolderEntry> entries,
                           std::function<void()> done = {});

    SharedFolderParticipants& participants() const { return *participants_; }

    explicit SharedFoldersViewModel(std::shared_ptr<SharedFolderParticipants> participants);

private:
    void leaveNext(std::vector<SharedFolderEntry> entries, std::size_t next,
                   std::function<void()> done);

    std::shared_ptr<SharedFolderParticipants> participants_;
    platform::Subscription observer_;
};

// The count of a mirrored folder's or library's row: the declared count (when
// at least 1) before photos are listed, else "ready/total" while previews are
// missing, else the total.
std::string mirroredCountText(std::int64_t ready, std::int64_t total,
                              std::optional<std::int64_t> declared);
std::string sidebarCountText(const SharedFolderEntry& entry);

}  // namespace quillmarsh
