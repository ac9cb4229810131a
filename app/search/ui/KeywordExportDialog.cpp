#include "app/search/ui/KeywordExportDialog.hpp"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

namespace quillmarsh {

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

QVBoxLayout* addConfirmationText(QDialog& dialog, const SearchKeywordExport::Confirmation& texts,
                                 int width) {
    auto* layout = new QVBoxLayout(&dialog);
    auto* message = new QLabel(qs(texts.message), &dialog);
    auto bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    layout->addWidget(message);
    auto* informative = new QLabel(qs(texts.informative), &dialog);
    informative->setWordWrap(true);
    informative->setFixedWidth(width);
    layout->addWidget(informative);
    return layout;
}

QLabel* addSummaryLine(QDialog& dialog, QVBoxLayout& layout, const std::string& text) {
    auto* summary = new QLabel(qs(text), &dialog);
    auto small = summary->font();
    small.setPointSize(11);
    summary->setFont(small);
    summary->setForegroundRole(QPalette::PlaceholderText);
    layout.addWidget(summary);
    return summary;
}

void addConfirmationButtons(QDialog& dialog, QVBoxLayout& layout,
                            const SearchKeywordExport::Confirmation& texts) {
    auto* buttons = new QDialogButtonBox(&dialog);
    auto* confirm = buttons->addButton(qs(texts.confirmButton), QDialogButtonBox::AcceptRole);
    buttons->addButton(qs(texts.cancelButton), QDialogButtonBox::RejectRole);
    confirm->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout.addWidget(buttons);
}

KeywordExportDialog::KeywordExportDialog(double threshold,
                                         std::function<std::string(double)> summaryAt,
                                         QWidget* parent)
    : QDialog(parent), threshold_(threshold), summaryAt_(std::move(summaryAt)) {
    const auto texts = SearchKeywordExport::confirmation();
    auto* layout = addConfirmationText(*this, texts, 340);
    thresholds_ = new QComboBox(this);
    thresholds_->setFixedWidth(340);
    for (double option : SearchKeywordExport::thresholdOptions)
        thresholds_->addItem(qs(SearchKeywordExport::thresholdTitle(option)));
    thresholds_->setCurrentIndex(static_cast<int>(SearchKeywordExport::optionIndex(threshold)));
    layout->addWidget(thresholds_);
    summary_ = addSummaryLine(*this, *layout, summaryAt_(threshold_));
    connect(thresholds_, &QComboBox::currentIndexChanged, this, [this](int index) {
        threshold_ = SearchKeywordExport::optionAt(static_cast<std::size_t>(std::max(index, 0)));
        summary_->setText(qs(summaryAt_(threshold_)));
    });
    addConfirmationButtons(*this, *layout, texts);
}

SearchKeywordExport::Presenter KeywordExportDialog::presenter(
    QWidget* parent, std::function<void()> refreshCurrentFolder) {
    QPointer<QWidget> owner(parent);
    SearchKeywordExport::Presenter p;
    p.beep = [] { QApplication::beep(); };
    p.showAlert = [owner](const SearchKeywordExport::Alert& alert) {
        QMessageBox box(alert.warning ? QMessageBox::Warning : QMessageBox::Information, QString(),
                        qs(alert.message), QMessageBox::Ok, owner.data());
        box.setInformativeText(qs(alert.informative));
        box.exec();
    };
    p.confirm = [owner](
                    double threshold,
                    const std::function<std::string(double)>& summaryAt) -> std::optional<double> {
        KeywordExportDialog dialog(threshold, summaryAt, owner.data());
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        return dialog.threshold();
    };
    p.refreshCurrentFolder = std::move(refreshCurrentFolder);
    return p;
}

}  // namespace quillmarsh
