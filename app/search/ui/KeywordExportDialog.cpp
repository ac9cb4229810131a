#include "app/search/ui/KeywordExportDialog.hpp"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <memory>

#include "platform/AlertSound.hpp"

namespace quillmarsh {

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

QVBoxLayout* addConfirmationText(QDialog& dialog, const SearchKeywordExport::Confirmation& texts,
                                 int width) {
    // The informational icon in a column of its own, as QMessageBox draws it.
    auto* row = new QHBoxLayout(&dialog);
    auto* icon = new QLabel(&dialog);
    icon->setObjectName("alertIcon");
    const int side = dialog.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &dialog);
    icon->setPixmap(dialog.style()
                        ->standardIcon(QStyle::SP_MessageBoxInformation, nullptr, &dialog)
                        .pixmap(QSize(side, side), dialog.devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* layout = new QVBoxLayout;
    row->addLayout(layout);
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

QLabel* makeSummaryLine(QWidget& accessory, const std::string& text) {
    auto* summary = new QLabel(qs(text), &accessory);
    auto small = summary->font();
    small.setPixelSize(11);
    summary->setFont(small);
    summary->setForegroundRole(QPalette::PlaceholderText);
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
    auto* layout = addConfirmationText(*this, texts, accessoryWidth);
    // The pop-up over the summary line, each at its fixed frame.
    auto* accessory = new QWidget(this);
    accessory->setFixedSize(accessoryWidth, 53);
    thresholds_ = new QComboBox(accessory);
    for (double option : SearchKeywordExport::thresholdOptions)
        thresholds_->addItem(qs(SearchKeywordExport::thresholdTitle(option)));
    thresholds_->setCurrentIndex(static_cast<int>(SearchKeywordExport::optionIndex(threshold)));
    thresholds_->setGeometry(0, 2, accessoryWidth, 25);
    summary_ = makeSummaryLine(*accessory, summaryAt_(threshold_));
    summary_->setGeometry(2, 33, accessoryWidth, 18);
    layout->addWidget(accessory);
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
    p.beep = [] { platform::playAlertSound(); };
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
