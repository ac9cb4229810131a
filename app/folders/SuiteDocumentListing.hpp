// The prepared listings that take the open folder's place in the grid (suite
// documents, a Zelko collection), the reference to an opened Zelko node and
// the description of a shown collection. Plain values; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/browser/BrowserItem.hpp"
#include "app/browser/GridGrouping.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

struct SuiteDocumentListing {
    std::string appKey;  // "zelko" for a collection listing
    std::vector<ImageFile> images;
    std::vector<BrowserItem> items;     // the same records as image items, same order
    std::vector<GridSection> sections;  // empty for a collection
    std::optional<platform::URL> previewDirectory;
    // Equal within one run when two listings show the same thing; never stored.
    std::int64_t signature = 0;
    std::vector<platform::URL> changedPreviews;  // always empty for a collection
};

struct ZelkoCollectionRef {
    std::string libraryKey;  // the ZelkoLibrary's id
    std::string nodeID;      // "set:…" or "collection:…"

    bool operator==(const ZelkoCollectionRef&) const = default;
};

// The kind of a node of a Zelko collection tree.
enum class ZelkoCollectionNodeKind { set, collection };

std::string_view rawValue(ZelkoCollectionNodeKind kind);
// "set" or "collection" exactly; anything else gives none.
std::optional<ZelkoCollectionNodeKind> zelkoCollectionNodeKindFromRawValue(std::string_view raw);

struct ZelkoCollectionListing {
    SuiteDocumentListing listing;
    std::string libraryName;
    std::string collectionName;
    ZelkoCollectionNodeKind kind = ZelkoCollectionNodeKind::collection;
    std::int64_t shown = 0;  // image files in `listing`
    std::int64_t total = 0;  // the node's members
};

// The keyed hash behind listing signatures: seeded once per process, so a
// value only compares with values of the same run.
class ListingHasher {
public:
    ListingHasher();
    void feed(std::string_view text);
    void feed(std::uint64_t value);
    std::uint64_t finish() const;

private:
    std::uint64_t state_;
};

}  // namespace quillmarsh

template <>
struct std::hash<quillmarsh::ZelkoCollectionRef> {
    std::size_t operator()(const quillmarsh::ZelkoCollectionRef& ref) const noexcept {
        quillmarsh::ListingHasher hasher;
        hasher.feed(ref.libraryKey);
        hasher.feed(ref.nodeID);
        return static_cast<std::size_t>(hasher.finish());
    }
};
