#include "app/folders/ZelkoCollectionTree.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_set>

#include "app/xmp/XMPWriter.hpp"
#include "library-kit/BTSchema.hpp"
#include "platform/FileSystem.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {
namespace {

using Assembled = BTCollectionRecord::Assembled;

struct Level {
    std::map<std::string, std::unique_ptr<Level>> sets;
    std::vector<Assembled> collections;
};

void appendUnique(std::vector<platform::UUID>& members, std::unordered_set<platform::UUID>& seen,
                  const std::vector<platform::UUID>& more) {
    for (const auto& id : more) {
        if (seen.insert(id).second) members.push_back(id);
    }
}

std::vector<ZelkoCollectionNode> nodesOf(const Level& level, const std::vector<std::string>& path) {
    std::vector<std::string> setNames;
    for (const auto& [name, sub] : level.sets) setNames.push_back(name);
    std::stable_sort(setNames.begin(), setNames.end(), [](const auto& a, const auto& b) {
        return platform::Text::localizedStandardCompare(a, b) < 0;
    });

    std::vector<ZelkoCollectionNode> nodes;
    for (const auto& name : setNames) {
        std::vector<std::string> childPath = path;
        childPath.push_back(name);
        ZelkoCollectionNode node;
        node.children = nodesOf(*level.sets.at(name), childPath);
        std::unordered_set<platform::UUID> seen;
        for (const auto& child : node.children)
            appendUnique(node.memberAssetIDs, seen, child.memberAssetIDs);
        node.id = "set:" + BTCollectionRecord::joinSetPath(childPath);
        node.name = name;
        node.kind = ZelkoCollectionNode::Kind::set;
        nodes.push_back(std::move(node));
    }

    std::vector<Assembled> collections = level.collections;
    std::stable_sort(collections.begin(), collections.end(), [](const auto& a, const auto& b) {
        if (a.name == b.name) {
            return uppercaseUUIDString(a.collectionID) < uppercaseUUIDString(b.collectionID);
        }
        return platform::Text::localizedStandardCompare(a.name, b.name) < 0;
    });
    for (auto& collection : collections) {
        ZelkoCollectionNode node;
        node.id = "collection:" + uppercaseUUIDString(collection.collectionID);
        node.name = collection.name;
        node.kind = ZelkoCollectionNode::Kind::collection;
        std::unordered_set<platform::UUID> seen;
        appendUnique(node.memberAssetIDs, seen, collection.memberAssetUUIDs());
        node.collection = std::move(collection);
        nodes.push_back(std::move(node));
    }
    return nodes;
}

}  // namespace

const ZelkoCollectionNode* ZelkoCollectionNode::find(std::string_view nodeID) const {
    if (id == nodeID) return this;
    for (const auto& child : children) {
        if (const auto* hit = child.find(nodeID)) return hit;
    }
    return nullptr;
}

namespace {

std::mutex standardSourcesLock;
ZelkoCollectionTree::Sources& standardSources() {
    static auto* sources = new ZelkoCollectionTree::Sources;
    return *sources;
}

}  // namespace

ZelkoCollectionTree::Sources ZelkoCollectionTree::Sources::standard() {
    std::lock_guard guard(standardSourcesLock);
    return standardSources();
}

void ZelkoCollectionTree::Sources::installStandard(Sources sources) {
    std::lock_guard guard(standardSourcesLock);
    standardSources() = std::move(sources);
}

std::vector<ZelkoCollectionNode> ZelkoCollectionTree::roots(const ZelkoLibrary& library,
                                                            const Sources& sources) {
    std::set<std::string> libraryIDs;
    for (const auto& folder : library.folders) {
        if (folder.libraryID && !folder.libraryID->empty()) libraryIDs.insert(*folder.libraryID);
    }
    if (!sources.collectionStore) return {};
    auto collections = sources.collectionStore->collections(library.id, libraryIDs);
    if (collections.empty()) return {};

    Level root;
    for (auto& collection : collections) {
        Level* level = &root;
        for (const auto& piece : librarykit::BTSchema::pathComponents(collection.parentSetPath)) {
            auto& sub = level->sets[piece];
            if (!sub) sub = std::make_unique<Level>();
            level = sub.get();
        }
        level->collections.push_back(std::move(collection));
    }
    return nodesOf(root, {});
}

std::optional<std::pair<ZelkoCollectionNode, ZelkoLibrary>> ZelkoCollectionTree::lookup(
    std::string_view libraryKey, std::string_view nodeID, const Sources& sources) {
    if (!sources.sharedFolders) return std::nullopt;
    const auto libraries = sources.sharedFolders->zelkoLibraries();
    auto library =
        std::ranges::find_if(libraries, [&](const auto& l) { return l.id == libraryKey; });
    if (library == libraries.end()) return std::nullopt;
    for (const auto& node : roots(*library, sources)) {
        if (const auto* hit = node.find(nodeID)) return std::pair{*hit, *library};
    }
    return std::nullopt;
}

std::optional<ZelkoCollectionListing> ZelkoCollectionTree::listing(std::string_view libraryKey,
                                                                   std::string_view nodeID,
                                                                   const Sources& sources) {
    auto found = lookup(libraryKey, nodeID, sources);
    if (!found) return std::nullopt;
    const auto& [node, library] = *found;

    auto mirrored = sources.sharedFolders->mirroredFileURLs(node.memberAssetIDs);
    std::vector<std::optional<platform::URL>> urls;
    urls.reserve(node.memberAssetIDs.size());
    for (std::size_t i = 0; i < node.memberAssetIDs.size(); ++i) {
        if (i < mirrored.size() && mirrored[i]) {
            urls.push_back(mirrored[i]);
        } else if (sources.syncedFileURL) {
            urls.push_back(sources.syncedFileURL(node.memberAssetIDs[i]));
        } else {
            urls.push_back(std::nullopt);
        }
    }

    const platform::UUID folderID = platform::UUID::random();
    std::unordered_set<std::string> seenPaths;
    ListingHasher hasher;
    hasher.feed(libraryKey);
    hasher.feed(nodeID);

    SuiteDocumentListing listing;
    listing.appKey = "zelko";
    for (const auto& url : urls) {
        if (!url) continue;
        const std::string path = url->path();
        if (!seenPaths.insert(path).second) continue;
        auto info = platform::FileSystem::stat(path);
        if (!info) continue;
        ImageFile image;
        image.id = path;
        image.url = *url;
        image.folderID = folderID;
        image.modificationDate = info->modificationDate;
        image.byteSize = static_cast<std::int64_t>(info->size);
        image.hasXMPSidecar = platform::FileSystem::exists(XMPWriter::sidecarURL(*url).path());
        listing.images.push_back(std::move(image));
        hasher.feed(path);
    }
    listing.items.reserve(listing.images.size());
    for (const auto& image : listing.images) listing.items.push_back(BrowserItem::image(image));
    listing.previewDirectory = library.directoryURL;
    listing.signature = static_cast<std::int64_t>(hasher.finish());

    ZelkoCollectionListing result;
    result.shown = static_cast<std::int64_t>(listing.images.size());
    result.total = static_cast<std::int64_t>(node.memberAssetIDs.size());
    result.listing = std::move(listing);
    result.libraryName = library.name;
    result.collectionName = node.name;
    result.kind = node.kind;
    return result;
}

}  // namespace quillmarsh
