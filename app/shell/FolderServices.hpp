// The launch wiring of the folder manager: the shared one made with the
// standard collaborators, the neighbours above the folders handed to it, and
// the services that follow each published listing subscribed in the order
// they run. Main thread, once at launch (tests call it to see the wiring).
#pragma once

#include <vector>

#include "app/folders/FolderManager.hpp"
#include "platform/Subscription.hpp"

namespace quillmarsh {

// The folder manager's collaborators as the program runs: the shared
// instances of the services below and above the folders.
FolderManager::Collaborators standardFolderCollaborators();

class FavoriteThumbnailStore;
class LibrarySyncManager;
class OfflineDiskShadow;

// The services that follow each published listing; they must outlive the
// subscriptions.
struct ListingFollowers {
    OfflineDiskShadow& shadow;
    LibrarySyncManager& sync;
    FavoriteThumbnailStore& previews;
};

// The listing's followers, in the order they run, after the folder manager
// has told the search indexer and rebuilt the catalogue: the offline shadow
// (records a direct listing, notes the browse),
// library sync (enrols the local images), the favourite's preview (when the
// folder is a favourite), and the folder manager's own caches
// (warmCachesOnListing).
std::vector<platform::Subscription> followFolderListings(FolderManager& folders,
                                                         ListingFollowers followers);

// Installs the shared folder manager over standardFolderCollaborators() with
// its followers, the collection tree's sources and the suite document grid.
void installFolderServices();

}  // namespace quillmarsh
