// One synced folder as a value and as its "BTFolder" record. Counts of -1,
// empty library texts, no preview and no favourite flag are "not given": the
// writer leaves those keys as the record holds them, so announcing a folder
// never clears what another writer stored. Value type; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/UUID.hpp"
#include "platform/cloud/values/Record.hpp"

namespace librarykit {

struct BTFolderRecord {
    platform::UUID id;
    std::string displayName;
    std::string displayPath;
    std::string macPath;
    std::string rootName;
    std::string deviceID;  // empty when not given
    std::string deviceName;
    std::optional<platform::cloud::Asset> thumbnail;
    std::int64_t photoCount = -1;
    std::int64_t totalBytes = -1;
    std::string libraryID;
    std::string libraryName;
    std::optional<bool> isFavorite;
    std::int64_t schemaVersion = 1;

    // Where a folder lives, for its identifier: on a removable or external
    // volume the volume's file-system UUID, so the same disk on two computers
    // keeps one folder record; anywhere else this device's UUID, so equal
    // home paths on two computers stay two folders.
    struct Volume {
        enum class Kind { device, removable };
        Kind kind = Kind::device;
        std::string identity;  // the device UUID, or the volume's file-system UUID
    };
    // A name-based UUID of the volume and the folder's path below the volume's
    // mount point (outer "/" ignored). The same inputs always give the same UUID.
    static platform::UUID folderID(const Volume& volume, std::string_view pathOnVolume);

    // None for another type or a name that is no folder name.
    static std::optional<BTFolderRecord> read(const platform::cloud::Record& record);
    // Never removes a key; name and type untouched.
    void write(platform::cloud::Record& record) const;
    platform::cloud::RecordID recordID(const platform::cloud::RecordZoneID& zone) const;
    platform::cloud::Record makeRecord(const platform::cloud::RecordZoneID& zone) const;

    bool isMarkedFavorite() const { return isFavorite.value_or(false); }
    bool belongsToOtherDevice(std::string_view deviceID) const;
    std::vector<std::string> displayPathComponents() const;
    static std::string displayPathFromComponents(const std::vector<std::string>& components);

    bool operator==(const BTFolderRecord&) const = default;
};

}  // namespace librarykit
