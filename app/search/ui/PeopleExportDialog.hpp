// The Qt side of "Export People to XMP…": the confirmation with its keywords
// check box and the plan's summary, and the command's presenter (the alerts
// and refresh are the keyword export's; the caller gives the progress sheet).
// Main thread.
#pragma once

#include <QDialog>
#include <functional>
#include <string>

#include "app/search/SearchPeopleExport.hpp"

class QCheckBox;
class QLabel;

namespace quillmarsh {

// Under the texts, 360 x 48: the keywords check box (360 x 20, 4 from the
// top), then the summary (360 x 18, at 2, 28).
class PeopleExportDialog : public QDialog {
public:
    static constexpr int accessoryWidth = 360;

    PeopleExportDialog(bool keywords, const std::string& summary, QWidget* parent = nullptr);

    QCheckBox* keywords() const { return keywords_; }
    QLabel* summary() const { return summary_; }

    static SearchPeopleExport::Presenter presenter(QWidget* parent,
                                                   std::function<void()> refreshCurrentFolder);

private:
    QCheckBox* keywords_ = nullptr;
    QLabel* summary_ = nullptr;
};

}  // namespace quillmarsh
