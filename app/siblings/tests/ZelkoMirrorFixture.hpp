// Test support: writes a "zelko-collections.json" mirror holding complete
// single-chunk collections.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/folders/ZelkoCollection.hpp"
#include "platform/FileSystem.hpp"

namespace quillmarsh::testing {

// Gives the JSON object of one piece of a collection. The memberCount field is the size of the
// whole collection whatever the piece holds: for five members, piece 1 of 3 given two IDs stores
// those two and a memberCount of 5.
inline nlohmann::json storedPiece(const BTCollectionRecord::Assembled& c, std::int64_t index = 0,
                                  std::int64_t count = 1, std::vector<std::string> members = {}) {
    // Only a single-chunk piece takes over all members by itself. With a count above 1 an empty
    // list stays empty, so callers must pass each piece its share.
    if (members.empty() && count == 1) members = c.memberAssetIDs;
    return {{"collectionID", uppercaseUUIDString(c.collectionID)},
            {"chunkIndex", index},
            {"chunkCount", count},
            {"name", c.name},
            {"libraryID", c.libraryID},
            {"libraryName", c.libraryName},
            {"deviceID", c.deviceID},
            {"deviceName", c.deviceName},
            {"parentSetPath", c.parentSetPath},
            {"kind", "regular"},
            {"memberAssetIDs", members},
            {"memberCount", std::int64_t(c.memberAssetIDs.size())},
            {"revision", c.revision},
            {"modifiedAt", c.modifiedAt.secondsSinceReferenceDate},
            {"schemaVersion", 1}};
}

inline void writeMirror(const std::filesystem::path& file,
                        const std::vector<BTCollectionRecord::Assembled>& collections) {
    nlohmann::json complete = nlohmann::json::array();
    // Each collection is an array of its pieces, here with one element. The explicit array call
    // keeps the nesting clear of brace-initialisation rules.
    for (const auto& c : collections) complete.push_back(nlohmann::json::array({storedPiece(c)}));
    nlohmann::json mirror{{"pieces", nlohmann::json::object()}, {"complete", complete}};
    (void)platform::FileSystem::writeAtomically(file, mirror.dump());
}

// Each call gets a new random ID, while revision and date are fixed, so two collections made with
// equal arguments still count as different ones.
inline BTCollectionRecord::Assembled collection(std::string name, std::string parentSetPath,
                                                std::vector<std::string> members,
                                                std::string deviceID = "lib-1") {
    BTCollectionRecord::Assembled c;
    c.collectionID = platform::UUID::random();
    c.name = std::move(name);
    c.deviceID = std::move(deviceID);
    c.parentSetPath = std::move(parentSetPath);
    c.memberAssetIDs = std::move(members);
    c.revision = "r1";
    c.modifiedAt = platform::Date::fromReference(100);
    return c;
}

}  // namespace quillmarsh::testing
