// The Cache tab: the selected image's file name, one row per cached level
// (pixel size, a check or a dashed circle, size and time or "not generated"),
// the queue line and the paths the cache makes next, refreshed every second
// while shown. Main thread.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/URL.hpp"

class QVBoxLayout;

namespace platform {
class Timer;
}

namespace quillmarsh {

class CacheStateModel;
class InspectorLazyColumn;

class CacheStateView : public QWidget {
    Q_OBJECT
public:
    CacheStateView(std::optional<platform::URL> url, std::shared_ptr<CacheStateModel> model,
                   std::function<std::string(std::int64_t)> byteCount, QWidget* parent = nullptr);
    ~CacheStateView() override;

    // The container hands in the selection as it changes.
    void setURL(std::optional<platform::URL> url);
    const CacheStateModel& model() const { return *model_; }
    InspectorLazyColumn* paths() const { return paths_; }

private:
    void redraw();

    std::shared_ptr<CacheStateModel> model_;
    std::function<std::string(std::int64_t)> byteCount_;
    std::unique_ptr<platform::Timer> timer_;
    QVBoxLayout* layout_ = nullptr;
    QWidget* content_ = nullptr;
    InspectorLazyColumn* paths_ = nullptr;
};

}  // namespace quillmarsh
