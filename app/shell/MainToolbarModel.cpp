/*
 * Turns folder browser state into a finished description of the toolbar row in two steps.
 * MainToolbarInputs::from copies what the row needs out of the FolderManager, and
 * mainToolbarLayout then works from that copy alone, so a layout can be computed from hand-filled
 * inputs without a manager. The layout takes its heading from title and its count texts from
 * toolbarCountParts and toolbarTallyText, while the width decides which optional items appear.
 * Nothing is kept between calls, so a change of state or width needs a new layout.
 */
#include "app/shell/MainToolbarModel.hpp"

#include <cmath>
#include <initializer_list>
#include <span>
#include <utility>

#include "app/folders/FolderManager.hpp"
#include "app/siblings/SuiteApp.hpp"
#include "platform/L10n.hpp"

namespace quillmarsh {
namespace {

std::string tr(std::string_view english) {
    return platform::L10n::text(english, english);
}

// The localised text of `english` with each "%lld" replaced by the next number.
std::string trCount(std::string_view english, std::initializer_list<std::int64_t> numbers) {
    std::vector<std::string> texts;
    for (const std::int64_t number : numbers) texts.push_back(std::to_string(number));
    return platform::L10n::format(tr(english), std::span<const std::string>(texts));
}

// `trCount` of the singular text when `number` is 1, else of the plural one.
std::string trCounted(std::string_view one, std::string_view many, std::int64_t number) {
    // Only exactly 1 takes the singular text; 0 takes the plural, as in "0 images".
    return trCount(number == 1 ? one : many, {number});
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    // The separator goes before each part but the first, so one part stands alone and an empty
    // list gives an empty string.
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

// The order of the tests is the precedence: application, collection, search, catalogue, folder. A
// search run inside a folder therefore shows the search text, not the folder name. An open
// application whose name is unknown doesn't claim the title, and the later cases get their turn.
// With no match the default Title stays, of kind none with empty texts.
MainToolbarLayout::Title title(const MainToolbarInputs& in) {
    using Kind = MainToolbarLayout::TitleKind;
    MainToolbarLayout::Title t;
    if (in.openSuiteAppKey && in.suiteAppName) {
        t.kind = Kind::suiteApp;
        t.text = tr("Apps: ") + *in.suiteAppName;
        t.leadingInset = 8;
    } else if (in.zelkoCollectionInfo) {
        t.kind = Kind::zelko;
        t.text = tr("Zelko: ") + in.zelkoCollectionInfo->libraryName + " \u203a " +
                 in.zelkoCollectionInfo->collectionName;
        t.leadingInset = 8;
    } else if (in.search) {
        t.kind = Kind::search;
        t.sparkles = in.search->interpretedByModel;
        t.text = tr("Search: ") + in.search->rawText;
        // Without an explanation the help is the plain "Search results", even for a query the
        // model interpreted; the sparkles still show in that case.
        if (in.search->explanation.empty()) {
            t.help = tr("Search results");
        } else {
            t.help = (in.search->interpretedByModel ? tr("Language model understood: ")
                                                    : tr("Understood: ")) +
                     joined(in.search->explanation, " \u00b7 ");
        }
        t.leadingInset = 8;
    } else if (in.hasCatalogTypeSelection) {
        t.kind = Kind::catalog;
        t.text = tr("Catalog: ") + joined(in.selectedCatalogTypes, " \u00b7 ");
        if (in.isFilteringInProgress) t.updatingText = tr("Updating\u2026");
        t.help = tr("Every file of these types in the project");
        t.leadingInset = 8;
    } else if (in.currentDirectory) {
        t.kind = Kind::folder;
        t.text = in.currentDirectory->lastPathComponent();
        t.help = in.currentDirectory->path();
        t.leadingInset = 8;
    }
    return t;
}

}  // namespace

MainToolbarInputs MainToolbarInputs::from(
    const FolderManager& fm, double width, double thumbnailSize, bool showCacheLog,
    const std::function<std::optional<std::string>(std::string_view)>& suiteAppName) {
    MainToolbarInputs in;
    in.width = width;
    in.canGoBack = fm.history().canGoBack();
    in.canGoForward = fm.history().canGoForward();
    in.canGoToParentFolder = fm.canGoToParentFolder();
    in.openSuiteAppKey = fm.openSuiteAppKey.get();
    if (in.openSuiteAppKey) {
        // A supplied function has the last word: when it answers none, the name stays unset and
        // SuiteApp::forKey isn't tried.
        if (suiteAppName) {
            in.suiteAppName = suiteAppName(*in.openSuiteAppKey);
        } else if (const auto app = SuiteApp::forKey(*in.openSuiteAppKey)) {
            in.suiteAppName = std::string(app->name);
        }
    }
    // Kept apart from the info read next, because a collection can count as open while its info is
    // still none. The layout hides the subfolder group on this flag, but needs the info for the
    // collection's title and counts.
    in.hasOpenZelkoCollection = fm.openZelkoCollection.get().has_value();
    if (const auto info = fm.zelkoCollectionInfo.get())
        in.zelkoCollectionInfo =
            ZelkoInfo{info->libraryName, info->collectionName, info->shown, info->total};
    if (const auto results = fm.searchResults.get())
        in.search = Search{results->query.rawText, results->query.interpretedByModel,
                           results->query.explanation};
    in.hasCatalogTypeSelection = fm.hasCatalogTypeSelection();
    if (in.hasCatalogTypeSelection) in.selectedCatalogTypes = fm.selectedCatalogTypes();
    in.isFilteringInProgress = fm.isFilteringInProgress.get();
    in.currentDirectory = fm.currentDirectory.get();
    in.includeSubfolders = fm.includeSubfolders.get();
    in.gridGrouping = fm.gridGrouping.get();
    in.shown = fm.gridList.get()->imageCount;
    in.total = static_cast<std::int64_t>(fm.allImages.read([](const auto& v) { return v.size(); }));
    // Read once, so that the three counts come from the same tally.
    const FolderManager::ScanTally tally = fm.scanTally.get();
    in.tallyFolders = tally.folders;
    in.tallySidecars = tally.sidecars;
    in.tallyOthers = tally.others;
    in.thumbnailSize = thumbnailSize;
    in.showCacheLog = showCacheLog;
    return in;
}

// A search shows its result count alone and ignores `total`. Otherwise 120 of 120 gives "120
// images" in the secondary colour, and 5 of 120 gives "5 / 120 images" in orange to mark that some
// are hidden. The pair's noun follows `total`, not `shown`: 1 of 12 reads "1 / 12 images".
// `others` adds a second part only when it is above 0 and there is room.
std::vector<ToolbarTextPart> toolbarCountParts(std::int64_t shown, std::int64_t total,
                                               bool hasSearchResults, bool showsSkipped,
                                               std::int64_t others) {
    std::vector<ToolbarTextPart> parts;
    if (hasSearchResults) {
        parts.push_back(
            {trCounted("%lld result", "%lld results", shown), ToolbarColorRole::orange});
    } else if (shown >= total) {
        parts.push_back(
            {trCounted("%lld image", "%lld images", total), ToolbarColorRole::secondary});
    } else {
        parts.push_back(
            {trCount(total == 1 ? "%lld / %lld image" : "%lld / %lld images", {shown, total}),
             ToolbarColorRole::orange});
    }
    if (showsSkipped && others > 0)
        parts.push_back({trCount("\u00b7 %lld skipped", {others}), ToolbarColorRole::secondary});
    return parts;
}

// The image count is present even at 0, while the other counts appear only above 0. For 3 images,
// 1 folder and no others the first line is "3 images shown · 1 folder (not counted)"; the fixed
// explanation follows on a second line.
std::string toolbarTallyText(std::int64_t total, std::int64_t folders, std::int64_t sidecars,
                             std::int64_t others) {
    std::vector<std::string> parts{trCounted("%lld image shown", "%lld images shown", total)};
    if (folders > 0)
        parts.push_back(
            trCounted("%lld folder (not counted)", "%lld folders (not counted)", folders));
    if (sidecars > 0)
        parts.push_back(trCounted("%lld XMP/ACR sidecar", "%lld XMP/ACR sidecars", sidecars));
    if (others > 0)
        parts.push_back(
            trCounted("%lld file that is not an image", "%lld files that are not images", others));
    return joined(parts, " \u00b7 ") + "\n" +
           tr("The sidebar counts PHOTOS instead \u2014 page documents (PDF, SVG, AI, EPS) "
              "excluded, subfolders included \u2014 so its number is a different number on "
              "purpose.");
}

MainToolbarLayout mainToolbarLayout(const MainToolbarInputs& in) {
    using L = MainToolbarLayout;
    L layout;
    const bool wide = in.width >= L::labelsMinWidth;

    layout.back.enabled = in.canGoBack;
    layout.forward.enabled = in.canGoForward;
    layout.up.enabled = in.canGoToParentFolder;
    layout.up.help = in.canGoToParentFolder ? tr("Go to parent folder (Ctrl+\u2191)")
                                            : tr("Top of this favourite");
    layout.title = title(in);

    // Both an open application and an open collection hide the subfolder group. The values after
    // it are filled in regardless, so a reader has to check this flag first.
    layout.showsSubfolderGroup = !in.openSuiteAppKey && !in.hasOpenZelkoCollection;
    layout.includeSubfolders = in.includeSubfolders;
    if (wide) layout.subfolderLabel = tr("Show Subfolders");
    layout.subfolderHelp = in.includeSubfolders
                               ? tr("Show Subfolders: showing images from subfolders")
                               : tr("Show Subfolders: showing only current folder");
    layout.groupMenuShowsLabel = wide;
    layout.gridGrouping = in.gridGrouping;

    layout.showsThumbnailSize = in.width >= L::sizeControlMinWidth;
    layout.thumbnailSize = in.thumbnailSize;
    // Converting NaN or an infinity to an integer is undefined behaviour, so such a size becomes 0
    // in the help text. A finite size loses its fraction, 149.9 giving 149. The thumbnailSize
    // field keeps the input unchanged.
    const double whole = std::isfinite(in.thumbnailSize) ? std::trunc(in.thumbnailSize) : 0.0;
    layout.thumbnailSizeHelp =
        trCount("Thumbnail size: %lldpx (Ctrl++ / Ctrl+- o Super++ / Super+-)",
                {static_cast<std::int64_t>(whole)});

    // A narrower bar leaves countKind at none and the count fields at their defaults. The
    // application case needs only the key, so it applies even when the title fell through for want
    // of a name. An open collection without info gets the ordinary label.
    if (in.width >= L::countMinWidth) {
        if (in.openSuiteAppKey) {
            layout.countKind = L::CountKind::suiteApp;
            layout.suiteAppKey = *in.openSuiteAppKey;
        } else if (in.zelkoCollectionInfo) {
            layout.countKind = L::CountKind::zelko;
            layout.zelkoShown = in.zelkoCollectionInfo->shown;
            layout.zelkoTotal = in.zelkoCollectionInfo->total;
        } else {
            layout.countKind = L::CountKind::label;
            layout.countParts = toolbarCountParts(in.shown, in.total, in.search.has_value(),
                                                  in.width >= L::skippedMinWidth, in.tallyOthers);
            layout.countHelp =
                toolbarTallyText(in.total, in.tallyFolders, in.tallySidecars, in.tallyOthers);
        }
    }

    layout.moreHelp = tr("More: check for updates, show or hide the log.");
    layout.checkForUpdatesTitle = tr("Check for Updates\u2026");
    layout.logItemTitle = in.showCacheLog ? tr("Hide Log") : tr("Show Log");
    return layout;
}

}  // namespace quillmarsh
