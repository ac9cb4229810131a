/*
 * Keeps one sort order in memory and mirrors it to the defaults. The constructor loads it through
 * readOrder. After that, select and the setters for single parts edit a copy of the current order
 * and hand it to setOrder, which alone writes and publishes, so the parts they leave untouched
 * survive.
 */
#include "app/browser/GridSortStore.hpp"

#include <mutex>
#include <string>

#include "app/browser/BrowserDefaults.hpp"
#include "platform/SharedInstance.hpp"

namespace quillmarsh {

GridSortStore::GridSortStore(platform::UserDefaults& defaults)
    : defaults_(defaults), order_(readOrder(defaults)) {}

GridSortStore& GridSortStore::shared() {
    return platform::SharedInstance<GridSortStore>::get();
}

std::shared_ptr<GridSortStore> GridSortStore::makeSharedInstance() {
    return std::make_shared<GridSortStore>(platform::UserDefaults::standard());
}

GridSortOrder GridSortStore::readOrder(const platform::UserDefaults& defaults) {
    // Raw text that matches no key falls back to the default key, name, without affecting the two
    // flags.
    return GridSortOrder{
        gridSortKeyFromRawValue(defaults.value(BrowserDefaults::sortKey))
            .value_or(GridSortOrder::defaultOrder().key),
        defaults.value(BrowserDefaults::sortAscending),
        defaults.value(BrowserDefaults::sortFoldersFirst),
    };
}

void GridSortStore::setOrder(GridSortOrder order) {
    // Setting the present order again writes nothing and publishes nothing.
    if (order == order_.get()) return;
    defaults_.set(BrowserDefaults::sortKey.key(), std::string(rawValue(order.key)));
    defaults_.set(BrowserDefaults::sortAscending.key(), order.ascending);
    defaults_.set(BrowserDefaults::sortFoldersFirst.key(), order.foldersFirst);
    // Published after the writes, so an observer that reads the defaults finds the new order
    // there.
    order_.set(order);
}

void GridSortStore::select(GridSortKey key) {
    GridSortOrder order = order_.get();
    if (order.key == key) {
        order.ascending = !order.ascending;
    } else {
        order.key = key;
        // From name ascending, choosing fileSize gives descending, as its ascendingWhenChosen is
        // false; choosing it again gives ascending.
        order.ascending = gridSortKeyInfo(key).ascendingWhenChosen;
    }
    setOrder(order);
}

void GridSortStore::setAscending(bool ascending) {
    GridSortOrder order = order_.get();
    order.ascending = ascending;
    setOrder(order);
}

void GridSortStore::setFoldersFirst(bool foldersFirst) {
    GridSortOrder order = order_.get();
    order.foldersFirst = foldersFirst;
    setOrder(order);
}

void GridSortStore::toggleFoldersFirst() {
    GridSortOrder order = order_.get();
    order.foldersFirst = !order.foldersFirst;
    setOrder(order);
}

}  // namespace quillmarsh
