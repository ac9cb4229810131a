/*
 * Decides where a drop lands and whether it is taken, then carries it out, trying the payload's
 * sources in one order: a favourite's own drag, file URLs at hand, file URL providers, then text
 * providers. Validation and performing walk that same order, so a change to one usually belongs in
 * the other. Sources already on the pasteboard are handled inside the call, while provider results
 * are passed on later through the main queue.
 */
#include "app/sidebarsections/FavoritesDropRules.hpp"

#include <memory>
#include <mutex>

#include "app/folders/Favorites.hpp"
#include "platform/DispatchQueue.hpp"

namespace quillmarsh {

std::vector<platform::URL> FavoritesDragPayload::fileURLs() const {
    std::vector<platform::URL> files;
    for (const auto& url : urls)
        if (url.isFileURL()) files.push_back(url);
    return files;
}

bool FavoritesDragPayload::isInternalDrag() const {
    return plainString && plainString->starts_with(favoriteDragPrefix);
}

int FavoritesDropSlot::targetIndex(double y) const {
    if (kind == Kind::fixed) return index;
    // At index 3 and height 20, y = 10 gives 3 and y = 10.5 gives 4. A height of 0 gives 3 for any
    // y.
    return height > 0 && y > height * 0.5 ? index + 1 : index;
}

int catcherInsertionIndex(const std::vector<FavoritesCatcherRow>& rowsByIndex, int count,
                          double y) {
    // The first match wins, so the rows must come in index order. With tops 0 and 20 and heights
    // of 20 the middles are 10 and 30: y = 10 picks the second row, y = 30 yields `count`.
    for (const auto& row : rowsByIndex)
        if (y < row.top + row.height / 2) return row.index;
    return count;
}

bool catcherAccepts(const FavoritesDragPayload& payload) {
    return !payload.isInternalDrag() && !payload.fileURLs().empty();
}

bool validateFavoritesDrop(const FavoritesDragPayload& payload, bool hasReorder) {
    // Answered first, so a favourite's own drag that also carries file URLs is not taken as a file
    // drop.
    if (payload.isInternalDrag()) return hasReorder;
    if (!payload.fileURLs().empty()) return true;
    if (!payload.fileURLProviders.empty()) return true;
    if (!hasReorder) return false;
    // The text is not loaded yet, so this can accept a drag whose text later turns out to hold no
    // favourite offset.
    return !payload.textProviders.empty();
}

namespace {

// Gathers the providers' URLs in their order; the last load to finish hands
// them to the main queue.
struct FavoritesProviderJoin {
    std::mutex lock;
    std::vector<std::optional<platform::URL>> loaded;  // lock
    std::size_t pending = 0;                           // lock
    FavoritesPerform perform;
    int index = 0;

    void finished(std::size_t place, std::optional<platform::URL> url,
                  const std::shared_ptr<FavoritesProviderJoin>& self) {
        bool last = false;
        {
            std::lock_guard guard(lock);
            loaded[place] = std::move(url);
            // Storing and counting down under one lock means exactly one callback sees zero, and
            // by then every place is filled in. A loader that called back twice would break the
            // count.
            last = --pending == 0;
        }
        if (!last) return;
        // Capturing `self` keeps the join alive until the main queue runs this. No lock is taken
        // there because the last load has already stored its result.
        platform::DispatchQueue::main().async([self] {
            std::vector<platform::URL> urls;
            for (auto& url : self->loaded)
                if (url) urls.push_back(*url);
            if (!urls.empty() && self->perform) self->perform(std::move(urls), self->index);
        });
    }
};

}  // namespace

bool performFavoritesDrop(const FavoritesDragPayload& payload, int index,
                          const FavoritesPerform& perform,
                          const std::optional<FavoritesReorder>& reorder) {
    if (payload.isInternalDrag()) {
        const auto from = favoriteOffsetFromDragText(*payload.plainString);
        // Refuses outright instead of going on to the file URLs below.
        if (!reorder || !from) return false;
        (*reorder)(int(*from), index);
        return true;
    }
    if (auto files = payload.fileURLs(); !files.empty()) {
        perform(std::move(files), index);
        return true;
    }
    if (!payload.fileURLProviders.empty()) {
        auto join = std::make_shared<FavoritesProviderJoin>();
        join->loaded.resize(payload.fileURLProviders.size());
        // The full count is set before any loader starts; otherwise a loader that calls back at
        // once could reach zero while others are still to run.
        join->pending = payload.fileURLProviders.size();
        join->perform = perform;
        join->index = index;
        for (std::size_t place = 0; place < payload.fileURLProviders.size(); ++place)
            payload.fileURLProviders[place](
                [join, place](std::optional<platform::URL> url) {
                    join->finished(place, std::move(url), join);
                });
        return true;
    }
    if (reorder && !payload.textProviders.empty()) {
        // Copied because the callback may run after the caller's `reorder` is gone.
        const FavoritesReorder move = *reorder;
        payload.textProviders.front()([move, index](std::optional<std::string> text) {
            const auto from = text ? favoriteOffsetFromDragText(*text) : std::nullopt;
            if (!from) return;
            platform::DispatchQueue::main().async([move, from = int(*from), index] {
                move(from, index);
            });
        });
        return true;
    }
    return false;
}

bool performCatcherDrop(const FavoritesDragPayload& payload, int index,
                        const FavoritesPerform& onDrop) {
    if (!catcherAccepts(payload)) return false;
    if (onDrop) onDrop(payload.fileURLs(), index);
    return true;
}

}  // namespace quillmarsh
