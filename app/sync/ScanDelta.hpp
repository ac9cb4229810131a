// The change set of one folder scan: the folder's row, the image files whose
// stored state changes, the stored photos whose files are gone, and why
// deletions were held back. Plain values; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "library-kit/BTSyncStoreLite.hpp"

namespace quillmarsh {

// What changed about one image file. No member at all is a realignment: the
// stored row changes (a date, a root path, a folder) and nothing else.
struct ScanChange {
    std::intptr_t rawValue = 0;

    static const ScanChange newFile;
    static const ScanChange content;
    static const ScanChange moved;
    static const ScanChange sidecar;
    static const ScanChange thumbTiers;
    static const ScanChange mask;

    constexpr bool contains(ScanChange other) const {
        return (rawValue & other.rawValue) == other.rawValue;
    }
    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr ScanChange operator|(ScanChange other) const { return {rawValue | other.rawValue}; }
    constexpr ScanChange& operator|=(ScanChange other) {
        rawValue |= other.rawValue;
        return *this;
    }
    bool operator==(const ScanChange&) const = default;
};

inline constexpr ScanChange ScanChange::newFile{1};
inline constexpr ScanChange ScanChange::content{2};
inline constexpr ScanChange ScanChange::moved{4};
inline constexpr ScanChange ScanChange::sidecar{8};
inline constexpr ScanChange ScanChange::thumbTiers{16};
inline constexpr ScanChange ScanChange::mask{32};

struct ScanEntry {
    std::filesystem::path url;
    librarykit::BTSyncStoreLite::AssetRow row;  // complete, bits already set
    ScanChange changes;
    std::optional<std::filesystem::path> sidecarURL;
    // Both present exactly when `changes` contains `moved`.
    std::optional<std::string> previousRootPath;
    std::optional<std::string> previousRelativePath;
    bool operator==(const ScanEntry&) const = default;
};

struct ScanDeletion {
    platform::UUID assetID;
    std::string rootPath;
    std::string relativePath;
    bool operator==(const ScanDeletion&) const = default;
};

struct ScanDelta {
    static constexpr const char* rootUnreachableReason = "radice non raggiungibile";
    static constexpr const char* emptyUnreadableFolderReason =
        "cartella non leggibile con elenco vuoto";
    // "<count> con cartella padre assente": the only reason that may come
    // with deletions.
    static std::string missingParentReason(std::size_t heldBack);

    std::filesystem::path root;  // as the caller named it
    librarykit::BTSyncStoreLite::FolderRow folder;
    bool folderIsNew = false;
    std::vector<ScanEntry> entries;     // in the caller's file order
    std::vector<ScanDeletion> deleted;  // in stored order (by relative path)
    bool rootUnavailable = false;
    std::optional<std::string> deletionsSkippedReason;

    // The delta of a folder that cannot be reached: no entries, no deletions.
    static ScanDelta unavailable(std::filesystem::path root,
                                 librarykit::BTSyncStoreLite::FolderRow folder, bool folderIsNew);

    std::vector<const ScanEntry*> newEntries() const;
    std::vector<const ScanEntry*> contentEntries() const;
    std::vector<const ScanEntry*> movedEntries() const;
    std::vector<const ScanEntry*> sidecarEntries() const;
    std::vector<const ScanEntry*> thumbTierEntries() const;
    std::vector<const ScanEntry*> realignedEntries() const;

    // One line for the log; mask changes are not counted.
    std::string summary() const;
};

}  // namespace quillmarsh
