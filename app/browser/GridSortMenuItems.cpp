/*
 * Turns the store's sort order into a flat list of menu entries, and a chosen entry back into a
 * call on the store. entries() copies the order once and derives the checkmarks from that copy.
 * choose() goes by the entry's kind and changes only the store, so a list built earlier keeps its
 * old checkmarks and has to be rebuilt to show the new order.
 */
#include "app/browser/GridSortMenuItems.hpp"

#include "platform/L10n.hpp"

namespace quillmarsh {

namespace {

GridSortMenuEntry labelled(GridSortMenuEntry::Kind kind, std::string_view english, bool checked) {
    GridSortMenuEntry entry;
    entry.kind = kind;
    // The identifier stays English in every language; only the label is localised.
    entry.identifier = std::string(english);
    entry.label = platform::L10n::text(english, english);
    entry.checked = checked;
    return entry;
}

}  // namespace

std::vector<GridSortMenuEntry> GridSortMenuItems::entries() const {
    const GridSortOrder order = store_.order();
    std::vector<GridSortMenuEntry> result;
    // Seven keys plus two separators, two directions and the folders switch: 7 + 5 = 12 entries.
    result.reserve(gridSortKeys.size() + 5);
    for (const GridSortKeyInfo& info : gridSortKeys) {
        GridSortMenuEntry entry;
        entry.kind = GridSortMenuEntry::Kind::key;
        entry.key = info.key;
        entry.identifier = std::string(info.rawValue);
        // Key titles in the session's language, like the other entries.
        entry.label = platform::L10n::text(info.title, info.title);
        entry.checked = order.key == info.key;
        result.push_back(std::move(entry));
    }
    // A default-constructed entry is a separator.
    result.emplace_back();
    result.push_back(labelled(GridSortMenuEntry::Kind::ascending, "Ascending", order.ascending));
    result.push_back(labelled(GridSortMenuEntry::Kind::descending, "Descending", !order.ascending));
    result.emplace_back();
    result.push_back(
        labelled(GridSortMenuEntry::Kind::foldersFirst, "Folders First", order.foldersFirst));
    return result;
}

void GridSortMenuItems::choose(const GridSortMenuEntry& entry) const {
    switch (entry.kind) {
        case GridSortMenuEntry::Kind::key:
            // A key entry that carries no key is ignored.
            if (entry.key) store_.select(*entry.key);
            return;
        case GridSortMenuEntry::Kind::ascending:
            store_.setAscending(true);
            return;
        case GridSortMenuEntry::Kind::descending:
            store_.setAscending(false);
            return;
        case GridSortMenuEntry::Kind::foldersFirst:
            store_.setFoldersFirst(!store_.order().foldersFirst);
            return;
        case GridSortMenuEntry::Kind::separator:
            return;
    }
}

}  // namespace quillmarsh
