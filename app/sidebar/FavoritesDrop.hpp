// Dropping files onto the favourites and moving favourites within the list:
// the position arithmetic, the "mgfolder:N" drag text and the drop highlight's
// state with its drag-end watch. Main thread; delays are Clock seconds.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/folders/Favorites.hpp"  // favoriteDragText
#include "app/sidebarsections/SidebarNodeSelection.hpp"
#include "platform/Published.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class FolderManager;

// Where the favourite at `from` ends when moved to insertion position `to` of
// a list of `count`; none when it would stay where it is or `from` is outside.
std::optional<std::size_t> favoriteMoveDestination(std::ptrdiff_t count, std::ptrdiff_t from,
                                                   std::ptrdiff_t to);

// Adds the dropped folders and images as favourites from position `index`
// (clamped), moving those already there; logs the outcome, clears the
// selection of the shared-content sections (when given) and opens the first.
// Answers the first favourite taken, none when nothing could be added.
std::optional<platform::URL> addFavoritesAt(
    FolderManager& folders, const std::vector<platform::URL>& urls, std::ptrdiff_t index,
    platform::Published<std::optional<SidebarNode>>* sectionSelection = nullptr);
// The folders chosen with "Add Folder…", in the dialog's order: each is added
// as a favourite (a favourite already stays where it is) and the last one
// that is a favourite then opens, also while another folder is open. The
// program's own folders are refused and open nothing.
void addChosenFolders(FolderManager& folders, const std::vector<platform::URL>& chosen);
// Moves the favourite at `from` to insertion position `to` and saves; false
// when nothing moved.
bool moveFavorite(FolderManager& folders, std::ptrdiff_t from, std::ptrdiff_t to);

// The insertion line and highlight of a drag over the favourites.
class FavoritesDropState {
public:
    static constexpr double highlightResetDelay = 0.15;
    static constexpr double dragEndPollInterval = 0.2;

    // `buttonDown` answers whether the primary mouse button is held now.
    explicit FavoritesDropState(std::function<bool()> buttonDown);
    ~FavoritesDropState();
    FavoritesDropState(const FavoritesDropState&) = delete;
    FavoritesDropState& operator=(const FavoritesDropState&) = delete;

    std::optional<std::size_t> insertion() const { return insertion_; }
    bool highlight() const { return highlight_; }

    void setInsertion(std::optional<std::size_t> position);
    void clear();
    // Told after every change of the insertion or the highlight.
    std::function<void()> onChange;

private:
    void insertionChanged();
    void watchForDragEnd();
    void changed() const;

    std::function<bool()> buttonDown_;
    std::optional<std::size_t> insertion_;
    bool highlight_ = false;
    bool watching_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace quillmarsh
