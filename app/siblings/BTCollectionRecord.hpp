// The Zelko application's collection records: one chunk of a member list, a
// collection assembled from its chunks, and the set paths of its tree of
// sets. Plain values and pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/folders/ZelkoCollection.hpp"
#include "platform/Date.hpp"
#include "platform/UUID.hpp"

namespace quillmarsh {

struct BTCollectionRecord {
    using Kind = ZelkoCollectionKind;
    using Assembled = AssembledZelkoCollection;

    platform::UUID collectionID;
    std::int64_t chunkIndex = 0;
    std::int64_t chunkCount = 1;
    std::string name;
    std::string libraryID;
    std::string libraryName;
    std::string deviceID;
    std::string deviceName;
    std::string parentSetPath;
    Kind kind = Kind::regular;
    std::vector<std::string> memberAssetIDs;  // this chunk's share, "asset-" + UUID
    std::int64_t memberCount = 0;             // of the whole collection
    std::string revision;
    platform::Date modifiedAt;
    std::int64_t schemaVersion = 1;

    bool operator==(const BTCollectionRecord&) const = default;

    // encodeZelkoSetPath.
    static std::string encodeSetPath(const std::vector<std::string>& names) {
        return encodeZelkoSetPath(names);
    }

    // The collections whose chunks of one revision are all present (indices 0
    // to chunkCount - 1), members in chunk order, the other fields from chunk
    // 0; of several complete revisions of a collection the latest modified.
    static std::vector<Assembled> assemble(const std::vector<BTCollectionRecord>& pieces);
};

}  // namespace quillmarsh
