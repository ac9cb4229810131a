// The Zelko libraries under the Apps section: which library and set rows are
// folded (kept in the user defaults), the change counter the views follow,
// and the rows, texts and selection of a library's block. Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/folders/FolderNeighbours.hpp"
#include "app/folders/SuiteDocumentListing.hpp"
#include "app/folders/ZelkoCollectionTree.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/Published.hpp"
#include "platform/Subscription.hpp"
#include "platform/URL.hpp"
#include "platform/UserDefaults.hpp"

namespace quillmarsh {

class ZelkoSidebarExpansion {
public:
    static constexpr std::string_view defaultsKey = "ZelkoSidebarCollapsedRows";

    // Reads the folded rows once; anything but a list of texts reads as none.
    explicit ZelkoSidebarExpansion(platform::UserDefaults& defaults);

    // Over the standard user defaults, made on first use.
    static ZelkoSidebarExpansion& shared();
    static std::shared_ptr<ZelkoSidebarExpansion> makeSharedInstance();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;

    // Library IDs and set node IDs that are folded.
    platform::Published<std::set<std::string>> collapsed;
    bool isCollapsed(const std::string& id) const { return collapsed.get().contains(id); }
    // Folds or unfolds and stores the whole set, sorted.
    void toggle(const std::string& id);

private:
    platform::UserDefaults& defaults_;
};

// Counts the collection-change notices, so the views read the trees again.
class ZelkoCollectionsModel {
public:
    explicit ZelkoCollectionsModel(
        platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter());

    // Following the default centre, made on first use.
    static ZelkoCollectionsModel& shared();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;
    platform::Published<std::int64_t> revision{0};

private:
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    platform::Subscription observer_;
};

// One row under a library: a set or a collection, with its depth; `node`
// points into the roots it was made from.
struct ZelkoSidebarRow {
    const ZelkoCollectionNode* node = nullptr;
    int depth = 0;
    bool isExpandable = false;  // a set with children: shows a chevron
    bool isExpanded = false;
    double leadingPadding = 0;  // 32 + 12 per level
};
// The rows shown under a library, depth first; nothing while it is folded.
std::vector<ZelkoSidebarRow> zelkoSidebarRows(const ZelkoLibrary& library,
                                              const std::vector<ZelkoCollectionNode>& roots,
                                              const std::set<std::string>& collapsed);
double zelkoCollectionRowIndent(int depth);

std::string zelkoLibraryCountText(const ZelkoLibrary& library);
// The count, then " · " and the declared size when there is one.
std::string zelkoLibrarySubtitle(const ZelkoLibrary& library);
std::string zelkoLibraryTooltip(const ZelkoLibrary& library);
std::string zelkoCollectionRowTooltip(const ZelkoCollectionNode& node);
// The browser's plain folder is the library's folder or lies inside it.
bool isCurrentZelkoLibrary(const ZelkoLibrary& library,
                           const std::optional<platform::URL>& plainFolderDirectory);
bool isSelectedZelkoCollection(const std::optional<ZelkoCollectionRef>& open,
                               std::string_view libraryKey, const ZelkoCollectionNode& node);

}  // namespace quillmarsh
