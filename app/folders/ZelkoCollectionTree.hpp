// One mirrored Zelko library's collections as a tree of sets and collections,
// and the grid listing of a node's member photos present on this machine.
// Rebuilt on every call, on the calling thread (main for the folder manager).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/folders/FolderNeighbours.hpp"
#include "app/folders/SuiteDocumentListing.hpp"
#include "app/folders/ZelkoCollection.hpp"
#include "platform/URL.hpp"
#include "platform/UUID.hpp"

namespace quillmarsh {

struct ZelkoCollectionNode {
    using Kind = ZelkoCollectionNodeKind;

    std::string id;  // "set:" + encoded set path, or "collection:" + upper-case UUID
    std::string name;
    Kind kind = Kind::collection;
    std::optional<BTCollectionRecord::Assembled> collection;  // collections only
    std::vector<ZelkoCollectionNode> children;                // sets only, display order
    std::vector<platform::UUID> memberAssetIDs;               // no repetitions, first-seen order

    bool operator==(const ZelkoCollectionNode&) const = default;

    // Depth first, pre-order, this node included.
    const ZelkoCollectionNode* find(std::string_view nodeID) const;
};

class ZelkoCollectionTree {
public:
    // Where the tree reads libraries, records and files.
    struct Sources {
        MirroredFolders* sharedFolders = nullptr;
        ZelkoCollectionSource* collectionStore = nullptr;
        // The user's own synced file of an asset (the sync store's row), or none.
        std::function<std::optional<platform::URL>(const platform::UUID&)> syncedFileURL;

        // What the application shell installed at launch (empty before).
        static Sources standard();
        static void installStandard(Sources sources);
    };

    ZelkoCollectionTree() = delete;

    // Sets first, then collections; empty when the library has no collections.
    static std::vector<ZelkoCollectionNode> roots(const ZelkoLibrary& library,
                                                  const Sources& sources = Sources::standard());
    static std::optional<std::pair<ZelkoCollectionNode, ZelkoLibrary>> lookup(
        std::string_view libraryKey, std::string_view nodeID,
        const Sources& sources = Sources::standard());
    // None when the library or the node no longer exists.
    static std::optional<ZelkoCollectionListing> listing(
        std::string_view libraryKey, std::string_view nodeID,
        const Sources& sources = Sources::standard());
};

}  // namespace quillmarsh
