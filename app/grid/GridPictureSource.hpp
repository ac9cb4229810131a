// Where the grid's cells get their pictures (GridThumbnailRequests over the
// image cache). Asked on the main thread; answers arrive through the store's
// sink, from any thread.
#pragma once

#include <cstdint>

#include "app/grid/MGGridItem.hpp"
#include "app/grid/ThumbnailStore.hpp"

namespace quillmarsh {

class GridPictureSource {
public:
    virtual ~GridPictureSource() = default;

    // The cell at `index` of listing `listing` needs a picture of `pixelSize`
    // (256, 512, 1024 or 2048).
    virtual void requestPicture(const MGGridItem& item, std::int64_t index, std::uint64_t listing,
                                int pixelSize, const ThumbnailStore::Sink& sink) = 0;
    // Before a frame asks: the cells from `first` to `last` of `listing` are
    // in view or near it.
    virtual void cellsWanted(std::int64_t /*first*/, std::int64_t /*last*/,
                             std::uint64_t /*listing*/) {}

    // A source that never answers.
    static GridPictureSource& none();
};

}  // namespace quillmarsh
