// Folder paths compared as lists of components: the non-empty pieces between
// "/" characters, with no root, no meaning for "." or "..", and no case
// folding. Components and root names are equal under canonical equivalence.
// Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library-kit/BTSyncStoreLite.hpp"

namespace quillmarsh::BTFolderTree {

using Components = std::vector<std::string>;
using FolderRow = librarykit::BTSyncStoreLite::FolderRow;

Components components(std::string_view path);
// `ancestor` is not empty, is shorter than `path`, and `path` begins with it.
bool isDescendant(const Components& path, const Components& ancestor);
bool isSameOrDescendant(const Components& path, const Components& ancestor);
// `path` without `ancestor`'s leading components (empty when equal); none
// when `path` is neither `ancestor` nor below it.
std::optional<Components> relativeComponents(const Components& path, const Components& ancestor);
// Same root, and `row`'s display path below `other`'s (or equal to it when
// `includingSelf`).
bool isRow(const FolderRow& row, const FolderRow& other, bool includingSelf);
// Shallowest first; equally deep rows by the scalar order of their composed
// display paths; identical paths keep their order.
std::vector<FolderRow> sortedByDepth(std::vector<FolderRow> rows);

}  // namespace quillmarsh::BTFolderTree
