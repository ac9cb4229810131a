// What the two preview stores share: the source image of one tile, at most
// 256 px on its long side, from the original when the image cache allows it,
// else from the cache's tiny level (generated when missing); the prewarm of a
// folder's grid levels by the thumbnail scheduler; the test for an
// external volume that is not plugged in; the conversion of decoded pixels.
// Any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/cache/BitmapImage.hpp"
#include "platform/ImageSource.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

inline constexpr int previewTileSourceSize = 256;  // pixels

// `done` runs once, on any thread, with the image or none (a source the
// cache gave up on, or one that cannot be decoded).
void loadPreviewTile(const platform::URL& source,
                     std::function<void(std::optional<BitmapImage>)> done);

// The thumbnail scheduler queues the grid levels of the folder's first `count` images.
void prewarmPreviewFolder(const platform::URL& folder, int count);

bool isOnUnpluggedVolume(const std::string& path);

}  // namespace quillmarsh
