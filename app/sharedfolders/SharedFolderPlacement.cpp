/*
 * Brings the local folders and files of the participant service's catalogue into line with the
 * names they should have, and picks the trees and devices to show for the first time. The three
 * methods that move folders share one pattern: they collect the entries whose name differs, sort
 * them parents first, derive the old and new paths from the entry and a changed copy of it, move
 * on disk, and only then change the entry and write its marker. The surfacing methods count
 * downloaded previews and remember the keys already handled in the catalogue. Nothing here locks
 * the catalogue, so calls must not overlap. devicesToSurface passes over folders without a device
 * directory, which alignDeviceDirectories assigns.
 */
#include "app/sharedfolders/SharedFolderPlacement.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "app/sharedfolders/SharedFolderLocalNames.hpp"
#include "app/sharedfolders/SharedFolderParticipantService.hpp"
#include "platform/FileSystem.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

namespace fs = std::filesystem;

// Works on one tree, given by its key. The anchor stays where it is and the other entries with
// that key are placed relative to it; without an anchor there is nothing to place them by, and the
// answer is false.
bool SharedFolderPlacement::arrangeTree(const std::string& key) {
    auto& folders = service_.catalog().folders;
    const auto anchor = SharedFolderLocalNames::treeAnchor(folders, key);
    if (!anchor) return false;
    const SharedFolderEntry root = folders[*anchor];
    const bool device = root.isDeviceFolder();
    // Folders of Zelko libraries follow their own layout, set by alignZelkoLibraryLayout. Nesting
    // them here as well would have the two methods compete for the same directory names.
    if (device && zelkoLibraryDeviceKeys(folders).contains(root.deviceKey())) return false;
    const std::string prefix = device ? "📱 Dal dispositivo: " : "🤝 Condivise: ";

    std::vector<std::size_t> members;
    // The list holds positions in folders, so entries must not be inserted or erased while the
    // loop below runs.
    for (std::size_t i = 0; i < folders.size(); ++i)
        if (i != *anchor && folders[i].treeKey() == key) members.push_back(i);
    // Shallow paths come first. Were a child placed before its parent, creating the child's parent
    // directory would put a filled folder at the parent's own target, and the parent's move would
    // then fail. Equal depths keep their catalogue order.
    std::stable_sort(members.begin(), members.end(), [&](std::size_t a, std::size_t b) {
        return SharedFolderLocalNames::depth(folders[a].displayPath) <
               SharedFolderLocalNames::depth(folders[b].displayPath);
    });
    bool moved = false;
    // Folders that could not move: what lies below them waits with them, so
    // a child never settles inside a folder that blocked its parent.
    std::vector<std::string> stuck;
    for (const std::size_t index : members) {
        SharedFolderEntry& member = folders[index];
        const auto target = SharedFolderLocalNames::nestedDirectoryName(member.displayPath, root);
        // An entry without a target, or already named as it should be, costs no disk access, so a
        // second call on a settled tree changes nothing and answers false.
        if (!target || *target == member.directoryName) continue;
        SharedFolderEntry placed = member;
        placed.directoryName = *target;
        // Both ends are checked before the disk is touched, because the steps below create, remove
        // and move at these paths.
        if (!SharedFolderParticipantService::localFolderIsInsideRoot(member) ||
            !SharedFolderParticipantService::localFolderIsInsideRoot(placed))
            continue;  // left in place, without a line
        const platform::URL oldURL = SharedFolderParticipantService::localURL(member);
        const platform::URL newURL = SharedFolderParticipantService::localURL(placed);
        const fs::path oldPath(oldURL.path()), newPath(newURL.path());
        // With /r/A stuck, a child whose old path is /r/A/B is skipped as well and keeps its
        // directory name, so it is considered again on the next call.
        if (std::any_of(stuck.begin(), stuck.end(), [&](const std::string& folder) {
                return SharedFolderPaths::isPath(oldPath.string(), folder);
            }))
            continue;
        (void)platform::FileSystem::createDirectories(newPath.parent_path());
        std::error_code error;
        // symlink_status looks at the link itself, so a link whose target is gone still counts as
        // present. An error goes into the error code instead of being thrown, and a status that
        // could not be read counts as absent.
        if (fs::exists(fs::symlink_status(oldPath, error))) {
            // Only a file, a link or an empty folder gives way; a folder that
            // holds anything is kept, and the move then fails.
            (void)platform::FileSystem::removeItem(newPath);
            if (auto result = platform::FileSystem::moveItem(oldPath, newPath); !result) {
                BufferedLogger::log(logValue("⚠️ Condivise: “" + member.displayName +
                                             "” non spostata sotto " + root.displayName + " — " +
                                             result.error().description()));
                // The entry keeps its old directory name, which still matches the disk. The next
                // call sees the same difference and tries the move again.
                stuck.push_back(SharedFolderPaths::standardizedPath(oldURL));
                continue;
            }
            service_.followMovedFolder(oldURL, newURL);
        } else {
            (void)platform::FileSystem::createDirectories(newPath);
        }
        // Changed only once the folder is in its new place, since localURL derives the path from
        // this name. The marker is written afterwards so that it is made from the updated entry.
        member.directoryName = *target;
        service_.writeMarker(member);
        BufferedLogger::log(
            logValue(prefix + "“" + member.displayName + "” messa nell'albero → " + newURL.path()));
        moved = true;
    }
    return moved;
}

std::pair<bool, std::vector<MovedDeviceDirectory>> SharedFolderPlacement::alignDeviceDirectories() {
    auto& folders = service_.catalog().folders;
    const auto names = SharedFolderLocalNames::deviceDirectoryNames(folders);
    std::vector<std::pair<std::size_t, std::string>> noted;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        if (!folders[i].isDeviceFolder()) continue;
        const auto name = names.find(folders[i].deviceKey());
        // deviceDirectory is optional, and an unset one compares unequal to any string, so folders
        // that never had a device directory are noted too.
        if (name != names.end() && folders[i].deviceDirectory != name->second)
            noted.emplace_back(i, name->second);
    }
    // Parents go first, so moving a folder can carry its nested folders along in one step.
    std::stable_sort(noted.begin(), noted.end(), [&](const auto& a, const auto& b) {
        return SharedFolderLocalNames::depth(folders[a.first].directoryName) <
               SharedFolderLocalNames::depth(folders[b.first].directoryName);
    });
    bool changed = false;
    std::vector<MovedDeviceDirectory> moved;
    const platform::URL devices = SharedFolderParticipantService::rootURL(true);
    for (const auto& [index, name] : noted) {
        SharedFolderEntry& entry = folders[index];
        SharedFolderEntry placed = entry;
        placed.deviceDirectory = name;
        if (!SharedFolderParticipantService::localFolderIsInsideRoot(entry) ||
            !SharedFolderParticipantService::localFolderIsInsideRoot(placed))
            continue;  // left in place, without a line
        const platform::URL oldURL = SharedFolderParticipantService::localURL(entry);
        const platform::URL newURL = SharedFolderParticipantService::localURL(placed);
        const fs::path oldPath(oldURL.path()), newPath(newURL.path());
        // Two spellings of the same path need no move; the entry and its marker are still brought
        // up to date below.
        if (SharedFolderPaths::standardizedPath(oldURL) != SharedFolderPaths::standardizedPath(newURL)) {
            (void)platform::FileSystem::createDirectories(newPath.parent_path());
            std::error_code error;
            const bool oldExists = fs::exists(fs::symlink_status(oldPath, error));
            const bool newExists = fs::exists(fs::symlink_status(newPath, error));
            // After A has moved, its child A/B is gone from the old path and present at the new
            // one. Nothing is left to move then, and only the child's entry changes. If both paths
            // are missing, an empty folder is created.
            if (!oldExists || newExists) {
                if (!newExists) (void)platform::FileSystem::createDirectories(newPath);
            } else if (auto result = platform::FileSystem::moveItem(oldPath, newPath); !result) {
                BufferedLogger::log(logValue("⚠️ Dal dispositivo: “" + entry.displayName +
                                             "” non spostata sotto “" + name + "” — " +
                                             result.error().description()));
                // A failed move leaves the old device directory in the entry, so the folder is
                // noted again on the next call.
                continue;
            } else {
                service_.followMovedFolder(oldURL, newURL);
            }
        }
        const auto previous = entry.deviceDirectory;
        entry.deviceDirectory = name;
        service_.writeMarker(entry);
        // A first assignment is not a move and is not reported. Several folders leaving the same
        // directory are reported once, with the name that the first of them took.
        if (previous && !previous->empty() && *previous != name) {
            const platform::URL from = devices.appendingPathComponent(*previous, true);
            if (std::none_of(moved.begin(), moved.end(),
                             [&](const auto& m) { return m.from.path() == from.path(); }))
                moved.push_back({from, devices.appendingPathComponent(name, true)});
        }
        BufferedLogger::log(logValue("📱 Dal dispositivo: “" + entry.displayName + "” sotto “" +
                                     name + "” → " + newURL.path()));
        changed = true;
    }
    for (const auto& directory : moved) {
        const fs::path old(directory.from.path());
        // An old device directory is removed only when it could be listed and is empty. One that
        // still holds anything stays on disk but remains in the answer.
        const auto listing = platform::FileSystem::listDirectory(old);
        if (listing && listing->empty()) (void)platform::FileSystem::removeItem(old);
    }
    return {changed, moved};
}

bool SharedFolderPlacement::alignZelkoLibraryLayout() {
    auto& folders = service_.catalog().folders;
    const auto zelko = zelkoLibraryDeviceKeys(folders);
    if (zelko.empty()) return false;
    std::vector<std::pair<std::size_t, std::string>> noted;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        if (!folders[i].isDeviceFolder() || !zelko.contains(folders[i].deviceKey())) continue;
        auto name = SharedFolderLocalNames::zelkoDirectoryName(folders[i].displayPath, folders[i].displayName);
        if (name != folders[i].directoryName) noted.emplace_back(i, std::move(name));
    }
    if (noted.empty()) return false;
    // Sorted by the depth of the new name, not the current one: Trips is handled before
    // Trips/Rome. In the other order, creating the parent directory for Rome would make Trips
    // exist already and send it through the merge instead of a plain move.
    std::stable_sort(noted.begin(), noted.end(), [](const auto& a, const auto& b) {
        return SharedFolderLocalNames::depth(a.second) < SharedFolderLocalNames::depth(b.second);
    });
    for (const auto& [index, name] : noted) {
        SharedFolderEntry& entry = folders[index];
        SharedFolderEntry placed = entry;
        placed.directoryName = name;
        if (!SharedFolderParticipantService::localFolderIsInsideRoot(entry) ||
            !SharedFolderParticipantService::localFolderIsInsideRoot(placed))
            continue;  // left in place, without a line
        const platform::URL oldURL = SharedFolderParticipantService::localURL(entry);
        const platform::URL newURL = SharedFolderParticipantService::localURL(placed);
        const fs::path oldPath(oldURL.path()), newPath(newURL.path());
        std::error_code error;
        const bool oldExists = fs::exists(fs::symlink_status(oldPath, error));
        if (SharedFolderPaths::standardizedPath(oldURL) != SharedFolderPaths::standardizedPath(newURL) &&
            oldExists) {
            (void)platform::FileSystem::createDirectories(newPath.parent_path());
            if (fs::exists(fs::symlink_status(newPath, error))) {
                // Merge item by item; a name already taken stays where it was.
                if (const auto items = platform::FileSystem::listDirectory(oldPath))
                    for (const auto& item : *items)
                        (void)platform::FileSystem::moveItem(item.path, newPath / item.name);
                // A .DS_Store file that the system left behind does not count as content, so the
                // old folder goes when nothing else remains. Any other leftover, such as an item
                // whose name was taken, keeps it.
                if (const auto left = platform::FileSystem::listDirectory(oldPath);
                    left && (left->empty() || (left->size() == 1 && left->front().name == ".DS_Store")))
                    (void)platform::FileSystem::removeTree(oldPath);
            } else if (auto result = platform::FileSystem::moveItem(oldPath, newPath); !result) {
                BufferedLogger::log(logValue("⚠️ Zelko: “" + entry.displayName +
                                             "” non spostata in “" + name + "” — " +
                                             result.error().description()));
                // The entry keeps its old name, so the next call notes this folder again.
                continue;
            }
            service_.followMovedFolder(oldURL, newURL);
        } else {
            (void)platform::FileSystem::createDirectories(newPath);
        }
        entry.directoryName = name;
        service_.writeMarker(entry);
        BufferedLogger::log(logValue("🔷 Zelko: “" + entry.displayName + "” → " + newURL.path()));
    }
    return true;
}

std::vector<TreeToSurface> SharedFolderPlacement::treesToSurface() {
    auto& catalog = service_.catalog();
    const auto& folders = catalog.folders;
    std::set<std::string> surfaced;
    if (catalog.surfacedTrees) surfaced.insert(catalog.surfacedTrees->begin(), catalog.surfacedTrees->end());
    const auto zelko = zelkoLibraryDeviceKeys(folders);
    // A set gives each tree key once and in ascending order, which is also the order of the
    // answer.
    std::set<std::string> keys;
    for (const auto& entry : folders) keys.insert(entry.treeKey());
    bool changed = false;
    std::vector<TreeToSurface> trees;
    for (const auto& key : keys) {
        const auto anchor = SharedFolderLocalNames::treeAnchor(folders, key);
        if (!anchor) continue;
        std::size_t previews = 0;
        for (const auto& entry : folders)
            if (entry.treeKey() == key)
                for (const auto& [id, asset] : entry.assets) previews += asset.proxyDownloaded;
        // The order of the two tests matters: a tree without previews must not be recorded, or it
        // could never be shown later. With folders holding 0 and 1 previews the sum is 1, the key
        // is inserted and the tree goes on; on the next call insert reports false and it is
        // skipped.
        if (previews < 1 || !surfaced.insert(key).second) continue;
        changed = true;
        const auto& root = folders[*anchor];
        const bool device = root.isDeviceFolder();
        // By now the key is recorded, so a Zelko tree counts as handled although it is not handed
        // out.
        if (device && zelko.contains(root.deviceKey())) continue;
        trees.push_back({SharedFolderParticipantService::localURL(root),
                         SharedFolderParticipantService::rootURL(device),
                         root.displayName.empty() ? root.directoryName : root.displayName, device});
    }
    if (changed) catalog.surfacedTrees = std::vector<std::string>(surfaced.begin(), surfaced.end());
    return trees;
}

bool SharedFolderPlacement::alignLocalNamesWithOriginals() {
    auto& catalog = service_.catalog();
    if (catalog.localNamesAligned.value_or(false)) return false;
    const auto& ports = service_.installs().ports();
    // The ports are optional functions; one that is not set is passed over.
    const auto call = [](const auto& port, const auto&... arguments) {
        if (port) port(arguments...);
    };
    int renamed = 0, adopted = 0;
    for (auto& entry : catalog.folders) {
        for (auto& [key, asset] : entry.assets) {
            if (asset.localSource == std::optional<std::string>("original")) continue;
            const auto current = SharedFolderParticipantService::localFileURL(entry, asset.localName);
            const auto ownerNamed = SharedFolderParticipantService::localFileURL(
                entry, SharedFolderPaths::sanitizedFolderName(asset.fileName));
            if (!current || !ownerNamed) continue;
            // On a file system that ignores case, IMG_1.jpg and IMG_1.JPG are one file. Without
            // this test the check below would find the placeholder itself, take it for the
            // original and remove it.
            if (platform::Text::lowercased(current->path()) == platform::Text::lowercased(ownerNamed->path()))
                continue;
            std::error_code error;
            const fs::path currentPath(current->path());
            // The owner's file is already on disk under its own name: the placeholder goes, its
            // history passes to the original, and the asset is marked so that the test at the top
            // of the loop skips it from then on.
            if (fs::exists(fs::symlink_status(fs::path(ownerNamed->path()), error))) {
                (void)platform::FileSystem::removeItem(currentPath);
                call(ports.carryOverHistory, *current, *ownerNamed);
                call(ports.invalidateCache, *current, false);
                asset.localName = ownerNamed->lastPathComponent();
                asset.localSource = "original";
                asset.proxyDownloaded = true;
                ++adopted;
                continue;
            }
            // Only the last extension is replaced. For a local name a.b.heic and a placeholder
            // extension of jpg, the stem is a.b and the result a.b.jpg.
            const std::string placeholder = fs::path(asset.localName).stem().string() + "." +
                                            SharedFolderLocalNames::placeholderExtension(asset.fileName);
            if (platform::Text::lowercased(placeholder) == platform::Text::lowercased(asset.localName)) continue;
            const auto target = SharedFolderParticipantService::localFileURL(entry, placeholder);
            // A file that already has the wanted name is never overwritten; the asset then keeps
            // its current name.
            if (!target || fs::exists(fs::symlink_status(fs::path(target->path()), error))) continue;
            // A placeholder that is not on disk needs no move and no port calls, just the new name
            // in the catalogue.
            if (fs::exists(fs::symlink_status(currentPath, error))) {
                if (auto moved = platform::FileSystem::moveItem(currentPath, fs::path(target->path())); !moved) {
                    BufferedLogger::log(logValue("⚠️ Condivise: " + asset.localName +
                                                 " non rinominato in " + placeholder + " — " +
                                                 moved.error().description()));
                    // The catalogue must go on naming the file that is really there, so a failed
                    // move leaves localName alone.
                    continue;
                }
                call(ports.rekeyCache, *current, *target);
                call(ports.carryOverHistory, *current, *target);
                call(ports.stopMonitoring, *current);
            }
            asset.localName = placeholder;
            ++renamed;
        }
    }
    if (renamed + adopted >= 1)
        BufferedLogger::log(logValue("🤝 Condivise: nomi allineati agli originali — " +
                                     std::to_string(renamed) + " segnaposto rinominati, " +
                                     std::to_string(adopted) + " originali gia' scesi adottati"));
    catalog.localNamesAligned = true;
    // True even when no name changed, because the flag set above is itself a change to the
    // catalogue.
    return true;
}

std::vector<DeviceToSurface> SharedFolderPlacement::devicesToSurface() {
    auto& catalog = service_.catalog();
    std::set<std::string> surfaced;
    if (catalog.surfacedDevices) surfaced.insert(catalog.surfacedDevices->begin(), catalog.surfacedDevices->end());
    struct Device {
        platform::URL directory;
        std::size_t previews = 0;
    };
    std::map<std::string, Device> devices;  // by key, in ascending order
    const platform::URL root = SharedFolderParticipantService::rootURL(true);
    for (const auto& entry : catalog.folders) {
        if (!entry.isDeviceFolder() || !entry.deviceDirectory || entry.deviceDirectory->empty()) continue;
        auto& device = devices[entry.deviceKey()];
        device.directory = root.appendingPathComponent(*entry.deviceDirectory, true);
        // proxyDownloaded adds 1 for each asset with a preview, summed over all of the device's
        // folders, so one preview in any of them is enough.
        for (const auto& [key, asset] : entry.assets) device.previews += asset.proxyDownloaded;
    }
    const auto zelko = zelkoLibraryDeviceKeys(catalog.folders);
    std::vector<DeviceToSurface> shown;
    bool added = false;
    for (const auto& [key, device] : devices) {
        // As with trees, a device without previews is not recorded and stays eligible for a later
        // call.
        if (device.previews < 1 || !surfaced.insert(key).second) continue;
        added = true;
        if (!zelko.contains(key)) shown.push_back({device.directory, device.directory.lastPathComponent()});
    }
    if (added) catalog.surfacedDevices = std::vector<std::string>(surfaced.begin(), surfaced.end());
    return shown;
}

void SharedFolderPlacement::logSurfacedDevices(const std::vector<DeviceToSurface>& devices,
                                               const std::vector<MovedDeviceDirectory>& moved) {
    for (const auto& device : devices)
        BufferedLogger::log(logValue("📱 Dal dispositivo: “" + device.name +
                                     "” pronto in From my devices → " + device.pin.path()));
    for (const auto& directory : moved)
        BufferedLogger::log(logValue("📱 Dal dispositivo: “" + directory.from.lastPathComponent() +
                                     "” → “" + directory.to.lastPathComponent() + "”"));
}

}  // namespace quillmarsh
