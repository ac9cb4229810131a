// The Qt side of "Export Recognized Tags to XMP…": the confirmation dialog
// with its confidence pop-up and summary line and the alerts, as the command's
// presenter; the caller gives the progress sheet. Main thread.
#pragma once

#include <QDialog>
#include <functional>
#include <optional>
#include <string>

#include "app/search/SearchKeywordExport.hpp"

class QComboBox;
class QLabel;
class QVBoxLayout;

namespace quillmarsh {

// What the export confirmations share: the informational icon beside the
// bold message over the informative text `width` wide (the column the
// caller's controls follow), the small summary line in the secondary colour,
// 11 pixels, on the caller's accessory view, and the two buttons that accept
// or reject.
QVBoxLayout* addConfirmationText(QDialog& dialog, const SearchKeywordExport::Confirmation& texts,
                                 int width);
QLabel* makeSummaryLine(QWidget& accessory, const std::string& text);
void addConfirmationButtons(QDialog& dialog, QVBoxLayout& layout,
                            const SearchKeywordExport::Confirmation& texts);

// Under the texts, 340 x 53: the threshold pop-up (340 x 25, 2 from the
// top), then the summary (340 x 18, at 2, 33).
class KeywordExportDialog : public QDialog {
public:
    static constexpr int accessoryWidth = 340;

    KeywordExportDialog(double threshold, std::function<std::string(double)> summaryAt,
                        QWidget* parent = nullptr);

    double threshold() const { return threshold_; }
    QComboBox* thresholds() const { return thresholds_; }
    QLabel* summary() const { return summary_; }

    // The presenter of the command, its windows parented to `parent`; its
    // progress calls are left to the caller.
    static SearchKeywordExport::Presenter presenter(QWidget* parent,
                                                    std::function<void()> refreshCurrentFolder);

private:
    double threshold_;
    std::function<std::string(double)> summaryAt_;
    QComboBox* thresholds_ = nullptr;
    QLabel* summary_ = nullptr;
};

}  // namespace quillmarsh
