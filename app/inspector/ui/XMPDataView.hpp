// The XMP Data tab: the file card (sidecar button or "No sidecar", alias
// badge), the develop rows with their bars, the look chips, rating and label,
// the sidecar's raw text in a collapsible group and the settings' versions.
// Loads when shown and whenever the selected image changes. Main thread.
#pragma once

#include <QWidget>
#include <memory>

#include "platform/Subscription.hpp"

class QScrollArea;
class QToolButton;

namespace quillmarsh {

class SelectionManager;
class XMPDataModel;

class XMPDataView : public QWidget {
    Q_OBJECT
public:
    XMPDataView(SelectionManager& selection, std::shared_ptr<XMPDataModel> model,
                QWidget* parent = nullptr);
    explicit XMPDataView(SelectionManager& selection, QWidget* parent = nullptr);

    const XMPDataModel& model() const { return *model_; }
    // The raw-XML group's button; null while the group is not shown.
    QToolButton* rawToggle() const { return rawToggle_; }
    bool rawExpanded() const { return showXML_; }

private:
    void reload();
    void redraw();

    SelectionManager& selection_;
    std::shared_ptr<XMPDataModel> model_;
    QScrollArea* scroll_ = nullptr;
    QToolButton* rawToggle_ = nullptr;
    bool showXML_ = false;
    platform::Subscription subscription_;
};

}  // namespace quillmarsh
