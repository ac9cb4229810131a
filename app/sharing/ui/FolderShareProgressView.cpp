/*
 * Shows a running command's progress in a dialog on the front window. The view follows the model's
 * title, done and total and redraws itself on each change, while the dialog's lifetime hangs on
 * the FolderShareProgressWindow object handed to the sheet. Commands reach all this through three
 * closures that share one sheet.
 */
#include "app/sharing/ui/FolderShareProgressView.hpp"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

#include "app/sharing/ui/ShareWindows.hpp"

namespace quillmarsh {

FolderShareProgressView::FolderShareProgressView(std::shared_ptr<FolderShareProgressModel> model,
                                                 QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(10);
    title_ = new QLabel(this);
    title_->setFont(shareFont(13, QFont::Medium));
    column->addWidget(title_);
    bar_ = new QProgressBar(this);
    bar_->setTextVisible(false);
    column->addWidget(bar_);
    subtitle_ = shareCaption("", 11, this, false);
    column->addWidget(subtitle_);
    column->addStretch(1);
    subscriptions_.push_back(followWhileAlive(model_->title, this, [this] { refresh(); }));
    subscriptions_.push_back(followWhileAlive(model_->done, this, [this] { refresh(); }));
    subscriptions_.push_back(followWhileAlive(model_->total, this, [this] { refresh(); }));
    refresh();
}

// Sets every widget from the model each time, so it does not matter which value changed.
void FolderShareProgressView::refresh() {
    title_->setText(shareText(model_->title.get()));
    if (model_->isIndeterminate()) {
        bar_->setRange(0, 0);  // moving, without a value
    } else {
        bar_->setRange(0, model_->maximum());
        // QProgressBar ignores a value above its maximum and would stay at the old position, so 12
        // of 10 is drawn as 10.
        bar_->setValue(std::min(model_->done.get(), model_->maximum()));
    }
    subtitle_->setText(shareText(model_->subtitle()));
}

FolderShareProgressDialog::FolderShareProgressDialog(
    std::shared_ptr<FolderShareProgressModel> model, const QString& title, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new FolderShareProgressView(std::move(model), this);
    layout->addWidget(view_);
    setFixedSize(FolderShareProgressSheet::width, FolderShareProgressSheet::height);
}

namespace {

// Ties the dialog to the sheet: destroying this object takes the dialog down.
class QtProgressSheetWindow final : public FolderShareProgressWindow {
public:
    explicit QtProgressSheetWindow(FolderShareProgressDialog* dialog) : dialog_(dialog) {}
    ~QtProgressSheetWindow() override {
        if (dialog_) {
            dialog_->hide();
            dialog_->deleteLater();
        }
    }

private:
    // The dialog is a child of the window it covers and may be deleted with it; the pointer is
    // then null and the destructor does nothing.
    QPointer<FolderShareProgressDialog> dialog_;
};

}  // namespace

std::unique_ptr<FolderShareProgressWindow> attachProgressSheetOnFrontWindow(
    std::shared_ptr<FolderShareProgressModel> model, const std::string& title) {
    QWidget* parent = shareParentWindow();
    // Without a window to cover there is no dialog, and the caller gets null.
    if (!parent) return nullptr;
    auto* dialog = new FolderShareProgressDialog(std::move(model), shareText(title), parent);
    // Uses show(), not exec(), so the call returns and the command can go on with its work.
    dialog->show();
    return std::make_unique<QtProgressSheetWindow>(dialog);
}

namespace {

class FrontWindowProgressUI final : public FolderShareProgressUI {
public:
    std::unique_ptr<FolderShareProgressWindow> attachProgressSheet(
        std::shared_ptr<FolderShareProgressModel> model, const std::string& title) override {
        return attachProgressSheetOnFrontWindow(std::move(model), title);
    }
};

}  // namespace

CommandProgressSheet frontWindowProgressSheet() {
    // Static because sheets are given its address and the closures outlive this call.
    static FrontWindowProgressUI ui;
    // One slot shared by the three closures, empty until show runs. The shared pointer is needed
    // because std::function requires copyable captures, which a unique_ptr is not.
    auto sheet = std::make_shared<std::unique_ptr<FolderShareProgressSheet>>();
    CommandProgressSheet calls;
    calls.show = [sheet](const std::string& title, std::int64_t total) {
        // A second show ends the sheet before it, so one set of closures has at most one sheet.
        if (*sheet) (*sheet)->dismiss();
        *sheet = std::make_unique<FolderShareProgressSheet>(title, &ui);
        (*sheet)->model->title.set(title);
        (*sheet)->model->done.set(0);
        (*sheet)->model->total.set(static_cast<int>(total));
        (*sheet)->present();
    };
    // Total is set before done, so the redraw caused by done already uses the new total. Going
    // from 5 of 10 to 12 of 20 in the other order would first cut 12 down to the old range.
    calls.update = [sheet](std::int64_t done, std::int64_t total) {
        if (!*sheet) return;
        (*sheet)->model->total.set(static_cast<int>(total));
        (*sheet)->model->done.set(static_cast<int>(done));
    };
    calls.dismiss = [sheet] {
        if (*sheet) (*sheet)->dismiss();
        // Empties the slot but keeps the closures usable: a later show starts afresh, and a second
        // dismiss does nothing.
        sheet->reset();
    };
    return calls;
}

}  // namespace quillmarsh
