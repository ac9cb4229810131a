// A Zelko collection as the browser reads it (assembled from its records by
// the siblings' store), the text forms its identifiers take, and the source
// the collection tree reads collections from. Plain values; any thread.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Date.hpp"
#include "platform/UUID.hpp"

namespace quillmarsh {

struct BTSchema {
    // Separates the set names of a set path.
    static constexpr std::string_view pathSeparator = "/";
};

// Posted on the main queue, without sender or user info, after the collection
// store saved changed collection records.
struct ZelkoCollectionsChanged {
    static constexpr std::string_view name = "BTZelkoCollectionsChanged";
};

enum class ZelkoCollectionKind { regular };

// One collection in its last complete state.
struct AssembledZelkoCollection {
    platform::UUID collectionID;
    std::string name;
    std::string libraryID;
    std::string libraryName;
    std::string deviceID;
    std::string deviceName;
    std::string parentSetPath;
    ZelkoCollectionKind kind = ZelkoCollectionKind::regular;
    std::vector<std::string> memberAssetIDs;
    std::string revision;
    platform::Date modifiedAt;

    bool operator==(const AssembledZelkoCollection&) const = default;

    // The entries "asset-" + a UUID, as UUIDs in order (repetitions kept).
    std::vector<platform::UUID> memberUUIDs() const;
};

// The names joined with "/", each "/" inside a name first replaced by the
// division slash U+2215.
std::string encodeZelkoSetPath(const std::vector<std::string>& names);

// The hyphenated form in upper case.
std::string uppercaseUUIDString(const platform::UUID& id);

// Where the collection tree reads collections. Any thread.
class ZelkoCollectionSource {
public:
    virtual ~ZelkoCollectionSource() = default;
    // The collections whose deviceID is non-empty and equals `libraryKey`, or
    // whose libraryID is non-empty and in `libraryIDs` (when that is not
    // empty); in no particular order.
    virtual std::vector<AssembledZelkoCollection> collections(
        std::string_view libraryKey, const std::set<std::string>& libraryIDs) = 0;
};

}  // namespace quillmarsh
