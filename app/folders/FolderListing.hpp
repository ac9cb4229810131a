// The listing of one folder: its subfolders and images as browser items (with
// their sidecar and mask flags, answered from the names the listing read) and
// its tally. No queues and no published state: callers run it where they
// like, any thread; each call reads the disk afresh.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/browser/BrowserItem.hpp"
#include "app/folders/FolderNeighbours.hpp"
#include "app/xmp/XMPSidecarManager.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

// The counts of a listing. Equal when the four counts and the extension sets
// are equal.
struct ScanTally {
    std::int64_t images = 0;
    std::int64_t folders = 0;
    std::int64_t sidecars = 0;  // "xmp", "acr" and ".mask.png" companions
    std::int64_t others = 0;
    std::set<std::string> otherExtensions;  // lower-cased
    int listingError = 0;  // errno of a folder that could not be opened; 0 when listed

    bool operator==(const ScanTally&) const = default;
    // "N immagini, N cartelle, N sidecar, N altri file"
    std::string summary() const;
};

class FolderListing {
public:
    // `sidecars` answers for images whose sidecar a redirect moves elsewhere;
    // `mirrored` (may be null) adds the announced files of a mirrored folder
    // as remote placeholders. Both must outlive the listing.
    explicit FolderListing(std::shared_ptr<XMPSidecarManager> sidecars,
                           const MirroredFolders* mirrored = nullptr);

    // The folder's direct entries, hidden ones left out: subfolders first,
    // then images in listing order, then remote placeholders. Adds to `tally`;
    // an unreadable folder lists nothing and leaves its errno in the tally.
    std::vector<BrowserItem> list(const platform::URL& folder, ScanTally& tally) const;
    // Every image below the folder, depth first; `cancelled` (may be empty) is
    // asked every 256 entries and ends the walk with nothing listed.
    std::vector<BrowserItem> listRecursively(const platform::URL& folder, ScanTally& tally,
                                             const std::function<bool()>& cancelled) const;

private:
    struct PendingImage;
    struct ListedNames;

    // `names`: what the listing saw in each folder, so that sidecar and mask
    // lookups need no further file-system access.
    // `folders`, `sidecarFolders` and `names` by the pending images' folder index.
    std::vector<BrowserItem> makeImageItems(
        std::vector<PendingImage> pending, const std::vector<std::string>& folders,
        const std::vector<bool>& sidecarFolders,
        const std::vector<std::optional<ListedNames>>& names) const;
    // The announced files of a mirrored folder not among the `listed` images.
    std::vector<BrowserItem> pendingMirroredItems(const platform::URL& folder,
                                                  const std::vector<BrowserItem>& listed,
                                                  ScanTally& tally) const;

    std::shared_ptr<XMPSidecarManager> sidecars_;
    const MirroredFolders* mirrored_;
};

}  // namespace quillmarsh
