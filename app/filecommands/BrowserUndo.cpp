#include "app/filecommands/BrowserUndo.hpp"

#include <fmt/format.h>

#include <system_error>

#include "app/shell/BufferedLogger.hpp"
#include "platform/Paths.hpp"
#include "platform/SharedInstance.hpp"

namespace quillmarsh {

BrowserUndo::Transaction::Transaction(std::weak_ptr<BrowserUndo> owner, std::string actionName)
    : owner_(std::move(owner)), actionName_(std::move(actionName)) {}

// Sidecar contents are not stored yet, so a gesture leaves no undo step.
void BrowserUndo::Transaction::snapshotSidecar(const platform::URL&) {}

void BrowserUndo::Transaction::commit() {}

BrowserUndo& BrowserUndo::shared() {
    return platform::SharedInstance<BrowserUndo>::get();
}

std::filesystem::path BrowserUndo::undoSnapshotStoreURL() {
    return platform::Paths::applicationSupport() / "UndoSnapshots";
}

void BrowserUndo::install() {
    std::error_code ignored;  // a store that is not there is already empty
    std::filesystem::remove_all(undoSnapshotStoreURL(), ignored);

    std::weak_ptr<BrowserUndo> weak = weak_from_this();
    SidecarUndoHook::setMakeTransaction(
        [weak](const std::string& actionName) -> std::shared_ptr<SidecarUndoTransaction> {
            auto self = weak.lock();
            if (!self) return nullptr;
            return self->makeTransaction(actionName);
        });
    SidecarUndoHook::setRecordOutsideTransaction([weak](const platform::URL& imageURL) {
        if (auto self = weak.lock()) self->snapshotOutsideGesture(imageURL);
    });
    BufferedLogger::log(
        fmt::format("↩️ undo del browser installato (profondita' {} gesti)", undoDepth));
}

std::shared_ptr<BrowserUndo::Transaction> BrowserUndo::makeTransaction(
    const std::string& actionName) {
    return std::make_shared<Transaction>(weak_from_this(), actionName);
}

// Without stored sidecar contents there is nothing to group yet.
void BrowserUndo::snapshotOutsideGesture(const platform::URL&) {}

}  // namespace quillmarsh
