// Where the grid's cells get their pictures (GridThumbnailRequests over the
// image cache). Asked on the main thread; answers arrive through the store's
// sink, from any thread.
#pragma once

#include "app/grid/MGGridItem.hpp"
#include "app/grid/ThumbnailStore.hpp"

namespace quillmarsh {

class GridPictureSource {
public:
    virtual ~GridPictureSource() = default;

    // The item's cell needs a picture of `pixelSize` (256, 512, 1024 or 2048).
    virtual void requestPicture(const MGGridItem& item, int pixelSize,
                                const ThumbnailStore::Sink& sink) = 0;

    // A source that never answers.
    static GridPictureSource& none();
};

}  // namespace quillmarsh
