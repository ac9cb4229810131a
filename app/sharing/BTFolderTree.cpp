#include "app/sharing/BTFolderTree.hpp"

#include <algorithm>

#include "platform/Text.hpp"

namespace quillmarsh::BTFolderTree {

namespace {

bool sameText(std::string_view a, std::string_view b) {
    return a == b || platform::Text::composed(a) == platform::Text::composed(b);
}

bool beginsWith(const Components& path, const Components& prefix) {
    if (prefix.size() > path.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (!sameText(path[i], prefix[i])) return false;
    return true;
}

}  // namespace

Components components(std::string_view path) {
    Components parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

bool isDescendant(const Components& path, const Components& ancestor) {
    return !ancestor.empty() && ancestor.size() < path.size() && beginsWith(path, ancestor);
}

bool isSameOrDescendant(const Components& path, const Components& ancestor) {
    return (path.size() == ancestor.size() && beginsWith(path, ancestor)) ||
           isDescendant(path, ancestor);
}

std::optional<Components> relativeComponents(const Components& path, const Components& ancestor) {
    if (!isSameOrDescendant(path, ancestor)) return std::nullopt;
    return Components(path.begin() + static_cast<std::ptrdiff_t>(ancestor.size()), path.end());
}

bool isRow(const FolderRow& row, const FolderRow& other, bool includingSelf) {
    if (!sameText(row.rootName, other.rootName)) return false;
    const auto mine = components(row.displayPath);
    const auto theirs = components(other.displayPath);
    return includingSelf ? isSameOrDescendant(mine, theirs) : isDescendant(mine, theirs);
}

std::vector<FolderRow> sortedByDepth(std::vector<FolderRow> rows) {
    struct Keyed {
        std::size_t depth;
        std::string key;  // composed UTF-8: byte order is scalar order
        FolderRow row;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(rows.size());
    for (auto& row : rows) {
        auto depth = components(row.displayPath).size();
        auto key = platform::Text::composed(row.displayPath);
        keyed.push_back({depth, std::move(key), std::move(row)});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.depth != b.depth) return a.depth < b.depth;
        return a.key < b.key;
    });
    std::vector<FolderRow> sorted;
    sorted.reserve(keyed.size());
    for (auto& k : keyed) sorted.push_back(std::move(k.row));
    return sorted;
}

}  // namespace quillmarsh::BTFolderTree
