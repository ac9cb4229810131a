// What the main window's toolbar row shows, decided from plain inputs: which
// items are present, their enabled states, texts and help texts. Pure values
// and functions; the Qt row only draws the result. Widths are points.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/browser/GridGrouping.hpp"
#include "app/cache/CacheDefaults.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class FolderManager;

struct MainToolbarInputs {
    struct Search {
        std::string rawText;
        bool interpretedByModel = false;
        std::vector<std::string> explanation;
    };
    struct ZelkoInfo {
        std::string libraryName;
        std::string collectionName;
        std::int64_t shown = 0;
        std::int64_t total = 0;
    };

    double width = 0;  // the top bar's width, before its 16-point inset
    bool canGoBack = false;
    bool canGoForward = false;
    bool canGoToParentFolder = false;
    std::optional<std::string> openSuiteAppKey;
    std::optional<std::string> suiteAppName;  // the key's application, when known
    bool hasOpenZelkoCollection = false;
    std::optional<ZelkoInfo> zelkoCollectionInfo;
    std::optional<Search> search;
    bool hasCatalogTypeSelection = false;
    std::vector<std::string> selectedCatalogTypes;  // display names, list order
    bool isFilteringInProgress = false;
    std::optional<platform::URL> currentDirectory;
    bool includeSubfolders = false;
    GridGrouping gridGrouping = GridGrouping::none;
    std::int64_t shown = 0;  // images left after filtering
    std::int64_t total = 0;  // all listed images
    std::int64_t tallyFolders = 0;
    std::int64_t tallySidecars = 0;
    std::int64_t tallyOthers = 0;
    double thumbnailSize = CacheDefaults::thumbnailSize.defaultValue;
    bool showCacheLog = true;

    // Reads the folder manager on the main thread. `suiteAppName` names the
    // application of a key (none: unknown key); empty: SuiteApp::forKey.
    static MainToolbarInputs from(
        const FolderManager& folderManager, double width, double thumbnailSize, bool showCacheLog,
        const std::function<std::optional<std::string>(std::string_view)>& suiteAppName = {});
};

enum class ToolbarColorRole { primary, secondary, orange };

struct ToolbarTextPart {
    std::string text;
    ToolbarColorRole role = ToolbarColorRole::primary;

    bool operator==(const ToolbarTextPart&) const = default;
};

struct MainToolbarLayout {
    // Width thresholds, each inclusive.
    static constexpr double countMinWidth = 670;
    static constexpr double labelsMinWidth = 900;
    static constexpr double sizeControlMinWidth = 1020;
    static constexpr double skippedMinWidth = 1100;
    static constexpr double thumbnailSizeMin = CacheDefaults::thumbnailSize.range->minimum;
    static constexpr double thumbnailSizeMax = CacheDefaults::thumbnailSize.range->maximum;
    static constexpr double thumbnailSizeStep = 10;

    // The symbols the row draws: the navigation buttons, the thumbnail-size
    // control, a search the language model interpreted, the "More" menu.
    static constexpr std::string_view backSymbol = "chevron.left";
    static constexpr std::string_view forwardSymbol = "chevron.right";
    static constexpr std::string_view upSymbol = "chevron.up";
    static constexpr std::string_view thumbnailSizeSymbol = "photo";
    static constexpr std::string_view sparklesSymbol = "sparkles";
    static constexpr std::string_view moreSymbol = "ellipsis.circle";

    struct Button {
        bool enabled = false;
        std::string help;  // empty: none
    };
    enum class TitleKind { none, suiteApp, zelko, search, catalog, folder };
    struct Title {
        TitleKind kind = TitleKind::none;
        std::string text;
        std::string help;
        bool sparkles = false;     // search interpreted by the language model
        std::string updatingText;  // catalogue only, while filtering; else empty
        double leadingInset = 0;
    };
    enum class CountKind { none, suiteApp, zelko, label };

    Button back;
    Button forward;
    Button up;
    Title title;

    bool showsSubfolderGroup = false;
    bool includeSubfolders = false;
    std::string subfolderLabel;  // empty below labelsMinWidth
    std::string subfolderHelp;
    bool groupMenuShowsLabel = false;
    GridGrouping gridGrouping = GridGrouping::none;

    bool showsThumbnailSize = false;
    double thumbnailSize = CacheDefaults::thumbnailSize.defaultValue;
    std::string thumbnailSizeHelp;

    CountKind countKind = CountKind::none;
    std::string suiteAppKey;      // countKind suiteApp
    std::int64_t zelkoShown = 0;  // countKind zelko
    std::int64_t zelkoTotal = 0;
    std::vector<ToolbarTextPart> countParts;  // countKind label
    std::string countHelp;                    // the tally text

    std::string moreHelp;
    std::string checkForUpdatesTitle;
    std::string logItemTitle;  // "Hide Log" or "Show Log"
};

MainToolbarLayout mainToolbarLayout(const MainToolbarInputs& inputs);

// The count label's parts and the tally help text of mainToolbarLayout.
std::vector<ToolbarTextPart> toolbarCountParts(std::int64_t shown, std::int64_t total,
                                               bool hasSearchResults, bool showsSkipped,
                                               std::int64_t others);
std::string toolbarTallyText(std::int64_t total, std::int64_t folders, std::int64_t sidecars,
                             std::int64_t others);

}  // namespace quillmarsh
