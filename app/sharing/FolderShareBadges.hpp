// Which local folders the user shares and which folders lie inside such a
// share, for the badges and share commands of folders, derived from the
// folder rows of the local sync store only (offline, one pass). One shared
// instance; the sets are computed on the global utility queue and published
// on the main thread, where they are read.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "library-kit/BTSyncStoreLite.hpp"
#include "platform/Published.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class FolderShareBadges {
public:
    using FolderRow = librarykit::BTSyncStoreLite::FolderRow;
    // Every folder row, ordered by display path; an error yields none.
    using RowSource = std::function<std::expected<std::vector<FolderRow>, std::string>()>;

    struct Sets {
        std::set<std::string> shared;
        std::map<std::string, std::string> inside;
        bool operator==(const Sets&) const = default;
    };

    // Over SyncStore::shared().
    FolderShareBadges();
    explicit FolderShareBadges(RowSource rows);
    FolderShareBadges(const FolderShareBadges&) = delete;
    FolderShareBadges& operator=(const FolderShareBadges&) = delete;

    // Made on first use, never destroyed.
    static FolderShareBadges& shared();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;

    // Standardised paths of the folders that are the root of a share.
    platform::Published<std::set<std::string>> sharedPaths;
    // Standardised path of a folder inside another folder's share -> the name
    // of that share's root folder.
    platform::Published<std::map<std::string, std::string>> insideSharePaths;

    // Recomputes both on the global utility queue and publishes them on the
    // main queue, sharedPaths first. Returns at once. Refreshes are neither
    // coalesced nor cancelled: the last to reach the main queue wins.
    void refresh();

    // What the rows give; rows outside share zones are ignored.
    static Sets compute(const std::vector<FolderRow>& rows);
    // The path of a folder URL as the sets hold it.
    static std::string standardizedPath(const platform::URL& folder);

    // These read the published sets as they stand.
    // The name of the share root the folder lies in; none for a share root.
    std::optional<std::string> shareRootName(const platform::URL& folder) const;
    bool isSharedOrInsideShare(const platform::URL& folder) const;
    // The names of the shared folders strictly below the folder, in Finder
    // order.
    std::vector<std::string> innerShareNames(const platform::URL& folder) const;
    // The same over given shared paths.
    static std::vector<std::string> innerShareNames(const std::set<std::string>& sharedPaths,
                                                    const platform::URL& folder);

private:
    RowSource rows_;
};

}  // namespace quillmarsh
