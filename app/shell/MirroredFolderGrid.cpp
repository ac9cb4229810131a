/*
 * Feeds the grid what the shared-folder service knows of mirrored folders, and the pictures of
 * folder cells. The first two functions take the service and the mosaic store as parameters and
 * compute plain values; the last two bind them to the shared instances and hand them to the grid
 * as callbacks. Data is therefore looked up when the grid asks, not when the callbacks are
 * installed.
 */
#include "app/shell/MirroredFolderGrid.hpp"

#include "app/sharedfolders/FolderThumbMirror.hpp"
#include "app/sharedfolders/SharedFolderParticipantService.hpp"
#include "app/sharedfolders/SharedFolderPaths.hpp"
#include "app/sidebar/FolderPreviewCache.hpp"

namespace quillmarsh {

// The pair's order is part of the contract: first the presentation's file name, then whether it is
// preview-only.
std::unordered_map<std::string, std::pair<std::string, bool>> mirroredFilePresentations(
    const SharedFolderParticipantService& service, const platform::URL& folder) {
    std::unordered_map<std::string, std::pair<std::string, bool>> shown;
    for (const auto& [name, presentation] : service.presentations(folder))
        shown.emplace(name, std::pair(presentation.fileName, presentation.isPreviewOnly));
    return shown;
}

std::optional<BitmapImage> mirroredFolderMosaic(const SharedFolderParticipantService& service,
                                                FolderThumbMirror& mosaics,
                                                const platform::URL& folder) {
    const auto entry = service.entry(folder);
    // Both paths are standardized before comparing, so two spellings of one path match. An entry
    // whose own local folder is another path gives no mosaic.
    if (!entry || SharedFolderPaths::standardizedPath(entry->localURL) !=
                      SharedFolderPaths::standardizedPath(folder))
        return std::nullopt;
    const auto texture = mosaics.image(entry->folderID);
    if (!texture) return std::nullopt;
    return BitmapImage{texture->width(), texture->height(), texture->sharedRGBA()};
}

// Stores a plain pointer to the shared service, so the lookups own nothing. The callback fetches
// the shared service itself and does not go through that pointer.
void addMirroredFolderLookups(GridLookups::Services& services) {
    services.mirrored = &SharedFolderParticipantService::shared();
    services.presentations = [](const platform::URL& folder) {
        return mirroredFilePresentations(SharedFolderParticipantService::shared(), folder);
    };
}

void installGridFolderPictures() {
    GridFolderPreviewSource::install({
        .cached =
            [](const platform::URL& folder) {
                return FolderPreviewCache::shared().cachedPreview(folder);
            },
        .request =
            [](const platform::URL& folder, GridFolderPreviewSource::Completion completion) {
                FolderPreviewCache::shared().requestPreview(folder, true, std::move(completion));
            },
        .isMarkedEmpty =
            [](const platform::URL& folder) {
                return FolderPreviewCache::shared().isMarkedEmpty(folder);
            },
        .mirrorMosaic =
            [](const platform::URL& folder) {
                return mirroredFolderMosaic(SharedFolderParticipantService::shared(),
                                            FolderThumbMirror::shared(), folder);
            },
    });
}

}  // namespace quillmarsh
