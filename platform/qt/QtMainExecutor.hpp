// Runs the main queue on the Qt event loop: wake() posts one queued call to
// the GUI thread, which runs DispatchQueue::main().runPending(). Wakes that
// arrive while a call is already posted are merged into it.
#pragma once

#include <atomic>
#include <memory>

#include "platform/DispatchQueue.hpp"

class QObject;

namespace platform::qt {

class QtMainExecutor final : public MainExecutor {
public:
    // Create on the GUI thread after the QCoreApplication exists.
    QtMainExecutor();
    ~QtMainExecutor() override;
    QtMainExecutor(const QtMainExecutor&) = delete;
    QtMainExecutor& operator=(const QtMainExecutor&) = delete;

    void wake() override;

    // Creates an executor and makes it the main executor; the calling (GUI)
    // thread becomes the main thread.
    static std::shared_ptr<QtMainExecutor> install();

private:
    QObject* context_;  // lives on the GUI thread; queued calls are delivered to it
    std::shared_ptr<std::atomic<bool>> wakePosted_;
};

}  // namespace platform::qt
