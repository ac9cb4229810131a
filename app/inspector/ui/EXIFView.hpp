// The EXIF tab: a header card with the file's name, pixel size and path, the
// curated sections as cards and the complete list in a collapsible group.
// Loads when shown and whenever the selected image changes. Main thread.
#pragma once

#include <QWidget>
#include <memory>

#include "platform/Subscription.hpp"

class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace quillmarsh {

class EXIFPaneModel;
class SelectionManager;

class EXIFView : public QWidget {
    Q_OBJECT
public:
    EXIFView(SelectionManager& selection, std::shared_ptr<EXIFPaneModel> model,
             QWidget* parent = nullptr);
    explicit EXIFView(SelectionManager& selection, QWidget* parent = nullptr);

    const EXIFPaneModel& model() const { return *model_; }
    // The "All metadata" group's button.
    QToolButton* rawToggle() const { return rawToggle_; }

private:
    void reload();
    void redraw();

    SelectionManager& selection_;
    std::shared_ptr<EXIFPaneModel> model_;
    QScrollArea* scroll_ = nullptr;
    QToolButton* rawToggle_ = nullptr;
    bool showRaw_ = false;
    platform::Subscription subscription_;
};

}  // namespace quillmarsh
