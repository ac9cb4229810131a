// Browser undo: the owner of the undo gestures over sidecar files, of their
// content-addressed snapshot store ("UndoSnapshots") and of the undo and redo
// stacks. install() connects it to the sidecar writers at launch through
// SidecarUndoHook. One shared instance, created on first use and kept for the
// process; snapshots on any thread, gestures are registered and applied on
// the main thread. Sizes are bytes.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/xmp/SidecarUndoHook.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

// A sidecar's content: the SHA-256 of its bytes (the name of its blob in the
// store) and its size; no blob when the file does not exist or is unreadable.
struct SidecarState {
    std::optional<std::string> blob;
    std::uint64_t size = 0;
    bool operator==(const SidecarState&) const = default;
};

// One sidecar of one gesture: applying it turns `expected` into `target`.
struct SidecarStep {
    platform::URL imageURL;
    platform::URL sidecarURL;
    SidecarState target;
    SidecarState expected;
};

// What applying a gesture does; its mirror undoes that.
struct UndoGesture {
    std::string actionName;
    std::vector<SidecarStep> steps;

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

// How many sidecars an undo or a redo put back.
using BrowserUndoResult = std::expected<std::size_t, BrowserUndoError>;

class BrowserUndo : public std::enable_shared_from_this<BrowserUndo> {
public:
    // Undo levels of the browser's undo stack.
    static constexpr int undoDepth = 25;
    // The gesture that collects sidecar writes made outside any gesture.
    static constexpr std::string_view outsideGestureActionName = "Change";

    // One gesture over sidecar files, named for the Edit menu. Records each
    // sidecar's content before its first write; commit() turns the changed
    // ones into one undo step.
    class Transaction final : public SidecarUndoTransaction {
    public:
        Transaction(std::weak_ptr<BrowserUndo> owner, std::string actionName);
        void snapshotSidecar(const platform::URL& imageURL) override;
        void commit() override;
        const std::string& actionName() const { return actionName_; }

    private:
        struct Before {
            platform::URL imageURL;
            platform::URL sidecarURL;
            SidecarState state;
        };

        std::weak_ptr<BrowserUndo> owner_;
        std::string actionName_;
        std::mutex mutex_;
        std::map<std::string, Before> before_;
        std::vector<std::string> order_;
        bool committed_ = false;
    };

    static BrowserUndo& shared();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;

    // "UndoSnapshots" in the program's data folder.
    static std::filesystem::path undoSnapshotStoreURL();
    static std::filesystem::path blobURL(const std::string& blob);
    // The sidecar files a snapshot covers: the write target, the default
    // ".xmp" name when it differs, and the default name with "acr".
    static std::vector<platform::URL> sidecarURLsForUndo(const platform::URL& imageURL);
    // The file's content, its bytes stored in the snapshot store.
    static SidecarState depositSidecarState(const platform::URL& sidecarURL);

    // Once at launch, before any gesture: empties the snapshot store left by
    // the previous launch, installs the transaction factory and the recorder
    // of writes made outside a gesture (both holding this instance weakly),
    // and logs the installation.
    void install();

    std::shared_ptr<Transaction> makeTransaction(const std::string& actionName);
    // A sidecar write with no gesture current: joins the gesture "Change"
    // that the next turn of the main queue commits.
    void snapshotOutsideGesture(const platform::URL& imageURL);

    // Main thread. A new gesture goes on the undo stack and empties the redo
    // stack; a gesture without steps is dropped.
    void registerGesture(UndoGesture gesture);
    std::optional<std::string> undoActionName() const;
    std::optional<std::string> redoActionName() const;
    // Puts each sidecar of the last gesture back where it is still as the
    // gesture left it; the mirror becomes the redo. A gesture that put nothing
    // back leaves both stacks.
    BrowserUndoResult undo();
    BrowserUndoResult redo();
    void removeAllGestures();

private:
    enum class Direction { undo, redo };
    BrowserUndoResult apply(Direction direction);
    void commitOutsideGesture();

    mutable std::mutex mutex_;
    std::deque<UndoGesture> undoStack_;
    std::deque<UndoGesture> redoStack_;
    std::shared_ptr<Transaction> outsideGesture_;
};

}  // namespace quillmarsh
