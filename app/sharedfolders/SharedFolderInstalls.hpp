// Puts a received photo's sidecar, mask and fetched original beside it in its
// mirrored folder: a received sidecar wins over a local edit only when it is
// newer (the local text is kept beside the photo as a conflict copy), a mask
// is moved in from the set-aside folder, an original takes the preview's
// place. Every operation runs on the participant service's work queue and
// changes the catalogue in memory; the caller saves it unless it says so.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/URL.hpp"
#include "platform/UUID.hpp"

namespace quillmarsh {

class SharedFolderParticipantService;

class SharedFolderInstalls {
public:
    // What the installs need of the image cache, the edit history and the
    // file monitor; the service fills them with the real ones, tests with recorders.
    struct Ports {
        std::function<void(const platform::URL&, bool developChange)> invalidateCache;
        // Whether the develop settings of two sidecar texts differ.
        std::function<bool(const std::string& local, const std::string& owner)> developDiffers;
        // Keeps the local text's develop settings as a version of the image's history.
        std::function<void(const platform::URL& image, const std::string& localText)> keepInHistory;
        std::function<void(const platform::URL& from, const platform::URL& to)> carryOverHistory;
        std::function<void(const platform::URL&)> stopMonitoring;
        // The cached levels of a renamed file follow it.
        std::function<void(const platform::URL& from, const platform::URL& to)> rekeyCache;
        static Ports live();
    };

    SharedFolderInstalls(SharedFolderParticipantService& service, Ports ports);
    void setPorts(Ports ports) { ports_ = std::move(ports); }
    const Ports& ports() const { return ports_; }

    void installReceivedSidecar(const std::string& xml, std::size_t folderIndex,
                                const std::string& assetKey,
                                const std::optional<std::string>& changeTag);
    void installSidecarText(const std::string& text, const platform::UUID& assetID,
                            const std::optional<std::string>& changeTag);
    // Writes the text beside the photo as base + ".xmp.conflict-" + UTC time,
    // never over an existing file ("-2", "-3" … appended on a clash).
    // Answers where it went.
    std::optional<platform::URL> setAsideConflictCopy(const std::string& text,
                                                      const platform::UUID& assetID);
    void noteSupersededEdit(const std::string& localText, const std::string& ownerText,
                            const platform::UUID& assetID);
    // Queues the adoption (and a save) on the work queue.
    void adoptSidecarDigest(const platform::UUID& assetID, const std::string& digest,
                            const std::optional<std::string>& changeTag);
    void installSetAsideMask(const platform::UUID& assetID);
    // Called by the exchange of originals on the work queue; saves and announces.
    std::optional<platform::URL> installOriginal(const platform::UUID& assetID,
                                                 const platform::URL& from);

private:
    SharedFolderParticipantService& service_;
    Ports ports_;
};

}  // namespace quillmarsh
