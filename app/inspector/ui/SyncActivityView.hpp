// The Library Sync tab: the disabled notice, or the Status block (state,
// account, last sync), the Upload block (head photo and the pending list,
// thumbnails sent, space used and still to upload) and the last applied
// change set. Refreshed every 3 s while shown. Main thread.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Subscription.hpp"

class QVBoxLayout;

namespace platform {
class Timer;
}

namespace quillmarsh {

class SelectionManager;
class SyncActivityModel;
struct SyncOriginalRequest;

class SyncActivityView : public QWidget {
    Q_OBJECT
public:
    SyncActivityView(std::shared_ptr<SyncActivityModel> model, SelectionManager& selection,
                     std::function<std::string(std::int64_t)> byteCount, QWidget* parent = nullptr);
    ~SyncActivityView() override;

    const SyncActivityModel& model() const { return *model_; }
    void redraw();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The sections redraw() builds, top to bottom, into the content's column:
    // each one's header, then its rows in a block of their own.
    void addSyncOff(QVBoxLayout* column);
    void addStatus(QVBoxLayout* column);
    void addRequestedOriginals(QVBoxLayout* column);
    void addRequestRow(QVBoxLayout* column, const SyncOriginalRequest& request, bool busy);
    void addUploads(QVBoxLayout* column);
    void addDownloads(QVBoxLayout* column);
    void addThisPhoto(QVBoxLayout* column);
    void addErrors(QVBoxLayout* column);
    std::shared_ptr<SyncActivityModel> model_;
    SelectionManager& selection_;
    std::function<std::string(std::int64_t)> byteCount_;
    std::unique_ptr<platform::Timer> timer_;
    QVBoxLayout* column_ = nullptr;
    QWidget* content_ = nullptr;
    platform::Subscription deltaSubscription_;
};

}  // namespace quillmarsh
