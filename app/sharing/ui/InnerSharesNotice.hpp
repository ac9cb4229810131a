// The lines that name a folder's subfolders shared on their own, one plain
// label each, drawn from InnerSharesNoticeModel and redrawn after every
// change of the badges; hidden while there is none. Whoever places it gives
// it its font and colours. Main thread.
#pragma once

#include <QWidget>
#include <memory>

#include "app/sharing/InnerSharesNotice.hpp"

class QVBoxLayout;

namespace quillmarsh {

class InnerSharesNotice : public QWidget {
public:
    InnerSharesNotice(const platform::URL& url, FolderShareBadges& badges,
                      QWidget* parent = nullptr);
    ~InnerSharesNotice() override;

    const InnerSharesNoticeModel& model() const { return *model_; }
    QVBoxLayout* lines() const { return lines_; }

private:
    void redraw(const std::vector<InnerShareLine>& lines);

    std::unique_ptr<InnerSharesNoticeModel> model_;
    QVBoxLayout* lines_ = nullptr;
    platform::Subscription followed_;
};

}  // namespace quillmarsh
