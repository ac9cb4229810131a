/*
 * Decides what fills the grid area in two steps. GridAreaInputs::from takes a snapshot of the
 * folder manager's published state, and gridAreaContent turns that snapshot into one kind with its
 * texts and bars, without touching the manager again. The decision can therefore be exercised with
 * hand-made inputs. The helpers word the tally line and the listing errors.
 */
#include "app/shell/GridAreaModel.hpp"

#include <cerrno>
#include <system_error>

#include "app/folders/FolderManager.hpp"
#include "platform/L10n.hpp"

namespace quillmarsh {
namespace {

// The English text serves as both the lookup key and the fallback, so rewording a string here also
// changes the key its translations are found by.
std::string tr(std::string_view english) {
    return platform::L10n::text(english, english);
}

}  // namespace

GridAreaInputs GridAreaInputs::from(const FolderManager& fm,
                                    const std::function<std::optional<std::string>()>& searchNote) {
    GridAreaInputs in;
    if (fm.searchResults.get() && searchNote) in.searchNote = searchNote();
    in.openSuiteAppKey = fm.openSuiteAppKey.get();
    in.zelkoCollectionInfo = fm.zelkoCollectionInfo.get();
    in.hasOpenZelkoCollection = fm.openZelkoCollection.get().has_value();
    in.hasCurrentDirectory = fm.currentDirectory.get().has_value();
    in.currentDirectoryIsAvailable = fm.currentDirectoryIsAvailable.get();
    in.currentItemsEmpty = fm.currentItems.read([](const auto& v) { return v.empty(); });
    in.filteredItemsEmpty = fm.gridList.get()->items.empty();
    // Copied once so that the count, the extensions and the error come from the same tally.
    const FolderManager::ScanTally tally = fm.scanTally.get();
    in.otherFiles = tally.others;
    in.otherExtensions = tally.otherExtensions;
    in.listingError = tally.listingError;
    return in;
}

// For 9 files and the extensions doc, mp3 and txt the list part reads ".doc, .mp3, .txt". With
// eight extensions the loop stops after six, while the number still counts all the files.
std::string gridAreaTallyLine(std::int64_t otherFiles, const std::set<std::string>& extensions) {
    std::string list;
    std::size_t listed = 0;
    for (const std::string& extension : extensions) {  // std::set: ascending
        if (listed == 6) break;
        if (listed++ > 0) list += ", ";
        list += "." + extension;
    }
    return platform::L10n::format(tr("%lld files Quillmarsh can't show here (%@)"), otherFiles,
                                  list);
}

namespace {

// What the grid area says of a folder it could not list.
std::string unreadableFolderText(int error) {
    // `error` is an errno value. Codes without a wording of their own show the system's message
    // for them in parentheses.
    switch (error) {
        case ENOENT:
            return tr("This folder doesn't exist");
        case ENOTDIR:
            return tr("This is not a folder");
        case EACCES:
        case EPERM:
            return tr("You don't have permission to read this folder");
        default:
            return platform::L10n::format(tr("This folder can't be read (%@)"),
                                          std::generic_category().message(error));
    }
}

}  // namespace

// The first matching branch wins, so the order of the tests is part of the rule: empty states of
// other listings, then the folder notices, then the grid, and last the empty result.
GridAreaContent gridAreaContent(const GridAreaInputs& in) {
    GridAreaContent content;
    // Guards the three folder notices below: while a suite app or a collection is open, the state
    // of the current directory does not decide what is shown.
    const bool noOtherListing = !in.openSuiteAppKey && !in.hasOpenZelkoCollection;
    if (in.openSuiteAppKey && in.filteredItemsEmpty) {
        content.kind = GridAreaKind::suiteEmpty;
        content.suiteAppKey = in.openSuiteAppKey;
    } else if (in.zelkoCollectionInfo && in.filteredItemsEmpty) {
        // Tests the collection's info, not whether one is open. An open collection that has
        // neither info nor items passes the folder notices too and ends as emptyResult.
        content.kind = GridAreaKind::zelkoEmpty;
        content.zelkoInfo = in.zelkoCollectionInfo;
    } else if (noOtherListing && !in.hasCurrentDirectory) {
        content.kind = GridAreaKind::noFolder;
        content.notice = {"folder.badge.plus",
                          64,
                          tr("Select a folder to browse"),
                          GridAreaNotice::TextStyle::title2,
                          std::nullopt,
                          false,
                          {}};
    } else if (noOtherListing && !in.currentDirectoryIsAvailable && in.currentItemsEmpty) {
        // Needs an empty item list: items still held for a disconnected disk keep the grid on
        // screen. Tested before the listing error, so a missing disk is reported as such even when
        // listing it also failed.
        content.kind = GridAreaKind::diskDisconnected;
        content.notice = {"externaldrive.badge.xmark",
                          48,
                          tr("Disk not connected \u2014 reconnect it and the folder comes back"),
                          GridAreaNotice::TextStyle::body,
                          std::nullopt,
                          false,
                          {}};
    } else if (noOtherListing && in.listingError != 0 && in.currentItemsEmpty) {
        content.kind = GridAreaKind::unreadableFolder;
        content.notice = {"exclamationmark.triangle",
                          48,
                          unreadableFolderText(in.listingError),
                          GridAreaNotice::TextStyle::body,
                          std::nullopt,
                          false,
                          {}};
    } else if (!in.filteredItemsEmpty) {
        // Reached with at least one item left after filtering, for folders, searches and suite
        // documents alike; an open suite app adds the banner and swaps the bottom bar.
        content.kind = GridAreaKind::grid;
        content.suiteAppKey = in.openSuiteAppKey;
        content.showsSuiteBanner = in.openSuiteAppKey.has_value();
        content.bottomBar =
            in.openSuiteAppKey ? GridBottomBar::suiteInfoBar : GridBottomBar::selectedPathBar;
    } else {
        // Nothing is left to show, for one of two reasons: there were no items at all, or the
        // filters hid them all. currentItemsEmpty tells them apart and picks the text, the tally
        // line and the button.
        content.kind = GridAreaKind::emptyResult;
        GridAreaNotice& notice = content.notice;
        notice.symbolName = "line.3.horizontal.decrease.circle";
        notice.symbolPointSize = 48;
        notice.textStyle = GridAreaNotice::TextStyle::body;
        notice.text = in.currentItemsEmpty ? tr("This folder is empty")
                                           : tr("No items match the selected filters");
        // A search note takes precedence over the tally. The tally needs an empty folder and at
        // least one other file, so with otherFiles at 0 there is no smaller line.
        if (in.searchNote)
            notice.tallyLine = in.searchNote;
        else if (in.currentItemsEmpty && in.otherFiles >= 1)
            notice.tallyLine = gridAreaTallyLine(in.otherFiles, in.otherExtensions);
        // Offered only when items exist behind the filters; in an empty folder clearing them would
        // reveal nothing.
        notice.showsClearFilters = !in.currentItemsEmpty;
        if (notice.showsClearFilters) notice.clearFiltersTitle = tr("Clear Filters");
    }
    return content;
}

}  // namespace quillmarsh
