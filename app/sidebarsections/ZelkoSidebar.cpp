#include "app/sidebarsections/ZelkoSidebar.hpp"

#include <algorithm>

#include "app/folders/ZelkoCollection.hpp"
#include "app/sidebarsections/MirroredFolderRows.hpp"
#include "app/sidebarsections/SharedFoldersViewModel.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/L10n.hpp"

namespace quillmarsh {

using platform::L10n;

namespace {

std::set<std::string> storedCollapsedRows(const platform::UserDefaults& defaults) {
    std::set<std::string> rows;
    const auto array = defaults.arrayForKey(std::string(ZelkoSidebarExpansion::defaultsKey));
    if (!array) return rows;
    for (const auto& value : *array) {
        const auto* text = value.get<std::string>();
        if (!text) return {};
        rows.insert(*text);
    }
    return rows;
}

void appendZelkoRows(std::vector<ZelkoSidebarRow>& rows, const ZelkoCollectionNode& node,
                     int depth, const std::set<std::string>& collapsed) {
    const bool isSet = node.kind == ZelkoCollectionNodeKind::set;
    ZelkoSidebarRow row;
    row.node = &node;
    row.depth = depth;
    row.isExpanded = isSet && !collapsed.contains(node.id);
    row.isExpandable = isSet && !node.children.empty();
    row.leadingPadding = zelkoCollectionRowIndent(depth);
    rows.push_back(row);
    if (!row.isExpanded) return;
    for (const auto& child : node.children) appendZelkoRows(rows, child, depth + 1, collapsed);
}

}  // namespace

ZelkoSidebarExpansion::ZelkoSidebarExpansion(platform::UserDefaults& defaults)
    : collapsed(storedCollapsedRows(defaults)), defaults_(defaults) {}

ZelkoSidebarExpansion& ZelkoSidebarExpansion::shared() {
    return platform::SharedInstance<ZelkoSidebarExpansion>::get();
}

std::shared_ptr<ZelkoSidebarExpansion> ZelkoSidebarExpansion::makeSharedInstance() {
    return std::make_shared<ZelkoSidebarExpansion>(platform::UserDefaults::standard());
}

void ZelkoSidebarExpansion::toggle(const std::string& id) {
    auto rows = collapsed.get();
    if (!rows.erase(id)) rows.insert(id);
    collapsed.set(rows);
    platform::ValueArray stored;
    for (const auto& row : rows) stored.emplace_back(row);  // std::set: plain order
    defaults_.set(std::string(defaultsKey), platform::Value(std::move(stored)));
}

ZelkoCollectionsModel::ZelkoCollectionsModel(platform::NotificationCenter& center) {
    std::weak_ptr<int> alive = alive_;
    observer_ = center.observe<ZelkoCollectionsChanged>(
        [this, alive](const ZelkoCollectionsChanged&) {
            if (alive.lock()) revision.set(revision.get() + 1);
        },
        platform::DispatchQueue::main());
}

ZelkoCollectionsModel& ZelkoCollectionsModel::shared() {
    return platform::SharedInstance<ZelkoCollectionsModel>::get();
}

std::vector<ZelkoSidebarRow> zelkoSidebarRows(const ZelkoLibrary& library,
                                              const std::vector<ZelkoCollectionNode>& roots,
                                              const std::set<std::string>& collapsed) {
    std::vector<ZelkoSidebarRow> rows;
    if (collapsed.contains(library.id)) return rows;
    for (const auto& root : roots) appendZelkoRows(rows, root, 0, collapsed);
    return rows;
}

double zelkoCollectionRowIndent(int depth) { return depth * 12.0 + 32.0; }

std::string zelkoLibraryCountText(const ZelkoLibrary& library) {
    return mirroredCountText(library.readyCount, library.totalCount, library.declaredPhotoCount);
}

std::string zelkoLibrarySubtitle(const ZelkoLibrary& library) {
    return countWithByteSize(zelkoLibraryCountText(library), library.declaredBytes);
}

std::string zelkoLibraryTooltip(const ZelkoLibrary& library) {
    if (library.machineName)
        return L10n::format(
            L10n::text("Zelko library on %@. These are previews, not the original files: use "
                       "Request Original for full resolution.",
                       "Zelko library on %@. These are previews, not the original files: use "
                       "Request Original for full resolution."),
            *library.machineName);
    return L10n::text(
        "Zelko library. These are previews, not the original files: use Request Original for "
        "full resolution.",
        "Zelko library. These are previews, not the original files: use Request Original for "
        "full resolution.");
}

std::string zelkoCollectionRowTooltip(const ZelkoCollectionNode& node) {
    if (node.kind == ZelkoCollectionNodeKind::set)
        return L10n::text(
            "Zelko collection set: shows the photos of every collection inside it.",
            "Zelko collection set: shows the photos of every collection inside it.");
    return L10n::text("Zelko collection.", "Zelko collection.");
}

bool isCurrentZelkoLibrary(const ZelkoLibrary& library,
                           const std::optional<platform::URL>& plainFolderDirectory) {
    if (!plainFolderDirectory) return false;
    const std::string shown = plainFolderDirectory->standardized().path();
    const std::string root = library.directoryURL.standardized().path();
    return shown == root || shown.starts_with(root + "/");
}

bool isSelectedZelkoCollection(const std::optional<ZelkoCollectionRef>& open,
                               std::string_view libraryKey, const ZelkoCollectionNode& node) {
    return open && open->libraryKey == libraryKey && open->nodeID == node.id;
}

}  // namespace quillmarsh
