// The content of the "Sort By" submenu: the seven sort keys, the two
// directions and the folders-first switch as checkable entries, read from and
// changed through a GridSortStore. Main thread; holds no state of its own.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/browser/GridSortStore.hpp"

namespace quillmarsh {

struct GridSortMenuEntry {
    enum class Kind { key, ascending, descending, foldersFirst, separator };
    Kind kind = Kind::separator;
    std::optional<GridSortKey> key;  // for Kind::key
    std::string identifier;          // the key's raw value, or the entry's English label
    std::string label;               // shown text; empty for a separator
    bool checked = false;
};

class GridSortMenuItems {
public:
    // `store` must outlive the items.
    explicit GridSortMenuItems(GridSortStore& store) : store_(store) {}

    GridSortStore& store() const { return store_; }

    // The entries top to bottom with their checkmarks for the store's order.
    std::vector<GridSortMenuEntry> entries() const;

    // Choosing an entry: a key selects it (the current key reverses the
    // direction); a direction sets it; "Folders First" switches. The entry's
    // own checked state is ignored. Separators do nothing.
    void choose(const GridSortMenuEntry& entry) const;

private:
    GridSortStore& store_;
};

}  // namespace quillmarsh
