// The sibling application Zelko's collections as "BTCollection" records: one
// record per chunk of a collection's member list, a revision text that ties
// the chunks of one state together, the assembly of complete collections from
// whatever chunks arrived, and the set paths of its tree of collection sets.
// Plain values and pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Date.hpp"
#include "platform/UUID.hpp"
#include "platform/cloud/values/Record.hpp"

namespace librarykit {

struct BTCollectionRecord {
    enum class Kind { regular };
    static std::optional<Kind> kindFromRawValue(std::string_view rawValue);
    static std::string_view rawValue(Kind kind) { return kind == Kind::regular ? "regular" : ""; }

    static constexpr std::int64_t defaultMembersPerChunk = 2000;
    // What a chunk without "modifiedAt" reads: 0001-01-01 00:00:00 UTC.
    static constexpr platform::Date distantPast{-63'114'076'800.0};

    // One complete collection.
    struct Assembled {
        platform::UUID collectionID;
        std::string name;
        std::string libraryID;
        std::string libraryName;
        std::string deviceID;
        std::string deviceName;
        std::string parentSetPath;
        Kind kind = Kind::regular;
        std::vector<std::string> memberAssetIDs;
        std::string revision;
        platform::Date modifiedAt;

        bool operator==(const Assembled&) const = default;
        // The members named "asset-" + a UUID, as UUIDs in order (repeats kept).
        std::vector<platform::UUID> memberAssetUUIDs() const;
    };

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

    // None for another type or a name that is no collection chunk name.
    static std::optional<BTCollectionRecord> read(const platform::cloud::Record& record);
    // Every key; "memberAssetIDs" removed when the chunk has no members.
    void write(platform::cloud::Record& record) const;
    std::string recordName() const;

    // The chunks of one collection state: slices of membersPerChunk (at least
    // 1) members, one chunk for no members, one revision over all of them.
    static std::vector<BTCollectionRecord> makeChunks(
        const platform::UUID& collectionID, const std::string& name, const std::string& libraryID,
        const std::string& libraryName, const std::string& deviceID, const std::string& deviceName,
        const std::string& parentSetPath, const std::vector<std::string>& memberAssetIDs,
        platform::Date modifiedAt, std::int64_t membersPerChunk = defaultMembersPerChunk);
    // 16 bytes of the SHA-256 of the content fields and members, as hex.
    static std::string computeRevision(std::string_view name, std::string_view parentSetPath,
                                       std::string_view libraryID, std::string_view libraryName,
                                       const std::vector<std::string>& memberAssetIDs);
    // The collections with a complete revision (the latest modified; of equal
    // dates the revision met first), ordered by set path, name and identifier
    // as canonically equivalent text.
    static std::vector<Assembled> assemble(const std::vector<BTCollectionRecord>& chunks);

    // The names joined with "/", each "/" inside a name first replaced by the
    // division slash U+2215.
    static std::string joinSetPath(const std::vector<std::string>& names);
    // The non-empty pieces of parentSetPath between "/".
    std::vector<std::string> parentSetComponents() const;
};

}  // namespace librarykit
