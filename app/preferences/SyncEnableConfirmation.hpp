// What the confirmation before turning library sync on says: the open
// folder's summary with its counts, what goes up and what never does, the
// account, an earlier session's database. It measures the folder's sidecar
// sizes off the main thread and asks for the earlier estimate once. Main
// thread (the measurements end there).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/preferences/LibrarySyncPreferences.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class SyncEnableConfirmation {
public:
    struct Image {
        platform::URL url;
        bool hasXMPSidecar = false;
    };
    // The open folder and its images as they are when the sheet opens.
    SyncEnableConfirmation(std::shared_ptr<LibrarySyncPreferences> sync,
                           std::optional<platform::URL> openFolder, std::vector<Image> images);

    // Starts the sidecar total (a global queue) and the earlier estimate;
    // `changed` is called on the main queue as each arrives.
    void start(std::function<void()> changed);

    std::string title() const;
    std::string folderSummary() const;
    std::vector<std::string> bullets() const;
    // The orange warning without a usable account; none with one.
    std::optional<std::string> accountWarning() const;

    // The total size of the images' XMP sidecars (never their contents).
    static std::int64_t sidecarByteTotal(const std::vector<platform::URL>& images);

private:
    std::shared_ptr<LibrarySyncPreferences> sync_;
    std::optional<platform::URL> openFolder_;
    std::vector<Image> images_;
    struct Measured {
        std::optional<std::int64_t> sidecarBytes;
        std::optional<LibraryStorageEstimate> previous;
    };
    std::shared_ptr<Measured> measured_ = std::make_shared<Measured>();
};

// A byte count as the settings show it ("500 KB", "1.2 MB"; 1000 to a kilobyte).
std::string formattedByteCount(std::int64_t bytes);

}  // namespace quillmarsh
