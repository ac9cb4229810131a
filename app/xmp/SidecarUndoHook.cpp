/*
 * Holds two process-wide callbacks under one mutex and one undo transaction per thread, and sends
 * an announced sidecar write to one of them. Setters replace a callback under the lock; getters
 * hand out a copy, so the callback itself runs unlocked. A write goes to the calling thread's
 * transaction if there is one, else to the outside recorder, else nowhere.
 */
#include "app/xmp/SidecarUndoHook.hpp"

#include <mutex>

#include "platform/SharedInstance.hpp"

namespace quillmarsh {

namespace {

// The hooks are set once at launch; the lock only keeps a test that swaps them
// from racing a reader.
struct Hooks {
    std::mutex mutex;
    SidecarUndoHook::TransactionFactory makeTransaction;
    SidecarUndoHook::OutsideRecorder recordOutsideTransaction;
};

Hooks& hooks() {
    return platform::SharedInstance<Hooks>::get();
}

// Starts null on a new thread, so work handed to another thread from inside a gesture does not
// join that gesture by itself.
thread_local std::shared_ptr<SidecarUndoTransaction> currentOnThisThread;

}  // namespace

SidecarUndoHook::TransactionFactory SidecarUndoHook::makeTransaction() {
    std::lock_guard lock(hooks().mutex);
    return hooks().makeTransaction;
}

void SidecarUndoHook::setMakeTransaction(TransactionFactory factory) {
    std::lock_guard lock(hooks().mutex);
    hooks().makeTransaction = std::move(factory);
}

bool SidecarUndoHook::hasMakeTransaction() {
    std::lock_guard lock(hooks().mutex);
    return static_cast<bool>(hooks().makeTransaction);
}

SidecarUndoHook::OutsideRecorder SidecarUndoHook::recordOutsideTransaction() {
    std::lock_guard lock(hooks().mutex);
    return hooks().recordOutsideTransaction;
}

void SidecarUndoHook::setRecordOutsideTransaction(OutsideRecorder recorder) {
    std::lock_guard lock(hooks().mutex);
    hooks().recordOutsideTransaction = std::move(recorder);
}

bool SidecarUndoHook::hasRecordOutsideTransaction() {
    std::lock_guard lock(hooks().mutex);
    return static_cast<bool>(hooks().recordOutsideTransaction);
}

std::shared_ptr<SidecarUndoTransaction> SidecarUndoHook::currentTransaction() {
    return currentOnThisThread;
}

void SidecarUndoHook::setCurrentTransaction(std::shared_ptr<SidecarUndoTransaction> saved) {
    currentOnThisThread = std::move(saved);
}

std::shared_ptr<SidecarUndoTransaction> SidecarUndoHook::newTransaction(
    const std::string& actionName) {
    // Calling a copy leaves the non-recursive mutex free, so a factory may use this class's
    // getters and setters without deadlocking itself.
    auto factory = makeTransaction();
    return factory ? factory(actionName) : nullptr;
}

void SidecarUndoHook::willWriteSidecar(const platform::URL& imageURL) {
    if (auto transaction = currentTransaction()) {
        transaction->snapshotSidecar(imageURL);
        return;
    }
    if (auto recorder = recordOutsideTransaction()) recorder(imageURL);
}

}  // namespace quillmarsh
