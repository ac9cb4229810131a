// Browser undo: the owner of the undo gestures over sidecar files. install()
// connects it to the sidecar writers at launch through SidecarUndoHook. One
// shared instance, created on first use and kept for the process; any thread.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "app/xmp/SidecarUndoHook.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class BrowserUndo : public std::enable_shared_from_this<BrowserUndo> {
public:
    // Undo levels of the browser's undo manager.
    static constexpr int undoDepth = 25;

    // One gesture over sidecar files, named for the Edit menu.
    class Transaction final : public SidecarUndoTransaction {
    public:
        Transaction(std::weak_ptr<BrowserUndo> owner, std::string actionName);
        void snapshotSidecar(const platform::URL& imageURL) override;
        void commit() override;
        const std::string& actionName() const { return actionName_; }

    private:
        std::weak_ptr<BrowserUndo> owner_;
        std::string actionName_;
    };

    static BrowserUndo& shared();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;

    // "UndoSnapshots" in the program's data folder.
    static std::filesystem::path undoSnapshotStoreURL();

    // Once at launch, before any gesture: empties the snapshot store left by
    // the previous launch, installs the transaction factory and the recorder
    // of writes made outside a gesture (both holding this instance weakly),
    // and logs the installation.
    void install();

    std::shared_ptr<Transaction> makeTransaction(const std::string& actionName);
    // A sidecar write with no gesture current.
    void snapshotOutsideGesture(const platform::URL& imageURL);
};

}  // namespace quillmarsh
