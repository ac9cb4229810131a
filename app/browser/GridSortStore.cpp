#include "app/browser/GridSortStore.hpp"

#include <mutex>
#include <string>

namespace quillmarsh {

namespace {

std::mutex sharedMutex;
GridSortStore* sharedStore = nullptr;  // never destroyed: callers may hold references

std::optional<bool> storedBool(const platform::UserDefaults& defaults, std::string_view key) {
    const auto value = defaults.object(std::string(key));
    if (!value) return std::nullopt;
    return value->boolean();
}

}  // namespace

GridSortStore::GridSortStore(platform::UserDefaults& defaults)
    : defaults_(defaults), order_(readOrder(defaults)) {}

GridSortStore& GridSortStore::shared() {
    std::lock_guard lock(sharedMutex);
    if (!sharedStore) sharedStore = new GridSortStore(platform::UserDefaults::standard());
    return *sharedStore;
}

void GridSortStore::resetSharedForTesting() {
    std::lock_guard lock(sharedMutex);
    sharedStore = nullptr;  // the old store stays alive for references still held
}

GridSortOrder GridSortStore::readOrder(const platform::UserDefaults& defaults) {
    constexpr GridSortOrder fallback = GridSortOrder::defaultOrder();
    GridSortOrder order = fallback;
    if (const auto key = defaults.object(std::string(GridSortDefaultsKeys::key))) {
        if (const auto* text = key->get<std::string>())
            order.key = gridSortKeyFromRawValue(*text).value_or(fallback.key);
    }
    order.ascending =
        storedBool(defaults, GridSortDefaultsKeys::ascending).value_or(fallback.ascending);
    order.foldersFirst =
        storedBool(defaults, GridSortDefaultsKeys::foldersFirst).value_or(fallback.foldersFirst);
    return order;
}

void GridSortStore::setOrder(GridSortOrder order) {
    if (order == order_.get()) return;
    defaults_.set(std::string(GridSortDefaultsKeys::key), std::string(rawValue(order.key)));
    defaults_.set(std::string(GridSortDefaultsKeys::ascending), order.ascending);
    defaults_.set(std::string(GridSortDefaultsKeys::foldersFirst), order.foldersFirst);
    order_.set(order);
}

void GridSortStore::select(GridSortKey key) {
    GridSortOrder order = order_.get();
    if (order.key == key) {
        order.ascending = !order.ascending;
    } else {
        order.key = key;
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
