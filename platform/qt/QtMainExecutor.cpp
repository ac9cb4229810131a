// The main queue on the Qt event loop.
#include "platform/qt/QtMainExecutor.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

namespace platform::qt {

QtMainExecutor::QtMainExecutor()
    : context_(new QObject), wakePosted_(std::make_shared<std::atomic<bool>>(false)) {
    if (auto* app = QCoreApplication::instance()) context_->moveToThread(app->thread());
}

QtMainExecutor::~QtMainExecutor() {
    // A QObject may only be deleted on its own thread.
    if (context_->thread() == QThread::currentThread()) {
        delete context_;
    } else {
        context_->deleteLater();
    }
}

void QtMainExecutor::wake() {
    if (wakePosted_->exchange(true)) return;
    QMetaObject::invokeMethod(
        context_,
        [posted = wakePosted_] {
            // Cleared first: blocks queued while these run post a new call.
            posted->store(false);
            DispatchQueue::main().runPending();
        },
        Qt::QueuedConnection);
}

std::shared_ptr<QtMainExecutor> QtMainExecutor::install() {
    auto executor = std::make_shared<QtMainExecutor>();
    DispatchQueue::setMainExecutor(executor);
    return executor;
}

}  // namespace platform::qt
