// What the rows of mirrored folders show (title, subtitle, tooltip, fallback
// symbol, selection) and how the from-my-devices section groups them by
// device. Pure; main thread in use.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/folders/FolderNeighbours.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

enum class MirroredFolderKind { shared, device };

std::string mirroredFolderTitle(const SharedFolderEntry& entry);
// `count`, followed by " · " and the size when there is one of at least a byte.
std::string countWithByteSize(std::string count, std::optional<std::int64_t> bytes);
// The count text, followed by " · " and the declared size when there is one.
std::string mirroredFolderCountAndSize(const SharedFolderEntry& entry);
// A shared row may begin with "from <owner>"; a device row never does.
std::string sharedFolderSubtitle(const SharedFolderEntry& entry, bool showsOwnerInSubtitle);
std::string mirroredFolderTooltip(const SharedFolderEntry& entry, MirroredFolderKind kind);

struct MirroredFolderSymbol {
    std::string name;
    bool accent = true;  // else the secondary colour
};
MirroredFolderSymbol mirroredFolderFallbackSymbol(const SharedFolderEntry& entry,
                                                  MirroredFolderKind kind);
// The "Read-only" badge's text, none for an editable or device folder.
std::optional<std::string> mirroredFolderBadge(const SharedFolderEntry& entry,
                                               MirroredFolderKind kind);
// The row is drawn selected while the browser shows exactly its local copy;
// `plainFolderDirectory` is none while the browser shows no plain folder.
bool isCurrentMirroredFolder(const SharedFolderEntry& entry,
                             const std::optional<platform::URL>& plainFolderDirectory);

struct DeviceFolderGroup {
    std::string key;  // the device key of every folder in it
    std::string name;
    std::vector<SharedFolderEntry> folders;

    bool operator==(const DeviceFolderGroup&) const = default;
};

// Leaves out the Zelko libraries' folders while the catalogue lists Zelko and
// there are libraries (the Apps section shows them then).
std::vector<SharedFolderEntry> visibleDeviceFolders(const std::vector<SharedFolderEntry>& folders,
                                                    const std::vector<ZelkoLibrary>& libraries,
                                                    bool catalogListsZelko);
// Groups in first-seen order by device key, named by the first device name
// (else the first folder's root name), then sorted by name (numbers by
// value), equal names in first-seen order.
std::vector<DeviceFolderGroup> deviceFolderGroups(const std::vector<SharedFolderEntry>& visible);

struct SharedOwnerGroup {
    std::optional<std::string> ownerName;  // none: the folders without an owner's name
    std::vector<SharedFolderEntry> folders;

    bool operator==(const SharedOwnerGroup&) const = default;
};

// The shared-with-me section's groups: one per owner name (an empty name is
// none), folders in the given order; named groups by name (numbers by
// value), the unnamed group last.
std::vector<SharedOwnerGroup> sharedOwnerGroups(const std::vector<SharedFolderEntry>& folders);

// The folders the user shares, from the shares' root paths: file URLs sorted
// by their last component (numbers by value).
std::vector<platform::URL> sharedByMeURLs(const std::set<std::string>& sharedPaths);
// A shared-by-me row's second line: none while the folder's photos are not
// counted yet, else the count and, above 0 photos, the size.
std::optional<std::string> sharedByMeSubtitle(std::optional<std::int64_t> photoCount,
                                              std::optional<std::int64_t> totalBytes);
std::string sharedByMeTooltip();

}  // namespace quillmarsh
