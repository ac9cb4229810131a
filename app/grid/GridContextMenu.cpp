/*
 * Builds the grid's right-click menus as trees of values and fills a History submenu when asked. A
 * right-click enters at menuForItem, which picks one of four menus by the kind of item and asks
 * the callbacks in services_ for every fact it needs. An unset callback yields a default or leaves
 * its item out, so each is tested before it is called. Most facts are read once while the menu is
 * built, but the history versions are read only in refill, which finds its photo through the
 * submenu's historyImage. The builder itself keeps no state between menus.
 */
#include "app/grid/GridContextMenu.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>

#include "app/grid/GridItemBuilder.hpp"
#include "app/xmp/XMPColorLabel.hpp"
#include "platform/FileFacts.hpp"
#include "platform/L10n.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

namespace {

// Lower case and without the dot, because isPageDocument compares them with an extension that is
// already lowercased; an entry such as "PDF" would match nothing.
constexpr std::array<std::string_view, 6> pageDocumentExtensions{"svg", "pdf", "ai",
                                                                 "eps", "ps",  "idml"};
constexpr GridColor requestTitleColor = 0xFFC66633;  // 198, 102, 51

GridMenuItem item(std::string title, GridMenuCommand command, std::optional<platform::URL> url) {
    GridMenuItem out;
    out.title = std::move(title);
    out.command = command;
    out.url = std::move(url);
    return out;
}

std::shared_ptr<GridMenu> submenu(std::string title) {
    auto menu = std::make_shared<GridMenu>();
    menu->title = std::move(title);
    return menu;
}

// Zero takes the singular form as well. targetURLs is empty for an unselected remote placeholder,
// yet the item still speaks of the one photo that was clicked.
std::string plural(std::size_t count, std::string_view one, std::string_view many) {
    return std::string(count < 2 ? one : many);
}

// Purple gets the empty string, meaning no key. The switch has no default, so a compiler that
// warns about unhandled enumerators points here when a label is added.
std::string labelKey(XMPColorLabel label) {
    switch (label) {
        case XMPColorLabel::red:
            return "6";
        case XMPColorLabel::yellow:
            return "7";
        case XMPColorLabel::green:
            return "8";
        case XMPColorLabel::blue:
            return "9";
        case XMPColorLabel::purple:
            break;
    }
    return {};
}

}  // namespace

// Looks at this menu's own items only, not into submenus, and returns the first exact match. The
// pointer goes into `items`, so it is good only until that vector changes.
const GridMenuItem* GridMenu::find(std::string_view title) const {
    const auto it = std::ranges::find(items, title, &GridMenuItem::title);
    return it == items.end() ? nullptr : &*it;
}

std::vector<std::string> GridMenu::titles() const {
    std::vector<std::string> out;
    for (const GridMenuItem& entry : items) out.push_back(entry.separator ? "-" : entry.title);
    return out;
}

GridContextMenuBuilder::GridContextMenuBuilder(GridMenuServices services)
    : services_(std::move(services)) {}

// Decided by the extension alone; the file is not opened. photoMenu leaves the edit item out for
// these.
bool GridContextMenuBuilder::isPageDocument(const platform::URL& url) {
    const std::string extension = platform::FileFacts::lowercasedExtension(url);
    return std::ranges::find(pageDocumentExtensions, extension) != pageDocumentExtensions.end();
}

std::vector<platform::URL> GridContextMenuBuilder::targetURLs(const platform::URL& clicked) const {
    std::vector<platform::URL> selection =
        services_.selection ? services_.selection() : std::vector<platform::URL>{};
    // Tested before the placeholder check, so a remote placeholder that is part of the selection
    // brings the whole selection along instead of an empty list.
    if (std::ranges::find(selection, clicked) != selection.end()) return selection;
    if (services_.isRemotePlaceholder && services_.isRemotePlaceholder(clicked)) return {};
    return {clicked};
}

// The order of the tests decides when several hold: a suite document whose original is also
// missing gets the document menu, because suiteEntry is asked before isMissingOriginal.
GridMenu GridContextMenuBuilder::menuForItem(const MGGridItem& gridItem) const {
    if (gridItem.isFolder) return folderMenu(gridItem);
    if (services_.suiteEntry)
        if (const auto entry = services_.suiteEntry(gridItem.url))
            return documentMenu(gridItem, *entry);
    if (services_.isMissingOriginal && services_.isMissingOriginal(gridItem))
        return missingOriginalMenu(gridItem);
    return photoMenu(gridItem);
}

GridMenu GridContextMenuBuilder::folderMenu(const MGGridItem& folder) const {
    GridMenu menu;
    menu.items.push_back(item("Open", GridMenuCommand::openFolder, folder.url));
    menu.items.push_back(item(platform::L10n::text("Show in File Manager", "Show in File Manager"),
                              GridMenuCommand::showInFileManager, folder.url));
    // Collected before the separator is added, so a folder with nothing to share does not end in a
    // lone line. The entries are moved in as they come, with their own `perform`.
    std::vector<GridMenuItem> sharing;
    if (services_.folderShareItems) sharing = services_.folderShareItems(folder.url);
    if (!sharing.empty()) {
        menu.items.push_back(GridMenuItem::separatorItem());
        for (GridMenuItem& entry : sharing) menu.items.push_back(std::move(entry));
    }
    return menu;
}

GridMenu GridContextMenuBuilder::documentMenu(const MGGridItem& document,
                                              const SuiteCatalogEntry& entry) const {
    GridMenu menu;
    // No answer from suiteApp leaves the item out, while an application that is known but not
    // installed gives a visible, disabled item.
    if (const auto app = services_.suiteApp ? services_.suiteApp(entry.appKey) : std::nullopt) {
        GridMenuItem open = item(
            platform::L10n::format(platform::L10n::text("Open in %@", "Open in %@"), app->name),
            GridMenuCommand::openSuiteDocument, document.url);
        open.enabled = app->installed;
        menu.items.push_back(std::move(open));
    }
    // The error_code overload does not throw; a path that cannot be examined counts as not
    // existing and the item is left out. The disk is asked only when the entry has a thumbnail.
    std::error_code error;
    if (entry.thumbnailURL && std::filesystem::exists(document.url.path(), error))
        menu.items.push_back(item(
            platform::L10n::text("Show Preview in File Manager", "Show Preview in File Manager"),
            GridMenuCommand::showInFileManager, document.url));
    return menu;
}

std::optional<GridMenuItem> GridContextMenuBuilder::requestOriginalItem(
    const platform::URL& clicked, std::size_t targets) const {
    const auto here =
        services_.originalAlreadyHere ? services_.originalAlreadyHere(clicked) : std::nullopt;
    // The answer has three states: none (nobody to ask) and true (already here) both give no item,
    // and only false gives the request. The empty case must be tested first, before the value is
    // read.
    if (!here || *here) return std::nullopt;
    return item(plural(targets, "Request Original from the Other Computer",
                       "Request Originals from the Other Computer"),
                GridMenuCommand::requestOriginal, clicked);
}

GridMenu GridContextMenuBuilder::missingOriginalMenu(const MGGridItem& photo) const {
    GridMenu menu;
    // The number of targets only chooses between singular and plural; the item itself carries the
    // clicked photo.
    if (auto request = requestOriginalItem(photo.url, targetURLs(photo.url).size()))
        menu.items.push_back(std::move(*request));
    // Points at the enclosing folder, since the photo's own file is what is missing.
    menu.items.push_back(item(platform::L10n::text("Show in File Manager", "Show in File Manager"),
                              GridMenuCommand::showInFileManager,
                              photo.url.deletingLastPathComponent()));
    return menu;
}

GridMenu GridContextMenuBuilder::photoMenu(const MGGridItem& photo) const {
    const platform::URL& url = photo.url;
    GridMenu menu;
    auto add = [&](std::string title, GridMenuCommand command) {
        menu.items.push_back(item(std::move(title), command, url));
    };
    auto separator = [&] { menu.items.push_back(GridMenuItem::separatorItem()); };

    if (!isPageDocument(url))
        add(services_.editMenuTitle ? services_.editMenuTitle(url) : "Edit", GridMenuCommand::edit);
    // The item has no command of its own. Its submenu leaves here without entries and with
    // historyImage set, which is the mark refill looks for, so a right-click does not read the
    // versions.
    GridMenuItem history = item("History", GridMenuCommand::none, url);
    history.submenu = submenu("History");
    history.submenu->historyImage = url;
    menu.items.push_back(std::move(history));
    separator();
    add("Publish Online…", GridMenuCommand::publishOnline);
    if (services_.isWebPublished && services_.isWebPublished(url)) {
        add("Open Web Page", GridMenuCommand::openWebPage);
        add("Copy Web Link", GridMenuCommand::copyWebLink);
    }
    // Worked out once, so that the request and the share item count the same photos.
    const std::vector<platform::URL> targets = targetURLs(url);
    if (auto request = requestOriginalItem(url, targets.size())) {
        request->titleColor = requestTitleColor;
        menu.items.push_back(std::move(*request));
    }
    if (services_.canSendToShare && services_.canSendToShare(targets))
        add(plural(targets.size(), "Send Original to Cloud Share", "Send Originals to Cloud Share"),
            GridMenuCommand::sendOriginalToShare);
    separator();
    add(services_.openWithMenuTitle ? services_.openWithMenuTitle(url) : "Open in Default App",
        GridMenuCommand::openWith);
    add(platform::L10n::text("Show in File Manager", "Show in File Manager"),
        GridMenuCommand::showInFileManager);
    add("Find Similar", GridMenuCommand::findSimilar);
    add("Export Recognized Tags to XMP…", GridMenuCommand::exportRecognizedTags);
    add("Export People to XMP…", GridMenuCommand::exportPeople);
    add("Rename…", GridMenuCommand::rename);
    add("Convert…", GridMenuCommand::convert);
    add("Open in Kestrelgrain Pro", GridMenuCommand::openInKestrelgrainPro);
    add("Open in Image Editor", GridMenuCommand::openInPhotoshop);
    separator();
    add("Rotate Clockwise", GridMenuCommand::rotateClockwise);
    add("Rotate Counter-Clockwise", GridMenuCommand::rotateCounterClockwise);
    separator();
    add("Reset Transformations", GridMenuCommand::resetTransformations);
    separator();
    // Without a rating service the photo counts as unrated and "No Rating" is checked. A value
    // outside 0 to 5 checks no entry at all.
    const std::int64_t rating = services_.rating ? services_.rating(url) : 0;
    for (int stars = 1; stars <= 5; ++stars) {
        std::string title;
        for (int i = 0; i < stars; ++i) title += "★";
        GridMenuItem entry = item(std::move(title), GridMenuCommand::setRating, url);
        // The number travels in the tag, so the receiver need not count stars: the third entry is
        // titled with three stars and has tag 3.
        entry.tag = stars;
        entry.checked = rating == stars;
        menu.items.push_back(std::move(entry));
    }
    // Shares the setRating command and keeps the default tag 0, which is the rating it stands for.
    GridMenuItem none = item("No Rating", GridMenuCommand::setRating, url);
    none.checked = rating == 0;
    menu.items.push_back(std::move(none));
    separator();
    menu.items.push_back(colorLabelItem(url));
    return menu;
}

GridMenuItem GridContextMenuBuilder::colorLabelItem(const platform::URL& url) const {
    const std::optional<std::string> text = services_.label ? services_.label(url) : std::nullopt;
    // When the text yields no label, `current` stays empty and "None" is the entry checked below.
    const std::optional<XMPColorLabel> current =
        XMPColorLabel::fromLabelText(text ? std::optional<std::string_view>(*text) : std::nullopt);
    GridMenuItem labels = item("Color Label", GridMenuCommand::none, url);
    labels.submenu = submenu("Color Label");
    for (XMPColorLabel label : XMPColorLabel::allCases) {
        GridMenuItem entry =
            item(std::string(label.rawValue()), GridMenuCommand::setColorLabel, url);
        entry.keyEquivalent = labelKey(label);
        // An empty optional equals no label, so an unlabelled photo leaves all the colours
        // unchecked.
        entry.checked = current == label;
        entry.swatch = gridLabelColor(label);
        labels.submenu->items.push_back(std::move(entry));
    }
    labels.submenu->items.push_back(GridMenuItem::separatorItem());
    GridMenuItem none = item("None", GridMenuCommand::setColorLabel, url);
    none.checked = !current;
    labels.submenu->items.push_back(std::move(none));
    return labels;
}

// historyImage survives the refill, and the items are cleared before new ones are added, so the
// same submenu can be refilled on each opening without doubling its entries.
void GridContextMenuBuilder::refill(GridMenu& menu) const {
    if (!menu.historyImage) return;
    const platform::URL image = *menu.historyImage;
    menu.items.clear();
    GridMenuItem current = item("Current", GridMenuCommand::none, image);
    current.checked = true;
    current.enabled = false;
    // An empty picture is treated like none, and the entry then keeps its title only and a picture
    // height of 0.
    if (services_.cachedPicture)
        if (auto picture = services_.cachedPicture(image); picture && !picture->isEmpty()) {
            current.picture = std::move(picture);
            current.pictureHeight = historyPictureHeight;
        }
    menu.items.push_back(std::move(current));
    menu.items.push_back(GridMenuItem::separatorItem());
    const std::vector<cameraraw::RawEditHistory::Version> versions =
        services_.historyVersions ? services_.historyVersions(image)
                                  : std::vector<cameraraw::RawEditHistory::Version>{};
    // Returns before thumbnails are scheduled at the end, as there is no version to make one for.
    if (versions.empty()) {
        GridMenuItem none = item("No previous versions", GridMenuCommand::none, image);
        none.enabled = false;
        menu.items.push_back(std::move(none));
        return;
    }
    for (const auto& version : versions) {
        std::string title = platform::L10n::shortDateTime(version.savedAt);
        if (version.origin) title += " — " + *version.origin;
        GridMenuItem entry = item(title, GridMenuCommand::none, image);
        // Only the file's URL is stored; no picture is loaded here. A version without a thumbnail
        // shows as text.
        if (version.thumbnailURL) {
            entry.pictureFile = version.thumbnailURL;
            entry.pictureHeight = historyPictureHeight;
        }
        entry.submenu = submenu(title);
        // Both entries need two files: `url` stays the photo to change and `versionURL` names the
        // saved version to take. Filling only one would lose which version was chosen.
        for (auto [name, command] :
             {std::pair{"Revert to This Version…", GridMenuCommand::historyRevert},
              std::pair{"Create a New Version from This", GridMenuCommand::historyBranch}}) {
            GridMenuItem target = item(name, command, image);
            target.versionURL = version.url;
            entry.submenu->items.push_back(std::move(target));
        }
        menu.items.push_back(std::move(entry));
    }
    if (services_.scheduleHistoryThumbnails) services_.scheduleHistoryThumbnails(image);
}

}  // namespace quillmarsh
