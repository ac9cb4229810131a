#include "app/search/ui/PeopleExportDialog.hpp"

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "app/search/ui/KeywordExportDialog.hpp"

namespace quillmarsh {

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

PeopleExportDialog::PeopleExportDialog(bool keywords, const std::string& summary, QWidget* parent)
    : QDialog(parent) {
    const auto texts = SearchPeopleExport::confirmation();
    auto* layout = addConfirmationText(*this, texts, accessoryWidth);
    // The summary over the check box, each at its fixed frame.
    auto* accessory = new QWidget(this);
    accessory->setFixedSize(accessoryWidth, 48);
    summary_ = makeSummaryLine(*accessory, summary);
    summary_->setGeometry(2, 28, accessoryWidth, 18);
    keywords_ = new QCheckBox(qs(SearchPeopleExport::keywordsBoxTitle()), accessory);
    keywords_->setChecked(keywords);
    keywords_->setGeometry(0, 4, accessoryWidth, 20);
    layout->addWidget(accessory);
    addConfirmationButtons(*this, *layout, texts);
}

SearchPeopleExport::Presenter PeopleExportDialog::presenter(
    QWidget* parent, std::function<void()> refreshCurrentFolder) {
    SearchPeopleExport::Presenter p;
    p.windows = KeywordExportDialog::presenter(parent, std::move(refreshCurrentFolder));
    p.windows.confirm = nullptr;
    p.confirm = [owner = QPointer<QWidget>(parent)](
                    bool keywords, const std::string& summary) -> std::optional<bool> {
        PeopleExportDialog dialog(keywords, summary, owner.data());
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        return dialog.keywords()->isChecked();
    };
    return p;
}

}  // namespace quillmarsh
