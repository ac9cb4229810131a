#include "app/sharing/FolderShareBadges.hpp"

#include <algorithm>

#include "app/sync/SyncStore.hpp"
#include "library-kit/BTSchema.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

FolderShareBadges::FolderShareBadges()
    : FolderShareBadges([]() -> std::expected<std::vector<FolderRow>, std::string> {
          auto rows = SyncStore::shared().allFolders();
          if (!rows) return std::unexpected(rows.error().description());
          return std::move(*rows);
      }) {}

FolderShareBadges::FolderShareBadges(RowSource rows) : rows_(std::move(rows)) {}

FolderShareBadges& FolderShareBadges::shared() {
    return platform::SharedInstance<FolderShareBadges>::get();
}

std::string FolderShareBadges::standardizedPath(const platform::URL& folder) {
    std::string path = folder.standardized().path();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

FolderShareBadges::Sets FolderShareBadges::compute(const std::vector<FolderRow>& rows) {
    using librarykit::BTSchema;
    struct Member {
        const FolderRow* row;
        platform::UUID zoneFolder;
    };
    std::vector<Member> members;
    for (const auto& row : rows) {
        if (!BTSchema::isSharedFolderZoneName(row.zoneName)) continue;
        if (auto id = BTSchema::sharedFolderID(row.zoneName)) members.push_back({&row, *id});
    }
    Sets sets;
    for (const auto& member : members) {
        const FolderRow& row = *member.row;
        std::string path = standardizedPath(platform::URL::fileURL(row.macPath, true));
        if (member.zoneFolder == row.folderID) {
            sets.shared.insert(std::move(path));
            continue;
        }
        auto root = std::find_if(members.begin(), members.end(), [&row](const Member& m) {
            return m.zoneFolder == m.row->folderID && m.row->zoneName == row.zoneName;
        });
        const std::string& rootPath = root != members.end() ? root->row->macPath : row.macPath;
        sets.inside[std::move(path)] =
            platform::URL::fileURL(rootPath, true).lastPathComponent();
    }
    return sets;
}

void FolderShareBadges::refresh() {
    platform::DispatchQueue::global(platform::QoS::utility).async([this] {
        auto rows = rows_ ? rows_() : std::expected<std::vector<FolderRow>, std::string>{};
        Sets sets = rows ? compute(*rows) : Sets{};
        platform::DispatchQueue::main().async([this, sets = std::move(sets)]() mutable {
            sharedPaths.set(std::move(sets.shared));
            insideSharePaths.set(std::move(sets.inside));
        });
    });
}

std::optional<std::string> FolderShareBadges::shareRootName(const platform::URL& folder) const {
    const std::string path = standardizedPath(folder);
    return insideSharePaths.read([&path](const auto& inside) -> std::optional<std::string> {
        auto it = inside.find(path);
        if (it == inside.end()) return std::nullopt;
        return it->second;
    });
}

bool FolderShareBadges::isSharedOrInsideShare(const platform::URL& folder) const {
    const std::string path = standardizedPath(folder);
    if (sharedPaths.read([&path](const auto& shared) { return shared.contains(path); }))
        return true;
    return insideSharePaths.read([&path](const auto& inside) { return inside.contains(path); });
}

std::vector<std::string> FolderShareBadges::innerShareNames(const platform::URL& folder) const {
    return sharedPaths.read(
        [&folder](const auto& shared) { return innerShareNames(shared, folder); });
}

std::vector<std::string> FolderShareBadges::innerShareNames(
    const std::set<std::string>& sharedPaths, const platform::URL& folder) {
    const std::string path = standardizedPath(folder);
    const std::string prefix = path.ends_with('/') ? path : path + "/";
    std::vector<std::string> names;
    for (const auto& member : sharedPaths) {
        if (member == path || !member.starts_with(prefix)) continue;
        names.push_back(platform::URL::fileURL(member, true).lastPathComponent());
    }
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return platform::Text::localizedStandardCompare(a, b) < 0;
    });
    return names;
}

}  // namespace quillmarsh
