#include "library-kit/remote/BTLibraryListing.hpp"

#include <memory>

#include "platform/Text.hpp"

namespace librarykit::BTLibraryListing {
namespace {

// A node while its tree is built; children by their composed names, so
// canonically equal components meet in one node.
struct Box {
    std::string name;
    std::vector<std::string> components;
    std::optional<BTRemoteFolder> folder;
    std::map<std::string, std::unique_ptr<Box>> children;
};

std::vector<BTRemoteTreeNode> convertChildren(Box& box) {
    struct Child {
        std::string key;
        Box* box;
    };
    std::vector<Child> children;
    children.reserve(box.children.size());
    for (auto& [name, child] : box.children)
        children.push_back({platform::Text::collationKey(child->name), child.get()});
    mergeSort(children, [](const Child& a, const Child& b) { return a.key < b.key; });
    std::vector<BTRemoteTreeNode> nodes;
    nodes.reserve(children.size());
    for (auto& child : children)
        nodes.push_back({std::move(child.box->name), std::move(child.box->components),
                         std::move(child.box->folder), convertChildren(*child.box)});
    return nodes;
}

}  // namespace

bool plainBefore(std::string_view a, std::string_view b) {
    return platform::Text::composed(a) < platform::Text::composed(b);
}

bool photoBefore(const BTRemotePhoto& a, const BTRemotePhoto& b) {
    if (a.captureDate && b.captureDate && *a.captureDate != *b.captureDate)
        return *a.captureDate < *b.captureDate;
    return platform::Text::localizedStandardCompare(a.fileName, b.fileName) < 0;
}

std::map<std::string, std::vector<BTRemoteFolder>> groupFoldersByLibrary(
    const std::vector<BTRemoteFolder>& folders) {
    std::map<std::string, std::vector<BTRemoteFolder>> groups;
    for (const auto& folder : folders) groups[folder.deviceID + "|" + folder.rootName].push_back(folder);
    return groups;
}

std::vector<BTRemoteTreeNode> buildTree(const std::vector<BTRemoteFolder>& folders) {
    Box root;
    for (const auto& folder : folders) {
        const auto components = folder.pathComponents();
        if (components.empty()) continue;
        Box* box = &root;
        for (const auto& component : components) {
            auto& child = box->children[platform::Text::composed(component)];
            if (!child) {
                child = std::make_unique<Box>();
                child->name = component;
                child->components = box->components;
                child->components.push_back(component);
            }
            box = child.get();
        }
        box->folder = folder;
    }
    return convertChildren(root);
}

std::vector<BTRemoteLibrary> libraries(const std::map<platform::UUID, BTRemoteFolder>& folders,
                                       const std::set<std::string>& excludedDeviceIDs) {
    std::vector<BTRemoteFolder> shown;
    shown.reserve(folders.size());
    for (const auto& [id, folder] : folders)
        if (!excludedDeviceIDs.contains(folder.deviceID)) shown.push_back(folder);
    std::vector<BTRemoteLibrary> result;
    for (auto& [key, group] : groupFoldersByLibrary(shown)) {
        // Folder order, with each folder's depth and composed path made once.
        struct Keyed {
            std::size_t depth;
            std::string path;
            BTRemoteFolder* folder;
        };
        std::vector<Keyed> keyed;
        keyed.reserve(group.size());
        for (auto& folder : group)
            keyed.push_back({folder.pathComponents().size(),
                             platform::Text::composed(folder.displayPath), &folder});
        mergeSort(keyed, [](const Keyed& a, const Keyed& b) {
            return a.depth != b.depth ? a.depth < b.depth : a.path < b.path;
        });
        BTRemoteLibrary library;
        const BTRemoteFolder& first = *keyed.front().folder;
        library.rootName = first.rootName;
        library.deviceID = first.deviceID;
        library.deviceName = first.deviceName;
        std::optional<platform::Date> newest = first.modifiedAt;
        library.folders.reserve(keyed.size());
        for (const auto& entry : keyed) {
            BTRemoteFolder& folder = *entry.folder;
            if (folder.modifiedAt && (!newest || *folder.modifiedAt > *newest)) {
                library.deviceName = folder.deviceName;
                newest = folder.modifiedAt;
            }
            library.folders.push_back(std::move(folder));
        }
        library.tree = buildTree(library.folders);
        result.push_back(std::move(library));
    }
    struct KeyedLibrary {
        std::string device;
        std::string root;
        BTRemoteLibrary library;
    };
    std::vector<KeyedLibrary> keyed;
    keyed.reserve(result.size());
    for (auto& library : result)
        keyed.push_back({platform::Text::composed(library.deviceName),
                         platform::Text::composed(library.rootName), std::move(library)});
    mergeSort(keyed, [](const KeyedLibrary& a, const KeyedLibrary& b) {
        return a.device != b.device ? a.device < b.device : a.root < b.root;
    });
    result.clear();
    for (auto& entry : keyed) result.push_back(std::move(entry.library));
    return result;
}

std::vector<BTRemotePhoto> photosIn(const std::map<platform::UUID, BTRemotePhoto>& photos,
                                    const platform::UUID& folderID) {
    // Each file name's collation key made once; the order is photoBefore's.
    struct Keyed {
        std::string nameKey;
        const BTRemotePhoto* photo;
    };
    std::vector<Keyed> keyed;
    for (const auto& [id, photo] : photos)
        if (photo.folderID == folderID)
            keyed.push_back({platform::Text::collationKey(photo.fileName), &photo});
    mergeSort(keyed, [](const Keyed& a, const Keyed& b) {
        const auto& da = a.photo->captureDate;
        const auto& db = b.photo->captureDate;
        if (da && db && *da != *db) return *da < *db;
        return a.nameKey < b.nameKey;
    });
    std::vector<BTRemotePhoto> result;
    result.reserve(keyed.size());
    for (const auto& entry : keyed) result.push_back(*entry.photo);
    return result;
}

}  // namespace librarykit::BTLibraryListing
