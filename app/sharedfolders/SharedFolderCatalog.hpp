// The catalogue of mirrored folders as stored in "index.json": its value,
// its JSON form (sorted keys, absent optionals left out, UUIDs upper-case,
// dates in seconds since 2001) and the marker file written into each local
// copy. Pure functions; the participant service owns the one instance.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/folders/FolderNeighbours.hpp"

namespace quillmarsh {

struct SharedFolderCatalogFile {
    int version = 1;
    std::vector<SharedFolderEntry> folders;  // in the order first seen
    std::optional<std::vector<std::string>> surfacedTrees;
    std::optional<std::vector<std::string>> surfacedDevices;
    std::optional<bool> localNamesAligned;
    std::optional<std::map<std::string, std::string>> ownerNames;  // by zone name

    bool operator==(const SharedFolderCatalogFile&) const = default;

    // Pretty-printed UTF-8 JSON with its keys sorted.
    std::string encoded() const;
    // A missing required key or a value of the wrong type refuses the whole
    // text (the error says which); unknown keys are ignored. The members an
    // entry works out from the others (local folder, counts) are left unset.
    static std::expected<SharedFolderCatalogFile, std::string> decode(std::string_view text);
};

// The marker file's note and its JSON text for one entry.
std::string sharedFolderMarkerNote(const std::optional<std::string>& ownerDisplayName);
std::string sharedFolderMarkerText(const SharedFolderEntry& entry);

}  // namespace quillmarsh
