// What the user asks of the grid's items, carried out by the grid's owner
// (GridCommandBridge writes them to the photos). Main thread.
#pragma once

#include <optional>
#include <vector>

#include "app/grid/GridKeys.hpp"
#include "app/xmp/XMPColorLabel.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class GridCommands {
public:
    virtual ~GridCommands() = default;

    // A key carried out on the selection: the top-row digits (rating and
    // colour labels), Control-"[" and Control-"]" (quarter turns), Backslash
    // (Trash) and F2 (rename). True when the key was one of them.
    virtual bool handleKey(const GridKeyPress& key) = 0;
    // The rating of these images (a click in one image's rating row).
    virtual void setRating(int rating, std::vector<platform::URL> images) = 0;
    // These images' colour label; none takes it off.
    virtual void setColorLabel(std::optional<XMPColorLabel> label,
                               std::vector<platform::URL> images) = 0;

    // Commands that do nothing, for a grid nobody acts through.
    static GridCommands& none();
};

}  // namespace quillmarsh
