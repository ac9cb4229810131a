// The explicit-content gate before a folder is shared or photos are
// published: which files are checked, the sheet model its views show while
// the check runs and while flagged photos wait for the user's decision, the
// alerts in place of the sheet, and the outcome for its callers. The sheet,
// model and alerts live on the main thread; the listing and the analyser run
// on global queues. Texts are looked up by their English text.
#pragma once

#include <array>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/publishing/PublishContentGate.hpp"
#include "app/sharing/FolderShareError.hpp"
#include "app/sharing/FolderShareProgress.hpp"
#include "app/publishing/ShareAlert.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Published.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

inline constexpr std::array<std::string_view, 33> checkableImageExtensions{
    "jpg", "jpeg", "png", "tiff", "tif", "bmp", "gif", "heic", "heif", "jp2", "jxl",
    "webp", "raw", "cr2", "cr3", "nef", "nrw", "arw", "srf", "sr2", "orf", "rw2",
    "dng", "raf", "pef", "srw", "3fr", "fff", "iiq", "erf", "mos", "mrw", "x3f"};

// The folder's files with a checkable extension, in walk order, hidden names
// skipped and packages not entered, links not followed; the walk stops at
// `limit` files. An unreadable folder lists none; a subfolder that cannot be
// opened or read further (no descriptor left included) is left out and the
// walk goes on with the next entry.
std::vector<platform::URL> imageFiles(const platform::URL& folder, std::size_t limit);

class SensitiveContentGateModel {
public:
    enum class Phase { analyzing, found };
    struct Item {
        platform::URL url;
        std::string id() const { return url.path(); }
        bool operator==(const Item&) const = default;
    };

    SensitiveContentGateModel(int total, std::optional<std::string> folderName)
        : folderName(std::move(folderName)), total(total) {}

    const std::optional<std::string> folderName;
    platform::Published<Phase> phase{Phase::analyzing};
    platform::Published<int> done{0};
    platform::Published<int> total;
    platform::Published<bool> cancelling{false};
    platform::Published<std::vector<Item>> flagged;

    std::function<void()> onCancelAnalysis;
    std::function<void(bool share)> onChoice;

    // "“Trip” contains photos that may be explicit"
    std::string flaggedTitle() const;
    // "3 of 40 photos in this folder were flagged."
    std::string flaggedSummary() const;
    // "“Trip” is about to be shared in the cloud: …"
    std::string aboutToBeShared() const;
    // The progress layout: the bar's maximum (the total, at least 1), the
    // count and the button's title.
    int progressMaximum() const;
    std::string progressCountText() const;
    std::string cancelTitle() const;
};

// The sheet window the window layer attaches; destroying it ends the sheet.
class SensitiveContentSheetWindow {
public:
    virtual ~SensitiveContentSheetWindow() = default;
    virtual void resize(int width, int height) = 0;
};

// What the gate needs of the window layer. Main thread.
class SensitiveContentGateUI {
public:
    virtual ~SensitiveContentGateUI() = default;
    // A sheet showing `model` on the key window, else the main window; none
    // when neither exists. `parentClosed` runs when that window closes while
    // the sheet is attached.
    virtual std::unique_ptr<SensitiveContentSheetWindow> attachSheet(
        std::shared_ptr<SensitiveContentGateModel> model, int width, int height,
        std::function<void()> parentClosed) = 0;
    // Runs a modal alert; the index of the button that ended it, -1 for none.
    virtual int runAlert(const ShareAlert& alert) = 0;
};

// The one check of a sheet's life. Main thread.
class SensitiveContentGateSheet : public std::enable_shared_from_this<SensitiveContentGateSheet> {
public:
    static constexpr int width = 480;
    static constexpr int analyzingHeight = 130;
    static constexpr int foundHeight = 420;

    static std::shared_ptr<SensitiveContentGateSheet> make(int total,
                                                           std::optional<std::string> folderName,
                                                           SensitiveContentGateUI* ui);

    const std::shared_ptr<SensitiveContentCancelToken> cancelToken =
        std::make_shared<SensitiveContentCancelToken>();
    const std::shared_ptr<SensitiveContentGateModel> model;

    // Presents after `seconds` unless dismissed first; replaces an earlier
    // pending presentation.
    void schedulePresentation(double seconds);
    void present();
    void dismiss();
    bool isAttached() const { return window_ != nullptr; }
    bool isFinished() const { return finished_; }
    // Shows the flagged photos and calls `choice` once with the user's
    // decision (true = share); without a window, asks in an alert.
    void awaitChoice(const std::vector<platform::URL>& flagged, std::function<void(bool)> choice);
    bool confirmWithAlert();
    static ShareAlert flaggedAlert(const SensitiveContentGateModel& model);

private:
    SensitiveContentGateSheet(int total, std::optional<std::string> folderName,
                              SensitiveContentGateUI* ui);
    void installActions();
    // The parent window closed: the check stops and a waiting choice is "no".
    void parentClosed();

    SensitiveContentGateUI* ui_;
    std::unique_ptr<SensitiveContentSheetWindow> window_;
    std::optional<platform::WorkItem> presenter_;
    bool finished_ = false;
    std::function<void(bool)> continuation_;
};

struct SensitiveContentGatePorts {
    PublishContentGate* analyser = nullptr;
    SensitiveContentGateUI* ui = nullptr;  // none: no window, alerts answer "Cancel"
    std::function<void(std::string)> log;

    // The program's analyser, the window layer's installed UI and the log.
    static SensitiveContentGatePorts standard();
};
// The window layer installs its gate UI at launch.
SensitiveContentGateUI*& installedSensitiveContentGateUI();

inline constexpr double sensitiveContentPresentationDelay = 0.45;  // seconds
inline constexpr std::size_t sensitiveContentListingLimit = 20000;

// Lists and checks the folder's photos, asking the user where needed; `done`
// runs on the main queue with nothing (may share) or blockedBySensitiveContent.
// Main thread.
void checkFolderBeforeSharing(const SensitiveContentGatePorts& ports, const platform::URL& folder,
                              const std::string& name,
                              std::function<void(std::expected<void, FolderShareError>)> done);
// Checks the photos; `done` gets the report, or none when the user cancelled.
void checkPhotosBeforePublishing(const SensitiveContentGatePorts& ports,
                                 std::vector<platform::URL> photos,
                                 std::function<void(std::optional<PublishContentReport>)> done);

ShareAlert uncheckableFolderAlert(const std::string& name, PublishContentUnverifiedReason reason);
// true = share. "Open Privacy Settings" opens them and asks again.
bool confirmUncheckableFolder(SensitiveContentGateUI* ui, const std::string& name,
                              PublishContentUnverifiedReason reason);

}  // namespace quillmarsh
