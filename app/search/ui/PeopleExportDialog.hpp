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

class PeopleExportDialog : public QDialog {
public:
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
