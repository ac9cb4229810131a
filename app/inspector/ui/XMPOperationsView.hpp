// The XMP Ops tab: the log of this run's sidecar writes, newest first, with a
// Clear button; it follows the logger as entries arrive. Main thread.
#pragma once

#include <QWidget>

#include "platform/Subscription.hpp"

class QVBoxLayout;

namespace quillmarsh {

class InspectorLazyColumn;
class XMPOperationsLogger;

class XMPOperationsView : public QWidget {
    Q_OBJECT
public:
    explicit XMPOperationsView(XMPOperationsLogger& logger, QWidget* parent = nullptr);

    // The rows' column, or null while the empty state shows.
    InspectorLazyColumn* rows() const { return rows_; }

private:
    void rebuild();

    XMPOperationsLogger& logger_;
    QVBoxLayout* layout_ = nullptr;
    QWidget* content_ = nullptr;
    InspectorLazyColumn* rows_ = nullptr;
    bool rebuildPending_ = false;
    platform::Subscription subscription_;
};

}  // namespace quillmarsh
