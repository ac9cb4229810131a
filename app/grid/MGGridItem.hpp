// The grid's own values: one cell's item (MGGridItem), the geometry types in
// points (y down), and the delegate through which the grid reports what the
// user does. Plain values; the grid mutates its own
// copies on the main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/grid/GridKeys.hpp"
#include "platform/Geometry.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

using GridPoint = platform::Point;
using GridRect = platform::Rect;

// Colours are 0xAARRGGBB.
using GridColor = std::uint32_t;

struct MGGridItem {
    std::string fileType;  // upper-case extension; empty: no pill, no dot
    GridColor fileTypeColor = 0;
    std::string itemID;  // unique within one item array, stable across updates
    platform::URL url;
    std::string name;
    bool isFolder = false;
    std::int64_t subCount = 0;  // folders: entries; negative: not counted yet
    bool hasXMP = false;
    bool hasEdits = false;  // always editsMask != 0
    std::uint64_t editsMask = 0;
    std::int64_t rating = 0;
    bool isAlias = false;
    std::optional<platform::URL> aliasOriginURL;
    bool isHDR = false;
    bool isWebPublished = false;
    bool isWebUploading = false;
    bool isOriginalMissing = false;
    bool hasMask = false;
    bool isPreviewSource = false;
    bool isPreviewOnly = false;
    bool isSharedFolder = false;
    std::optional<GridColor> labelColor;
    bool isReadOnly = false;
};

// Asked before a gesture writes to photos, with the gesture's action word:
// true when some lie in a folder shared read-only (the user has been told);
// nothing may then be written.
using GridReadOnlyShareCheck =
    std::function<bool(const std::vector<platform::URL>&, std::string_view action)>;

// What the grid tells its owner. Every call is made on the main thread. The
// optional calls reach the delegate only when implements() names them.
class MGSkiaGridViewDelegate {
public:
    enum Optional : unsigned {
        multiSelectionChangedCall = 1u << 0,
        visibleRangeChangedCall = 1u << 1,
        dropXMPFileCall = 1u << 2,
        dropFinderURLsCall = 1u << 3,
        didPressSpaceCall = 1u << 4,
    };

    virtual ~MGSkiaGridViewDelegate() = default;
    virtual unsigned implements() const { return 0; }

    virtual void selectionChanged(const MGGridItem& item) = 0;
    virtual void openItem(const MGGridItem& item, GridModifiers modifiers) = 0;
    virtual void didPressSpace(const MGGridItem&) {}
    virtual void altClickItem(const MGGridItem& item) = 0;
    virtual void thumbnailSizeChanged(double points) = 0;
    virtual void scrollOffsetChanged(double points) = 0;
    virtual void layoutChanged(double contentHeight, double viewHeight, std::int64_t columns) = 0;
    // True when the owner carried the key out.
    virtual bool handleKeyDown(const GridKeyPress& key) = 0;
    // A right-click on an item, after it was selected; `at` in view points.
    virtual void menuForItem(const MGGridItem& item, GridPoint at) = 0;

    virtual void multiSelectionChanged(const std::vector<std::string>&) {}
    virtual void visibleRangeChanged(std::int64_t, std::int64_t) {}
    virtual void dropXMPFile(const platform::URL&, const MGGridItem&) {}
    virtual void dropFinderURLs(const std::vector<platform::URL>&) {}
};

}  // namespace quillmarsh
