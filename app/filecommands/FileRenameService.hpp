// Renames a photo with its companions (its sidecars, their "(n)" copies, the
// camera-raw sidecar and the painted mask) as one operation that completes or
// is rolled back, re-points the aliases that name it, and keeps the cache,
// the edit history and the file monitoring with the new name. Stateless; the
// main thread calls it (the grid's name field). Names are measured in UTF-8 bytes.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/browser/FileNotifications.hpp"
#include "camera-raw/AliasFiles.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

struct FileRenameError {
    enum class Kind {
        invalidName,
        destinationExists,
        sourceMissing,
        moveFailed,
        emptyName,
        tooLong,
        unchanged
    };
    Kind kind = Kind::unchanged;
    std::string characters;  // invalidName
    std::string name;        // destinationExists, sourceMissing, moveFailed
    std::string underlying;  // moveFailed: the system's reason

    std::string description() const;
    bool operator==(const FileRenameError&) const = default;
};

template <class T>
using FileRenameResult = std::expected<T, FileRenameError>;

// What follows a photo to its new name; the layers above install them, an
// empty one is skipped.
struct FileRenameServices {
    std::function<void(const platform::URL& from, const platform::URL& to)> rekeyCache;
    std::function<void(const platform::URL& from, const platform::URL& to)> carryOverEditHistory;
    std::function<void(const platform::URL&)> stopMonitoring;
    std::function<void(const platform::URL&)> startMonitoringXMPSidecar;
};

class FileRenameService {
public:
    struct CompanionSidecar {
        platform::URL url;
        std::string decoration;  // "(1)" for a copy; empty for the plain sidecar and the mask
        bool isMask = false;
    };

    // The characters a typed name may not hold; the name field maps them to "-".
    static constexpr std::string_view illegalCharacters = "/:";
    static constexpr std::size_t maximumNameBytes = 255;

    explicit FileRenameService(FileRenameServices services = {});

    static FileRenameService& shared();
    static std::shared_ptr<FileRenameService> makeSharedInstance();

    static std::string fileNameCharacter(char32_t scalar);
    static FileRenameResult<platform::URL> validatedDestination(const platform::URL& photo,
                                                                std::string_view typedName);
    static std::vector<CompanionSidecar> companions(const platform::URL& photo);
    static std::vector<platform::URL> aliases(const platform::URL& photo);

    // The photo's new URL.
    FileRenameResult<platform::URL> rename(const platform::URL& photo, std::string_view typedName);

private:
    FileRenameServices services_;
};

// The extended attribute through which an alias made as a copy names its photo.
inline constexpr const char* aliasAttributeName = cameraraw::aliasMarkAttribute;

}  // namespace quillmarsh
