// Folders first on an installation's first sync: while it holds, every
// fetched record that is not a folder waits, and a read of every folder
// record of every zone of both databases goes downstream meanwhile; the
// held records are released in arrival order when that read ends, 45 s
// after arming (on the clock) or as soon as more than 5000 would wait. The
// same folder read runs once per installation as a replay. One lock guards
// its state for short steps, never across the downstream, the delivery or
// the log. Any thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/sync/SyncDownstreamApplying.hpp"
#include "platform/Date.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/cloud/Container.hpp"

namespace quillmarsh {

class LibraryBootstrap : public std::enable_shared_from_this<LibraryBootstrap> {
public:
    using Record = platform::cloud::Record;
    using Scope = platform::cloud::DatabaseScope;
    using Deliver = std::function<void(const std::vector<Record>&, Scope)>;

    static constexpr std::size_t holdCap = 5000;
    static constexpr double holdSeconds = 45.0;
    static constexpr std::string_view replayDoneKey = "BTBootstrapFolderReplayDone";

    struct Ports {
        // Whether this build may use the program's container; none: its entitlements.
        std::optional<bool> entitled;
        // No saved engine state for this environment; none: the shared store's.
        std::function<bool()> isFirstSync;
        // The container whose databases hold the folders; none: the cloud settings'.
        std::function<std::shared_ptr<platform::cloud::Container>()> container;
    };

    static std::shared_ptr<LibraryBootstrap> make(Ports ports = {});
    static std::shared_ptr<LibraryBootstrap> makeSharedInstance() { return make(); }
    static LibraryBootstrap& shared() { return platform::SharedInstance<LibraryBootstrap>::get(); }
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;

    // Where released and read folder records go (the applier); set once.
    void setDeliver(Deliver deliver);

    // Holds on the installation's first sync, at most once per process, and
    // starts the folder read and the 45 s time-out.
    void arm();
    // Folder records go downstream at once; the others wait while holding.
    void admit(const std::vector<Record>& records, Scope scope, SyncDownstreamApplying& downstream);
    // Ends the hold and delivers what waited; nothing once open.
    void release(const std::string& message);
    // The folder read once per installation ("BTBootstrapFolderReplayDone").
    void replayFoldersOnce();
    // Blocking: every folder record of both databases, then the release.
    void fetchFoldersFirst();
    std::vector<Record> fetchFolders(const platform::cloud::RecordZoneID& zone,
                                     platform::cloud::Database& database);

    bool isHolding() const;

private:
    explicit LibraryBootstrap(Ports ports);
    bool entitled() const;
    Deliver deliver() const;

    Ports ports_;
    mutable std::mutex lock_;
    bool holding_ = false;                                      // lock_
    std::vector<std::pair<std::vector<Record>, Scope>> held_;  // lock_
    std::size_t heldCount_ = 0;                                 // lock_
    std::optional<platform::Date> armedAt_;                     // lock_
    std::size_t folderCount_ = 0;                               // lock_
    Deliver deliver_;                                           // lock_
};

}  // namespace quillmarsh
