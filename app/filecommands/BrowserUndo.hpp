// Browser undo: the owner of the undo gestures over sidecar files and created
// files, of their content-addressed snapshot store ("UndoSnapshots") and of
// their registrations on the grid window's undo manager (25 levels).
// install() connects it to the sidecar writers at launch through
// SidecarUndoHook. One shared instance, created on first use and kept for the
// process; snapshots on any thread, gestures are registered and applied on
// the main thread. Sizes are bytes.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/cache/CacheNotifications.hpp"
#include "app/xmp/SidecarUndoHook.hpp"
#include "platform/Date.hpp"
#include "platform/FileSystem.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/Subscription.hpp"
#include "platform/URL.hpp"
#include "platform/UndoManager.hpp"

namespace quillmarsh {

// Posted after an undo put an image's sidecar back; the rating and label
// notifications of XMPRatingService follow with the values the sidecar holds now.
struct XMPMetadataReset {
    static constexpr std::string_view name = "XMPMetadataReset";
    platform::URL imageURL;
};

// A sidecar's content: the SHA-256 of its bytes (the name of its blob in the
// store) and its size; no blob when the file does not exist or is unreadable.
// The modification date is only reported, never compared.
struct SidecarContent {
    std::optional<std::string> blob;
    std::uint64_t size = 0;
    std::optional<platform::Date> mtime;

    static SidecarContent absent() { return {}; }
    bool operator==(const SidecarContent& other) const {
        return blob == other.blob && size == other.size;
    }
};

// One sidecar of one gesture: applying it turns `expected` into `target`.
struct SidecarStep {
    platform::URL imageURL;
    platform::URL sidecarURL;
    SidecarContent target;
    SidecarContent expected;
};

// A file a gesture created. A record and its mirror share the slot, so that
// the place undo put the file in the trash is where redo finds it.
struct CreatedFile {
    struct TrashSlot {
        std::optional<std::filesystem::path> url;
        // Where the file's sidecar went with it, brought back beside it.
        std::optional<std::filesystem::path> sidecar;
    };
    platform::URL url;
    std::shared_ptr<TrashSlot> trashed = std::make_shared<TrashSlot>();
    bool shouldExist = false;
};

// What applying a gesture does; its mirror undoes that.
struct UndoGesture {
    std::string actionName;
    std::vector<SidecarStep> steps;
    std::vector<CreatedFile> created;

    UndoGesture mirrored() const;
};

struct BrowserUndoError {
    enum class Kind {
        nothingToUndo,     // the stack is empty
        changedSinceThen,  // every sidecar changed after the gesture
        restoreFailed,     // a blob was missing or a write failed
    };
    Kind kind = Kind::nothingToUndo;
    std::string actionName;
    std::string detail;

    std::string description() const;
};

// How many sidecars and files an undo or a redo put back.
using BrowserUndoResult = std::expected<std::size_t, BrowserUndoError>;

// What an undo tells the rest of the program about an image it put back.
// Installed at launch by the layers above; an empty one is skipped.
struct BrowserUndoServices {
    std::function<std::optional<platform::URL>()> currentDirectory;
    std::function<void()> refreshCurrentFolder;
    // The images whose sidecars it put back, before the notifications reach
    // the main queue: the listings read them again.
    std::function<void(const std::vector<platform::URL>&)> sidecarsRestored;
    // The image's cached levels, develop settings changed, not from the monitor.
    std::function<void(const platform::URL&)> invalidateCache;
    std::function<bool(const platform::URL&)> isMirroredURL;
    std::function<void(const platform::URL&)> mirroredSidecarDidChange;
    std::function<bool()> isSyncEnabled;
    std::function<void(const platform::URL&)> noteDiskChange;
    std::function<void(const platform::URL&)> scheduleRepublish;
};

// The snapshot store, callable from any thread.
struct ReadSidecar {
    std::optional<platform::Data> bytes;
    SidecarContent state;
};
ReadSidecar readSidecarState(const platform::URL& sidecarURL);
std::filesystem::path undoSnapshotStoreURL();
std::filesystem::path undoSnapshotBlobURL(const std::string& blob);
// Stores the bytes unless their blob exists.
void depositUndoSnapshot(const platform::Data& bytes, const std::string& blob);
void clearUndoSnapshotStore();
// Above `capBytes` the blobs outside `keeping` and not held by an open gesture
// are removed; answers how many were.
std::size_t trimUndoSnapshotStore(const std::set<std::string>& keeping,
                                  std::uint64_t capBytes = 256ull * 1024 * 1024);
// The sidecar files a snapshot covers: the write target, the default ".xmp"
// name when it differs, and the default name with "acr".
std::vector<platform::URL> sidecarURLsForUndo(const platform::URL& imageURL);

class BrowserUndo : public std::enable_shared_from_this<BrowserUndo> {
public:
    static constexpr std::size_t undoDepth = 25;
    static constexpr std::size_t retainedRecords = 50;
    // The gesture that collects sidecar writes made outside any gesture.
    static constexpr std::string_view outsideGestureActionName = "Change";

    using UndoManagerProvider = std::function<std::shared_ptr<platform::UndoManager>()>;

    // One gesture over sidecar files, named for the Edit menu. Records each
    // sidecar's content before its first write; commit() turns the changed
    // ones into one record. Blobs it stored stay out of trims until the
    // record is registered or the gesture is gone.
    class Transaction final : public SidecarUndoTransaction {
    public:
        Transaction(std::weak_ptr<BrowserUndo> owner, std::string actionName);
        ~Transaction() override;
        void snapshotSidecar(const platform::URL& imageURL) override;
        void commit() override;
        const std::string& actionName() const { return actionName_; }

    private:
        struct Before {
            platform::URL imageURL;
            platform::URL sidecarURL;
            SidecarContent state;
        };

        std::weak_ptr<BrowserUndo> owner_;
        std::string actionName_;
        std::mutex mutex_;
        std::map<std::string, Before> before_;  // mutex_
        std::vector<std::string> order_;        // mutex_
        std::vector<std::string> held_;         // mutex_: blobs kept from trims
        bool committed_ = false;                // mutex_
    };

    static BrowserUndo& shared();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;

    // Once at launch, before any gesture: empties the snapshot store left by
    // the previous launch, installs the transaction factory and the recorder
    // of writes made outside a gesture (both holding this instance weakly),
    // and logs the installation.
    void install();
    void setServices(BrowserUndoServices services);
    // Answers the undo manager of the window that shows the grid.
    void setUndoManagerProvider(UndoManagerProvider provider);
    BrowserUndoServices services() const;
    bool hasUndoManagerProvider() const;

    std::shared_ptr<Transaction> makeTransaction(const std::string& actionName);
    // A sidecar write with no gesture current: joins the gesture "Change"
    // that the next turn of the main queue commits.
    void snapshotOutsideGesture(const platform::URL& imageURL);

    // Main thread. The first manager the provider answers stays the one.
    std::shared_ptr<platform::UndoManager> boundUndoManager();
    void registerGesture(UndoGesture gesture);
    // A gesture that created files: undo moves them to the trash.
    void registerCreatedFiles(const std::vector<platform::URL>& urls,
                              const std::string& actionName);
    // Puts each sidecar back where it is still as the gesture left it, moves
    // created files, tells the program, and registers the mirror. Nothing
    // put back: the beep, and the gesture leaves the history.
    BrowserUndoResult apply(const UndoGesture& gesture);
    // A photo got a new name (its sidecars moved with it, "ImageFileRenamed",
    // which install() observes): the gestures registered so far act on it and
    // its sidecars under the new name. Main thread.
    void followRename(const platform::URL& from, const platform::URL& to);

    // The bound manager's stacks, for the Edit menu.
    std::optional<std::string> undoActionName();
    std::optional<std::string> redoActionName();
    BrowserUndoResult undo();
    BrowserUndoResult redo();
    void removeAllGestures();
    // Blobs named by the retained records.
    std::set<std::string> retainedBlobs() const;

private:
    void announceUndoneImage(const platform::URL& imageURL, const std::string& actionName);
    void noteUndoneImageForSync(const platform::URL& imageURL);
    void commitOutsideGesture();
    void retain(const UndoGesture& gesture);
    BrowserUndoResult perform(bool undoing);

    mutable std::mutex mutex_;
    std::shared_ptr<Transaction> outsideGesture_;   // mutex_
    BrowserUndoServices services_;                  // mutex_
    UndoManagerProvider provider_;                  // mutex_
    std::weak_ptr<platform::UndoManager> bound_;    // main thread
    // The records on the undo manager's stacks, for renames; main thread.
    std::vector<std::weak_ptr<UndoGesture>> registered_;
    platform::Subscription renames_;
    std::optional<BrowserUndoResult> lastApplied_;  // main thread

    mutable std::mutex liveMutex_;
    std::deque<UndoGesture> live_;  // liveMutex_: the last registrations
};

}  // namespace quillmarsh
