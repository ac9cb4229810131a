/*
 * Turns drops and drags into changes of the favourites list, and keeps the state behind the drop
 * highlight. A position is an insertion point, a gap between rows from 0 to the list's size, so
 * removing an earlier row shifts it down by one; the list functions correct for that. The
 * highlight state is separate: setInsertion() drives it, and timed blocks on the main queue end it
 * when the insertion goes away or the mouse button comes up.
 */
#include "app/sidebar/FavoritesDrop.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <memory>
#include <system_error>

#include "app/browser/BrowserItem.hpp"
#include "app/folders/FolderManager.hpp"
#include "app/log/FileLogger.hpp"
#include "platform/DispatchQueue.hpp"

namespace quillmarsh {

namespace {

// Moves the element at `from` so that it lands before what was at `to`.
template <typename T>
void moveToInsertion(std::vector<T>& list, std::size_t from, std::size_t to) {
    // `to` counts positions before the removal. For [A, B, C, D], from 0 to 3 erases A, which
    // leaves D at 2, so A goes in at 2: [B, C, A, D].
    T item = std::move(list[from]);
    list.erase(list.begin() + std::ptrdiff_t(from));
    list.insert(list.begin() + std::ptrdiff_t(to > from ? to - 1 : to), std::move(item));
}

// A folder, or a file the browser shows as an image.
bool canBeFavorite(const platform::URL& url) {
    std::error_code error;
    const auto status = std::filesystem::status(url.path(), error);
    if (error || !std::filesystem::exists(status)) return false;
    return std::filesystem::is_directory(status) || isBrowsableImageFile(url);
}

}  // namespace

std::optional<std::size_t> favoriteMoveDestination(std::ptrdiff_t count, std::ptrdiff_t from,
                                                   std::ptrdiff_t to) {
    if (from < 0 || from >= count) return std::nullopt;
    const std::ptrdiff_t target = std::clamp<std::ptrdiff_t>(to, 0, count);
    // The gaps on either side of the row leave it in place: with from 1, both 1 and 2 answer none,
    // while 4 in a list of 4 answers 3.
    if (target == from || target == from + 1) return std::nullopt;
    return std::size_t(target > from ? target - 1 : target);
}

bool moveFavorite(FolderManager& folders, std::ptrdiff_t from, std::ptrdiff_t to) {
    auto list = folders.folders.get();
    const auto count = std::ptrdiff_t(list.size());
    if (!favoriteMoveDestination(count, from, to)) return false;
    // Takes the insertion position, not the destination computed above, because moveToInsertion()
    // subtracts the removed row itself.
    moveToInsertion(list, std::size_t(from), std::size_t(std::clamp<std::ptrdiff_t>(to, 0, count)));
    folders.folders.set(std::move(list));
    folders.saveFavorites();
    return true;
}

void addChosenFolders(FolderManager& folders, const std::vector<platform::URL>& chosen) {
    std::optional<platform::URL> opened;
    for (const platform::URL& folder : chosen) {
        folders.addFavorite(folder);
        // Asked after adding, so a refused folder is passed over and an existing favourite still
        // counts.
        if (folders.isFavorite(folder)) opened = folder;
    }
    if (opened && folders.currentDirectory.get() != opened) folders.navigateTo(*opened);
}

std::optional<platform::URL> addFavoritesAt(
    FolderManager& folders, const std::vector<platform::URL>& urls, std::ptrdiff_t index,
    platform::Published<std::optional<SidebarNode>>* sectionSelection) {
    // The gap for the next item. It moves on past each one placed, which keeps the dropped items
    // together in their order.
    auto insert =
        std::clamp<std::ptrdiff_t>(index, 0, std::ptrdiff_t(folders.folders.get().size()));
    std::optional<platform::URL> first;
    for (const auto& dropped : urls) {
        const platform::URL url = dropped.standardized();
        if (!url.isFileURL() || !canBeFavorite(url)) continue;
        // Read again for each item, since earlier rounds may have changed the list.
        const auto list = folders.folders.get();
        const auto found = std::find_if(list.begin(), list.end(), [&](const MappedFolder& folder) {
            return folder.url.standardized().path() == url.path();
        });
        if (found != list.end()) {
            const auto at = std::ptrdiff_t(found - list.begin());
            // Dropping A and a new X at 2 on [A, B, C]: A moves from 0 to 1, `insert` stays 2, and
            // X follows it: [B, A, X, C].
            const auto destination = at < insert ? insert - 1 : insert;
            if (destination != at) moveFavorite(folders, at, insert);
            if (!first) first = found->url;
            insert = destination + 1;
        } else {
            folders.addFavoriteFromSidebar(url, insert);
            if (!first) first = url;
            ++insert;
        }
    }
    if (!first) {
        logLine("📌 Preferiti: drop di " + std::to_string(urls.size()) +
                " elemento/i in posizione " + std::to_string(index) + " — niente di aggiungibile");
        return std::nullopt;
    }
    logLine("📌 Preferiti: drop in posizione " + std::to_string(index) + " — ora " +
            std::to_string(folders.folders.get().size()) + " preferiti, selezionato «" +
            logValue(first->lastPathComponent()) + "»");
    if (sectionSelection) sectionSelection->set(std::nullopt);
    folders.navigateTo(*first);
    return first;
}

FavoritesDropState::FavoritesDropState(std::function<bool()> buttonDown)
    : buttonDown_(std::move(buttonDown)) {}

FavoritesDropState::~FavoritesDropState() {
    // The delayed blocks hold this token weakly and return before touching the object once it is
    // gone.
    alive_.reset();
}

void FavoritesDropState::changed() const {
    if (onChange) onChange();
}

void FavoritesDropState::clear() {
    // Both fields are reset before the single notification, so the listener never sees one of them
    // half cleared.
    const bool was = insertion_ || highlight_;
    insertion_.reset();
    highlight_ = false;
    if (was) changed();
}

void FavoritesDropState::setInsertion(std::optional<std::size_t> position) {
    if (insertion_ == position) return;
    insertion_ = position;
    changed();
    insertionChanged();
}

void FavoritesDropState::insertionChanged() {
    const bool down = buttonDown_ && buttonDown_();
    if (!insertion_) {
        // With the button up, the highlight goes at once. While it is held, the highlight outlasts
        // a short gap: an insertion set before the delay ends keeps it.
        if (!down) {
            if (highlight_) {
                highlight_ = false;
                changed();
            }
            return;
        }
        std::weak_ptr<int> weak = alive_;
        platform::DispatchQueue::main().asyncAfter(highlightResetDelay, [this, weak] {
            if (!weak.lock() || insertion_ || !highlight_) return;
            highlight_ = false;
            changed();
        });
        return;
    }
    // An insertion that arrives with the button up is a late one from a finished drag, so it is
    // dropped again.
    if (!down) return clear();
    if (highlight_) return;
    highlight_ = true;
    changed();
    watchForDragEnd();
}

void FavoritesDropState::watchForDragEnd() {
    // At most one poll is pending. If the highlight goes off and on between two polls, the pending
    // one carries on.
    if (watching_ || !highlight_) return;
    watching_ = true;
    std::weak_ptr<int> weak = alive_;
    platform::DispatchQueue::main().asyncAfter(dragEndPollInterval, [this, weak] {
        if (!weak.lock()) return;
        // Lowered before polling again, or the check at the top would end the watch.
        watching_ = false;
        if (!highlight_) return;
        if (buttonDown_ && buttonDown_()) return watchForDragEnd();
        clear();
    });
}

}  // namespace quillmarsh
