// The grid's context menus as plain values: the folder menu, a sibling
// application's document, a photo whose original is missing, and the photo
// menu with its History and Color Label submenus. GridContextMenuBuilder
// makes a new menu on every right-click from what its services answer; the
// view turns it into a Qt menu and hands the chosen item to the commands.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/cache/BitmapImage.hpp"
#include "app/folders/BrowserSuiteDocuments.hpp"
#include "app/grid/MGGridItem.hpp"
#include "camera-raw/RawEditHistory.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

enum class GridMenuCommand : std::uint8_t {
    none,
    openFolder,
    showInFileManager,
    openSuiteDocument,
    requestOriginal,
    sendOriginalToShare,
    edit,
    publishOnline,
    openWebPage,
    copyWebLink,
    openWith,
    findSimilar,
    exportRecognizedTags,
    exportPeople,
    rename,
    convert,
    openInKestrelgrainPro,
    openInPhotoshop,
    rotateClockwise,
    rotateCounterClockwise,
    resetTransformations,
    setRating,
    setColorLabel,
    historyRevert,
    historyBranch,
    // The item's own `perform` (items other subsystems hand in).
    custom,
};

struct GridMenu;

struct GridMenuItem {
    std::string title;
    GridMenuCommand command = GridMenuCommand::none;
    std::optional<platform::URL> url;         // the represented file
    std::optional<platform::URL> versionURL;  // a history version's file
    int tag = 0;
    bool checked = false;
    bool enabled = true;
    bool separator = false;
    std::string keyEquivalent;  // a bare key, no modifiers
    std::optional<GridColor> titleColor;
    std::optional<GridColor> swatch;  // a filled 12-point circle as image
    std::optional<BitmapImage> picture;
    std::optional<platform::URL> pictureFile;
    double pictureHeight = 0;  // points; the width keeps the picture's ratio
    std::shared_ptr<GridMenu> submenu;
    std::function<void()> perform;

    static GridMenuItem separatorItem() {
        GridMenuItem item;
        item.separator = true;
        return item;
    }
};

struct GridMenu {
    std::string title;
    std::vector<GridMenuItem> items;
    // Set on a History submenu: refill() lists this photo's versions.
    std::optional<platform::URL> historyImage;

    const GridMenuItem* find(std::string_view title) const;
    std::vector<std::string> titles() const;  // separators as "-"
};

// A sibling application as the document menu needs it.
struct GridSuiteApp {
    std::string name;
    bool installed = false;  // found, and recent enough
};

struct GridMenuServices {
    // The images commands act on, in grid order.
    std::function<std::vector<platform::URL>()> selection;
    std::function<bool(const platform::URL&)> isRemotePlaceholder;
    // A placeholder whose original has not arrived.
    std::function<bool(const MGGridItem&)> isMissingOriginal;
    std::function<std::optional<SuiteCatalogEntry>(const platform::URL&)> suiteEntry;
    std::function<std::optional<GridSuiteApp>(const std::string& appKey)> suiteApp;
    std::function<std::vector<GridMenuItem>(const platform::URL& folder)> folderShareItems;
    // Whether another computer can send the original: none without a target,
    // else whether the original is here already.
    std::function<std::optional<bool>(const platform::URL&)> originalAlreadyHere;
    std::function<bool(const std::vector<platform::URL>&)> canSendToShare;
    std::function<std::string(const platform::URL&)> editMenuTitle;
    std::function<std::string(const platform::URL&)> openWithMenuTitle;
    std::function<bool(const platform::URL&)> isWebPublished;
    // The image cache's 256-pixel picture, when it has one.
    std::function<std::optional<BitmapImage>(const platform::URL&)> cachedPicture;
    std::function<std::vector<cameraraw::RawEditHistory::Version>(const platform::URL&)>
        historyVersions;
    std::function<void(const platform::URL&)> scheduleHistoryThumbnails;
    std::function<std::int64_t(const platform::URL&)> rating;
    std::function<std::optional<std::string>(const platform::URL&)> label;
};

class GridContextMenuBuilder {
public:
    static constexpr double historyPictureHeight = 28;

    // Unset services answer nothing: their items are left out.
    explicit GridContextMenuBuilder(GridMenuServices services);

    GridMenu menuForItem(const MGGridItem& item) const;
    // Empties a History submenu and lists its versions; other menus stay.
    void refill(GridMenu& menu) const;

    // The selection when `clicked` is in it, nothing for an unselected
    // remote placeholder, else `clicked` alone.
    std::vector<platform::URL> targetURLs(const platform::URL& clicked) const;

    static bool isPageDocument(const platform::URL& url);
    const GridMenuServices& services() const { return services_; }

private:
    GridMenu folderMenu(const MGGridItem& item) const;
    GridMenu documentMenu(const MGGridItem& item, const SuiteCatalogEntry& entry) const;
    GridMenu missingOriginalMenu(const MGGridItem& item) const;
    GridMenu photoMenu(const MGGridItem& item) const;
    std::optional<GridMenuItem> requestOriginalItem(const platform::URL& clicked,
                                                    std::size_t targets) const;
    GridMenuItem colorLabelItem(const platform::URL& clicked) const;

    GridMenuServices services_;
};

}  // namespace quillmarsh
