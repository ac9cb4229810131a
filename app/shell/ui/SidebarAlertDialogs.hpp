// The shared sections' confirmations as window-modal message boxes, and the
// folder-sharing service's own stop-sharing confirmation. Main thread.
#pragma once

#include <QPointer>
#include <QWidget>

#include "app/sidebarsections/SidebarNodeSelection.hpp"

namespace quillmarsh {

class SidebarAlertDialogs final : public SidebarAlerts {
public:
    explicit SidebarAlertDialogs(QWidget* window) : window_(window) {}

    bool confirm(const SidebarConfirmation& confirmation) override;
    void confirmStopSharing(const platform::URL& folder) override;

private:
    QPointer<QWidget> window_;
};

}  // namespace quillmarsh
