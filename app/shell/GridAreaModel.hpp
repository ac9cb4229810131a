// What the main window's grid area shows, decided from the folder manager's
// published state: a notice (with its symbol, text, tally line and button),
// an empty state of another listing, or the grid column with its bars. Pure
// values and functions; main thread for from(). Symbol sizes are points.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/folders/SuiteDocumentListing.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class FolderManager;

struct GridAreaInputs {
    std::optional<std::string> openSuiteAppKey;
    std::optional<ZelkoCollectionListing> zelkoCollectionInfo;
    bool hasOpenZelkoCollection = false;
    bool hasCurrentDirectory = false;
    bool currentDirectoryIsAvailable = true;
    bool currentItemsEmpty = true;
    bool filteredItemsEmpty = true;
    std::int64_t otherFiles = 0;      // scanTally.others
    std::set<std::string> otherExtensions;
    int listingError = 0;  // scanTally.listingError
    // A search is shown: what its empty result adds (searchIndexBuildingNote).
    std::optional<std::string> searchNote;

    // `searchNote` is asked only while the folder manager shows a search.
    static GridAreaInputs from(const FolderManager& folderManager,
                               const std::function<std::optional<std::string>()>& searchNote);
};

enum class GridAreaKind {
    suiteEmpty,
    zelkoEmpty,
    noFolder,
    diskDisconnected,
    unreadableFolder,
    grid,
    emptyResult
};
enum class GridBottomBar { suiteInfoBar, selectedPathBar };

struct GridAreaNotice {
    enum class TextStyle { title2, body };

    std::string symbolName;
    double symbolPointSize = 0;
    std::string text;
    TextStyle textStyle = TextStyle::body;
    // The smaller line under the text: the files the folder does not show,
    // or under a search that found nothing, its note.
    std::optional<std::string> tallyLine;
    bool showsClearFilters = false;
    std::string clearFiltersTitle;
};

struct GridAreaContent {
    static constexpr double noticeSpacing = 16;

    GridAreaKind kind = GridAreaKind::noFolder;
    GridAreaNotice notice;  // noFolder, diskDisconnected, unreadableFolder, emptyResult
    std::optional<std::string> suiteAppKey;           // suiteEmpty, and grid over suite documents
    std::optional<ZelkoCollectionListing> zelkoInfo;  // zelkoEmpty
    bool showsSuiteBanner = false;                    // grid only
    GridBottomBar bottomBar = GridBottomBar::selectedPathBar;  // grid only
};

GridAreaContent gridAreaContent(const GridAreaInputs& inputs);

// "N files Quillmarsh can't show here (.a, .b)": the first six extensions in
// ascending order, no ellipsis for the rest; N counts every other file.
std::string gridAreaTallyLine(std::int64_t otherFiles, const std::set<std::string>& extensions);

}  // namespace quillmarsh
