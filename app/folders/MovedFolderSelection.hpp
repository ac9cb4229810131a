// The selection of an open folder that moved on disk: parked under the
// folder's new place for a while (20 s) and put back on the selection when
// the folder's listing arrives there, so that the rescan does not lose it.
// Main thread; no lock.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/browser/SelectionManager.hpp"
#include "platform/Date.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class MovedFolderSelection : public std::enable_shared_from_this<MovedFolderSelection> {
public:
    static std::shared_ptr<MovedFolderSelection> create(
        std::shared_ptr<SelectionManager> selection);
    explicit MovedFolderSelection(std::shared_ptr<SelectionManager> selection)
        : selection_(std::move(selection)) {}

    bool isParked() const { return parked_.has_value(); }
    // Parks the selection, moved from `oldPath` to `newPath`, under
    // `directory` (the open folder's new place) and puts it back at once.
    void park(const platform::URL& directory, const std::string& oldPath,
              const std::string& newPath);
    // Puts the parked selection back; one past its time is dropped instead.
    void apply();
    // After a listing of `folder`: when the selection is parked there, puts it
    // back now, on the next main-queue turn and once more a little later,
    // which drops it.
    void restoreAfterScanOf(const platform::URL& folder);

private:
    struct Parked {
        platform::URL directory;
        std::optional<platform::URL> image;
        std::optional<platform::URL> folder;
        std::vector<platform::URL> multi;
        platform::Date until;
    };

    std::shared_ptr<SelectionManager> selection_;
    std::optional<Parked> parked_;
};

}  // namespace quillmarsh
