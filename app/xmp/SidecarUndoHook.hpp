// The seam between sidecar writers and browser undo: the two functions browser
// undo installs at launch and the current thread's undo transaction. Any
// thread; a transaction is current only on the thread that made it current.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/URL.hpp"

namespace quillmarsh {

// One undoable gesture over sidecar files.
class SidecarUndoTransaction {
public:
    virtual ~SidecarUndoTransaction() = default;
    // Records the image's sidecar as it is now, before it is written.
    virtual void snapshotSidecar(const platform::URL& imageURL) = 0;
    // Ends the transaction: what it recorded becomes one undo step.
    virtual void commit() = 0;
};

class SidecarUndoHook {
public:
    using TransactionFactory =
        std::function<std::shared_ptr<SidecarUndoTransaction>(const std::string& actionName)>;
    using OutsideRecorder = std::function<void(const platform::URL& imageURL)>;

    SidecarUndoHook() = delete;

    // Empty until browser undo installs them.
    static TransactionFactory makeTransaction();
    static void setMakeTransaction(TransactionFactory factory);
    static bool hasMakeTransaction();
    static OutsideRecorder recordOutsideTransaction();
    static void setRecordOutsideTransaction(OutsideRecorder recorder);
    static bool hasRecordOutsideTransaction();

    // The calling thread's transaction, or null.
    static std::shared_ptr<SidecarUndoTransaction> currentTransaction();
    // Puts a saved value back as the calling thread's transaction (null: none).
    static void setCurrentTransaction(std::shared_ptr<SidecarUndoTransaction> saved);

    // Runs `body` with `transaction` current on this thread; the previous one is
    // current again afterwards, whatever the body returned.
    template <class Body>
    static std::invoke_result_t<Body&> withTransaction(
        std::shared_ptr<SidecarUndoTransaction> transaction, Body&& body) {
        if (!transaction) return body();
        Restore restore{currentTransaction()};
        setCurrentTransaction(std::move(transaction));
        return body();
    }

    // The factory's transaction named `actionName`, or null without a factory.
    static std::shared_ptr<SidecarUndoTransaction> newTransaction(const std::string& actionName);

    // Runs `body` as one undoable gesture: the transaction is committed after
    // the body, also when the body failed, so writes made before a failure can
    // still be undone.
    template <class Body>
    static std::invoke_result_t<Body&> perform(const std::string& actionName, Body&& body) {
        auto transaction = newTransaction(actionName);
        if (!transaction) return body();
        Commit commit{transaction};
        return withTransaction(transaction, body);
    }

    // What a writer calls after deciding to write the image's sidecar and
    // before writing it.
    static void willWriteSidecar(const platform::URL& imageURL);

private:
    struct Restore {
        std::shared_ptr<SidecarUndoTransaction> saved;
        ~Restore() { setCurrentTransaction(std::move(saved)); }
    };
    struct Commit {
        std::shared_ptr<SidecarUndoTransaction> transaction;
        ~Commit() { transaction->commit(); }
    };
};

}  // namespace quillmarsh
