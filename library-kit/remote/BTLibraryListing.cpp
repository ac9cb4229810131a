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

std::vector<BTRemoteTreeNode> convertChildren(Box& box, Keys& keys) {
    struct Child {
        const std::string* key;
        Box* box;
    };
    std::vector<Child> children;
    children.reserve(box.children.size());
    for (auto& [name, child] : box.children)
        children.push_back({&keys.collation(child->name), child.get()});
    mergeSort(children, [](const Child& a, const Child& b) { return *a.key < *b.key; });
    std::vector<BTRemoteTreeNode> nodes;
    nodes.reserve(children.size());
    for (auto& child : children)
        nodes.push_back({std::move(child.box->name), std::move(child.box->components),
                         std::move(child.box->folder), convertChildren(*child.box, keys)});
    return nodes;
}

}  // namespace

const std::string& Keys::composed(std::string_view text) {
    auto it = composed_.find(text);
    if (it == composed_.end())
        it = composed_.emplace(std::string(text), platform::Text::composed(text)).first;
    return it->second;
}

const std::string& Keys::collation(std::string_view text) {
    auto it = collation_.find(text);
    if (it == collation_.end())
        it = collation_.emplace(std::string(text), platform::Text::collationKey(text)).first;
    return it->second;
}

void Keys::clear() {
    composed_.clear();
    collation_.clear();
}

bool plainBefore(std::string_view a, std::string_view b) {
    return platform::Text::composed(a) < platform::Text::composed(b);
}

bool photoBefore(const BTRemotePhoto& a, const BTRemotePhoto& b) {
    if (a.captureDate && b.captureDate && *a.captureDate != *b.captureDate)
        return *a.captureDate < *b.captureDate;
    return platform::Text::localizedStandardCompare(a.fileName, b.fileName) < 0;
}

std::vector<BTRemoteTreeNode> buildTree(const std::vector<BTRemoteFolder>& folders, Keys& keys) {
    Box root;
    for (const auto& folder : folders) {
        const auto components = folder.pathComponents();
        if (components.empty()) continue;
        Box* box = &root;
        for (const auto& component : components) {
            auto& child = box->children[keys.composed(component)];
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
    return convertChildren(root, keys);
}

std::vector<BTRemoteLibrary> libraries(const std::map<platform::UUID, BTRemoteFolder>& folders,
                                       const std::set<std::string>& excludedDeviceIDs, Keys& keys) {
    // Folder order, with each folder's depth and composed path made once.
    struct Keyed {
        std::size_t depth;
        const std::string* path;
        const BTRemoteFolder* folder;
    };
    std::map<std::string, std::vector<Keyed>> groups;
    for (const auto& [id, folder] : folders) {
        if (excludedDeviceIDs.contains(folder.deviceID)) continue;
        std::size_t depth = 0;
        std::string_view path = folder.displayPath;
        for (std::size_t i = 0; i < path.size(); ++i)
            if (path[i] != '/' && (i == 0 || path[i - 1] == '/')) ++depth;
        groups[folder.deviceID + "|" + folder.rootName].push_back(
            {depth, &keys.composed(folder.displayPath), &folder});
    }
    struct KeyedLibrary {
        const std::string* device;
        const std::string* root;
        BTRemoteLibrary library;
    };
    std::vector<KeyedLibrary> keyed;
    keyed.reserve(groups.size());
    for (auto& [key, group] : groups) {
        mergeSort(group, [](const Keyed& a, const Keyed& b) {
            return a.depth != b.depth ? a.depth < b.depth : *a.path < *b.path;
        });
        BTRemoteLibrary library;
        const BTRemoteFolder& first = *group.front().folder;
        library.rootName = first.rootName;
        library.deviceID = first.deviceID;
        library.deviceName = first.deviceName;
        std::optional<platform::Date> newest = first.modifiedAt;
        library.folders.reserve(group.size());
        for (const auto& entry : group) {
            const BTRemoteFolder& folder = *entry.folder;
            if (folder.modifiedAt && (!newest || *folder.modifiedAt > *newest)) {
                library.deviceName = folder.deviceName;
                newest = folder.modifiedAt;
            }
            library.folders.push_back(folder);
        }
        library.tree = buildTree(library.folders, keys);
        keyed.push_back({&keys.composed(library.deviceName), &keys.composed(library.rootName),
                         std::move(library)});
    }
    mergeSort(keyed, [](const KeyedLibrary& a, const KeyedLibrary& b) {
        return *a.device != *b.device ? *a.device < *b.device : *a.root < *b.root;
    });
    std::vector<BTRemoteLibrary> result;
    result.reserve(keyed.size());
    for (auto& entry : keyed) result.push_back(std::move(entry.library));
    return result;
}

std::vector<BTRemotePhoto> photosIn(const std::map<platform::UUID, BTRemotePhoto>& photos,
                                    const platform::UUID& folderID, Keys& keys) {
    // Each file name's collation key made once; the order is photoBefore's.
    struct Keyed {
        const std::string* nameKey;
        const BTRemotePhoto* photo;
    };
    std::vector<Keyed> keyed;
    for (const auto& [id, photo] : photos)
        if (photo.folderID == folderID) keyed.push_back({&keys.collation(photo.fileName), &photo});
    mergeSort(keyed, [](const Keyed& a, const Keyed& b) {
        const auto& da = a.photo->captureDate;
        const auto& db = b.photo->captureDate;
        if (da && db && *da != *db) return *da < *db;
        return *a.nameKey < *b.nameKey;
    });
    std::vector<BTRemotePhoto> result;
    result.reserve(keyed.size());
    for (const auto& entry : keyed) result.push_back(*entry.photo);
    return result;
}

}  // namespace librarykit::BTLibraryListing
