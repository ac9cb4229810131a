// The notice of changed Zelko collections and the source the collection tree
// reads assembled collections from. Any thread.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "library-kit/BTAssetID.hpp"
#include "library-kit/BTCollectionRecord.hpp"

namespace quillmarsh {

// Posted on the main queue, without sender or user info, after the collection
// store saved changed collection records.
struct ZelkoCollectionsChanged {
    static constexpr std::string_view name = "BTZelkoCollectionsChanged";
};

// The library kit's collection record and UUID text, as the folders and
// siblings code names them.
using BTCollectionRecord = librarykit::BTCollectionRecord;
using librarykit::uppercaseUUIDString;

// Where the collection tree reads collections. Any thread.
class ZelkoCollectionSource {
public:
    virtual ~ZelkoCollectionSource() = default;
    // The collections whose deviceID is non-empty and equals `deviceID`, or
    // whose libraryID is non-empty and in `libraryIDs` (when that is not
    // empty); in no particular order.
    virtual std::vector<BTCollectionRecord::Assembled> collections(
        std::string_view deviceID, const std::set<std::string>& libraryIDs) = 0;
};

}  // namespace quillmarsh
