// The local sync database's face to its readers: the synced photo rows with
// their place under a synced root. Implementations are called on the sync
// store's serial queue only (SyncStore serialises every call).
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "platform/UUID.hpp"

namespace quillmarsh {

struct SyncStoreError {
    enum class Kind {
        unavailable,  // the database cannot be opened
        database,     // a statement failed
    };

    Kind kind = Kind::unavailable;
    std::string detail;

    std::string description() const;
};

class BTSyncStoreLite {
public:
    struct AssetRow {
        std::string rootPath;      // the synced root folder's path
        std::string relativePath;  // the photo's path below it
    };

    virtual ~BTSyncStoreLite() = default;
    // The row of the asset, none when the store holds no such asset.
    virtual std::expected<std::optional<AssetRow>, SyncStoreError> asset(
        const platform::UUID& id) = 0;
};

}  // namespace quillmarsh
