// What the grid shows of mirrored folders, over the shared-folder service:
// each file's owner's name and whether only its preview is here, and a
// mirrored folder's received mosaic as its cell's picture. Main thread.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "app/cache/BitmapImage.hpp"
#include "app/grid/GridFolderPreviews.hpp"
#include "app/grid/GridLookups.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class FolderThumbMirror;
class SharedFolderParticipantService;

// Lower-cased local name → (the owner's name, only a preview is here), for
// the mirrored folder that is exactly `folder`.
std::unordered_map<std::string, std::pair<std::string, bool>> mirroredFilePresentations(
    const SharedFolderParticipantService& service, const platform::URL& folder);
// The mosaic of the mirrored folder that is exactly `folder`; none otherwise.
std::optional<BitmapImage> mirroredFolderMosaic(const SharedFolderParticipantService& service,
                                                FolderThumbMirror& mosaics,
                                                const platform::URL& folder);

// The grid's lookups of mirrored folders over the shared service.
void addMirroredFolderLookups(GridLookups::Services& services);
// Installs the grid's folder pictures: the sidebar's folder previews, else
// the shared mosaics of mirrored folders.
void installGridFolderPictures();

}  // namespace quillmarsh
