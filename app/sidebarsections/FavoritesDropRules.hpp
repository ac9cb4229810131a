// Where a drop on the favourites inserts and whether it is taken, over an
// abstract drag payload: file URLs and text on the pasteboard, and item
// providers loaded later. Main thread, except the providers' loads.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/URL.hpp"

namespace quillmarsh {

// What a drag carries.
struct FavoritesDragPayload {
    std::optional<std::string> plainString;  // the pasteboard's text
    std::vector<platform::URL> urls;         // the pasteboard's URLs, any scheme
    // Loads one URL each, calling back once (any thread) with none on failure.
    using URLLoader = std::function<void(std::function<void(std::optional<platform::URL>)>)>;
    std::vector<URLLoader> fileURLProviders;
    using TextLoader = std::function<void(std::function<void(std::optional<std::string>)>)>;
    std::vector<TextLoader> textProviders;

    // The pasteboard's file URLs, in order.
    std::vector<platform::URL> fileURLs() const;
    // The text is a favourite's own drag ("mgfolder:…").
    bool isInternalDrag() const;
};

// A row slot (its index and measured height) or a fixed insertion place.
struct FavoritesDropSlot {
    enum class Kind { row, fixed };
    Kind kind = Kind::fixed;
    int index = 0;
    double height = 0;

    static FavoritesDropSlot row(int index, double height) { return {Kind::row, index, height}; }
    static FavoritesDropSlot fixed(int index) { return {Kind::fixed, index, 0}; }
    // `y` from the slot's top: the lower half of a measured row inserts after it.
    int targetIndex(double y) const;
};

// The catcher behind the rows: the first row (by index) whose vertical middle
// lies strictly below `y`, else `count`.
struct FavoritesCatcherRow {
    int index = 0;
    double top = 0;
    double height = 0;
};
int catcherInsertionIndex(const std::vector<FavoritesCatcherRow>& rowsByIndex, int count, double y);
// The catcher takes file drags only, never a favourite's own drag.
bool catcherAccepts(const FavoritesDragPayload& payload);

using FavoritesPerform = std::function<void(std::vector<platform::URL> urls, int index)>;
using FavoritesReorder = std::function<void(int from, int to)>;

// Whether a slot takes the drag; `hasReorder`: the slot moves favourites.
bool validateFavoritesDrop(const FavoritesDragPayload& payload, bool hasReorder);

// Carries out a drop on a slot at `index`; answers whether it was taken.
// Provider loads run at once; `perform` gets the URLs that loaded, in provider
// order, on the main queue, and is not called when none did.
bool performFavoritesDrop(const FavoritesDragPayload& payload, int index,
                          const FavoritesPerform& perform,
                          const std::optional<FavoritesReorder>& reorder);
// The catcher's drop: refused for a favourite's own drag or without file URLs.
bool performCatcherDrop(const FavoritesDragPayload& payload, int index,
                        const FavoritesPerform& onDrop);

}  // namespace quillmarsh
