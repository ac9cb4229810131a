// The Thumbnails tab: status rows (Status, Governor, Folder, Rate, Cache), the
// per-favourite coverage with a bar each (a spinner by the favourite the
// cache works in) and the queue with the image being made. Coming on screen raises the pipeline
// model's demand, leaving lowers it. Each block is rebuilt only when its values change. Main
// thread.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/inspector/ThumbnailPipelineInspectorModel.hpp"
#include "platform/Published.hpp"
#include "platform/Subscription.hpp"
#include "platform/URL.hpp"

class QVBoxLayout;

namespace quillmarsh {

// The image cache's activity monitor as the pane reads it: the image the
// cache works on now (published on the main thread) and whether it lies
// inside a folder. Empty: no favourite is marked.
struct InspectorCacheActivity {
    platform::Published<std::optional<std::string>>* currentPath = nullptr;
    std::function<bool(const platform::URL& folder)> isGeneratingInside;
};

class ThumbnailCacheActivityView : public QWidget {
    Q_OBJECT
public:
    ThumbnailCacheActivityView(ThumbnailPipelineInspectorModel& model,
                               std::function<std::string(std::int64_t)> byteCount,
                               InspectorCacheActivity activity = {}, QWidget* parent = nullptr);
    ~ThumbnailCacheActivityView() override;

    // Rebuilds what changed; runs after every published change.
    void redraw();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void scheduleRedraw();
    void replace(QWidget*& box, QWidget* made, int index);

    ThumbnailPipelineInspectorModel& model_;
    std::function<std::string(std::int64_t)> byteCount_;
    InspectorCacheActivity activity_;
    bool demanded_ = false;
    bool redrawPending_ = false;
    QVBoxLayout* column_ = nullptr;
    QWidget* status_ = nullptr;
    QWidget* favorites_ = nullptr;
    QWidget* queue_ = nullptr;
    // What each block was built from.
    std::string statusKey_;
    std::vector<CoverageRow> shownCoverage_;
    std::optional<std::string> shownActivity_;
    std::string queueKey_;
    bool firstDraw_ = true;
    std::vector<platform::Subscription> subscriptions_;
};

}  // namespace quillmarsh
