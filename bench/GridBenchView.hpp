// The view the grid's benchmarks scroll: 2560 x 1440 points of 290-point
// cells (8 columns, about 60 cells drawn), rated and edited items, and a
// 512 x 384 picture in the store for the first `pictured` items. Its queues
// run on a test clock.
#pragma once

#include <fmt/format.h>

#include <memory>
#include <vector>

#include "app/grid/GridController.hpp"
#include "app/grid/tests/GridTestSupport.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh::bench {

struct ScrollingGridView {
    platform::testing::TestTimeScope time;
    GridController grid{{}, GridCommands::none(), GridPictureSource::none()};
    BitmapImage picture;

    ScrollingGridView(int items, int pictured) {
        grid.setViewSize(2560, 1440);
        grid.setThumbnailSize(290);
        std::vector<MGGridItem> cells;
        for (int i = 0; i < items; ++i) {
            MGGridItem item = testing::image(fmt::format("IMG_{:05}.jpg", i));
            item.rating = i % 6;
            item.editsMask = i % 3 == 0 ? 1 : 0;
            cells.push_back(item);
        }
        grid.setItems(cells);
        grid.cancelLayoutAnimation();
        auto pixels = std::make_shared<std::vector<std::uint8_t>>(512 * 384 * 4);
        for (std::size_t i = 0; i < pixels->size(); ++i)
            (*pixels)[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(i * 7);
        picture = {512, 384, pixels};
        for (int i = 0; i < pictured && i < items; ++i) {
            ThumbnailStore::Delivery d;
            d.url = grid.items()[static_cast<std::size_t>(i)].url;
            d.pixelSize = 512;
            d.image = picture;
            grid.store().setThumbnail(std::move(d));
        }
        time.advanceAndRun(1);
    }

    // The next frame's scroll offset: down a few points, back to the top past 900.
    void scrollOn() {
        const double next = grid.scrollOffset() > 900 ? 0 : grid.scrollOffset() + 9;
        grid.setScrollOffset(next);
    }
};

}  // namespace quillmarsh::bench
