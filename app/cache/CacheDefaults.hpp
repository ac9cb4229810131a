// The cache's defaults keys. "thumbnailSize" is the grid's cell size in
// points; the cache reads it to choose the level the grid draws, and as the
// lowest of its readers (cache, grid, shell) it keeps the key. Constants; any
// thread.
#pragma once

#include "platform/UserDefaults.hpp"

namespace quillmarsh {

struct CacheDefaults {
    static constexpr platform::DefaultsKey<double> thumbnailSize{
        "thumbnailSize", 280, platform::DefaultsRange<double>{50, 1024}};
};

}  // namespace quillmarsh
