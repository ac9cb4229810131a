/*
 * Takes the Convert command from a selection of files to a conversion running in the background.
 * The selection first becomes a beep, a refusal or a request; a request becomes a dialog model,
 * which the options view edits while an alert shows it. Once the user confirms, and has picked a
 * folder if one is wanted, the model is turned into a run that is handed to a background queue.
 * The dialogs block with nested event loops, so the selection is checked once more after the last
 * of them.
 */
#include "app/filecommands/ui/ConvertDialog.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "app/filecommands/ImageConvertService.hpp"
#include "platform/AlertSound.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/L10n.hpp"
#include "platform/Workspace.hpp"

namespace quillmarsh {

namespace {

QString tr(const char* english) {
    return QString::fromStdString(platform::L10n::text(english, english));
}

void showRefusal(QWidget* parent, const ConvertRefusal& refusal) {
    QMessageBox alert(QMessageBox::Information, QString::fromStdString(refusal.title),
                      QString::fromStdString(refusal.title), QMessageBox::Ok, parent);
    alert.setInformativeText(QString::fromStdString(refusal.message));
    alert.exec();
}

// The options, in an informational alert: its message and informative
// texts, the options under them, then "Convert" and "Cancel". False when the
// user cancelled.
bool askOptions(QWidget* parent, ConvertDialogModel& model) {
    const QString message = QString::fromStdString(model.messageText());
    QMessageBox alert(QMessageBox::Information, message, message, QMessageBox::NoButton, parent);
    alert.setInformativeText(QString::fromStdString(model.informativeText()));
    QPushButton* convert = alert.addButton(tr("Convert"), QMessageBox::AcceptRole);
    QPushButton* cancel = alert.addButton(tr("Cancel"), QMessageBox::RejectRole);
    alert.setDefaultButton(convert);
    alert.setEscapeButton(cancel);
    // The alert owns the view and destroys it on return, so the choices have to be copied into the
    // model before this function ends.
    auto* options = new ConvertOptionsView(model, &alert);
    // Under the texts, beside the icon's column; the buttons move down a row.
    auto* grid = qobject_cast<QGridLayout*>(alert.layout());
    auto* buttons = alert.findChild<QDialogButtonBox*>();
    if (grid && buttons) {
        // Rows count from 0, so rowCount is the first free row. With 3 rows the options go to row
        // 3 and the buttons to row 4; the options start at column 1 to leave the icon's column
        // free.
        const int row = grid->rowCount();
        grid->removeWidget(buttons);
        grid->addWidget(options, row, 1, 1, grid->columnCount() - 1);
        grid->addWidget(buttons, row + 1, 0, 1, grid->columnCount());
    }
    alert.exec();
    // Escape counts as Cancel, so whatever is not Convert leaves the function here, before quality
    // and metadata are read.
    if (alert.clickedButton() != convert) return false;
    options->readChoices();
    return true;
}

// One folder, which may be made in the chooser; none when cancelled.
std::optional<platform::URL> chooseFolder(QWidget* parent) {
    QFileDialog panel(parent, tr("Choose where the converted files go."));
    panel.setFileMode(QFileDialog::Directory);
    panel.setOption(QFileDialog::ShowDirsOnly);
    panel.setLabelText(QFileDialog::Accept, tr("Choose"));
    // A cancelled chooser and an accepted one without a selection are treated alike.
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty()) return std::nullopt;
    return platform::URL::fileURL(panel.selectedFiles().front().toStdString(), true);
}

void showResult(QWidget* parent, const ConvertResultAlert& alert,
                const std::vector<platform::URL>& written) {
    QMessageBox box(alert.warning ? QMessageBox::Warning : QMessageBox::Information,
                    QString::fromStdString(alert.message), QString::fromStdString(alert.message),
                    QMessageBox::Ok, parent);
    box.setInformativeText(QString::fromStdString(alert.informative));
    QPushButton* show =
        alert.revealButton
            ? box.addButton(QString::fromStdString(*alert.revealButton), QMessageBox::ActionRole)
            : nullptr;
    box.exec();
    // clickedButton can be null, and so is `show` when there is no such button; testing `show`
    // first keeps two nulls from counting as a click. Only the first written file is revealed, and
    // with none written nothing happens.
    if (show && box.clickedButton() == show && !written.empty())
        platform::Workspace::revealInFileManager(written.front());
}

}  // namespace

// Keeps a reference to the model and writes into it on each change, so the model must outlive the
// view.
ConvertOptionsView::ConvertOptionsView(ConvertDialogModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    const bool photos = !model.request().isVector;
    formatBox = new QComboBox(this);
    // Items are added in the model's order, so a box index is also the index into the model's
    // list. Sorting or filtering the box would break that.
    for (const auto& f : model.formats()) formatBox->addItem(QString::fromStdString(f.title));
    formatBox->setCurrentIndex(static_cast<int>(model.formatIndex));
    qualityBox = new QComboBox(this);
    // The title is passed on as a C string, so the titles in these tables must end in a null
    // character.
    for (const auto& q : ConvertDialogModel::qualities) qualityBox->addItem(tr(q.title.data()));
    qualityBox->setCurrentIndex(static_cast<int>(model.qualityIndex));
    sizeBox = new QComboBox(this);
    for (const auto& s : ConvertDialogModel::sizes) sizeBox->addItem(tr(s.title.data()));
    sizeBox->setCurrentIndex(static_cast<int>(model.sizeIndex));
    destinationBox = new QComboBox(this);
    // The order matters: choicesChanged takes index 1 to mean a chosen folder.
    destinationBox->addItem(tr("Next to the originals"));
    destinationBox->addItem(tr("Choose Folder…"));
    keepMetadataBox = new QCheckBox(tr("Keep EXIF, IPTC and GPS metadata"), this);
    keepMetadataBox->setChecked(model.keepMetadata);
    summaryLabel = new QLabel(this);
    QFont small = summaryLabel->font();
    small.setPixelSize(11);
    summaryLabel->setFont(small);
    summaryLabel->setForegroundRole(QPalette::PlaceholderText);

    struct Row {
        const char* label;
        QWidget* control;
        int height;
        bool shown;
    };
    const Row rows[] = {
        {"Format:", formatBox, 25, true},       {"Quality:", qualityBox, 25, photos},
        {"Size:", sizeBox, 25, photos},         {"Save into:", destinationBox, 25, true},
        {nullptr, keepMetadataBox, 20, photos}, {nullptr, summaryLabel, 16, true},
    };
    // Starting one gap below zero cancels the gap added after the last row. Photos show six rows,
    // 136 pixels plus five gaps; vector files show three, 66 pixels plus two gaps.
    int total = -rowGap;
    for (const Row& row : rows)
        if (row.shown) total += row.height + rowGap;
    setFixedSize(width, total);
    // Laid from the top, as the rows read.
    int y = 0;
    for (const Row& row : rows) {
        // A hidden row takes no space, yet its control exists and keeps the model's initial value,
        // so reading it later changes nothing.
        if (!row.shown) {
            row.control->hide();
            continue;
        }
        if (row.label) {
            auto* label = new QLabel(tr(row.label), this);
            QFont font = label->font();
            font.setPixelSize(12);
            label->setFont(font);
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // Centres the 17-pixel label in its row and moves it down by one: in a 25-pixel row
            // the offset is (25 - 17) / 2 + 1 = 5.
            label->setGeometry(0, y + (row.height - 17) / 2 + 1, 84, 17);
        }
        if (row.control == summaryLabel) {
            summaryLabel->setGeometry(2, y, 376, row.height);
        } else {
            row.control->setGeometry(90, y, 290, row.height);
        }
        y += row.height + rowGap;
    }
    // Connected after the boxes are filled, so setting them up does not trigger the handler; the
    // direct call below does the first update. The quality box is left out because its value is
    // read on confirmation.
    for (QComboBox* observed : {formatBox, sizeBox, destinationBox})
        QObject::connect(observed, &QComboBox::currentIndexChanged, this,
                         [this] { choicesChanged(); });
    choicesChanged();
}

void ConvertOptionsView::choicesChanged() {
    // An empty box reports -1, which this cast would turn into a huge index, so the model needs at
    // least one format.
    model_.formatIndex = static_cast<std::size_t>(formatBox->currentIndex());
    model_.sizeIndex = static_cast<std::size_t>(sizeBox->currentIndex());
    model_.intoChosenFolder = destinationBox->currentIndex() == 1;
    // The summary and the quality state are asked of the model, so the new choices must already be
    // stored in it.
    summaryLabel->setText(QString::fromStdString(model_.summary()));
    qualityBox->setEnabled(model_.qualityEnabled());
}

// Adds the two choices that are not tracked while the dialog is open. Without this call a changed
// quality or metadata setting would be lost.
void ConvertOptionsView::readChoices() {
    choicesChanged();
    model_.qualityIndex = static_cast<std::size_t>(qualityBox->currentIndex());
    model_.keepMetadata = keepMetadataBox->isChecked();
}

void runConvertCommand(QWidget* parent, const std::vector<platform::URL>& urls,
                       ConvertPresenter presenter) {
    const ConvertCommandStep step = beginConvertCommand(urls);
    if (std::holds_alternative<ConvertBeep>(step)) {
        platform::playAlertSound();
        return;
    }
    if (const auto* refusal = std::get_if<ConvertRefusal>(&step)) {
        showRefusal(parent, *refusal);
        return;
    }
    const auto* request = std::get_if<ConvertDialogRequest>(&step);
    // Any other kind of step ends the command without a message.
    if (!request) return;
    // Made before the first options dialog, so that the later check covers the whole time the user
    // spends in dialogs.
    FolderCommandScope scope("Convert", urls);
    // Vector files have a single destination format; other pictures are offered those that can be
    // written.
    auto made = ConvertDialogModel::make(
        *request, request->isVector ? std::vector{ImageConvertService::vectorDestination()}
                                    : ImageConvertService::writableDestinations());
    if (const auto* refusal = std::get_if<ConvertRefusal>(&made)) {
        showRefusal(parent, *refusal);
        return;
    }
    ConvertDialogModel model = std::get<ConvertDialogModel>(std::move(made));
    if (!askOptions(parent, model)) return;
    // Choices are remembered once the user presses Convert, even if the folder chooser is then
    // cancelled; cancelling the options leaves the remembered ones alone.
    model.remember();
    std::optional<platform::URL> folder;
    if (model.intoChosenFolder) {
        folder = chooseFolder(parent);
        // Cancelling the chooser ends the whole command and does not fall back to saving next to
        // the originals.
        if (!folder) return;
    }
    // Events were handled while the dialogs were open, so the files the command started from may
    // no longer be the ones it applies to.
    if (!scope.stillApplies()) return;

    if (presenter.showProgress)
        presenter.showProgress(platform::L10n::text("Converting…", "Converting…"),
                               static_cast<int>(request->urls.size()));
    // The window may be closed while the conversion runs. The pointer then becomes null, and the
    // result is shown without a parent.
    QPointer<QWidget> owner = parent;
    // Replaces whatever result handler the caller supplied, but only in this function's own copy
    // of the presenter.
    presenter.showResult = [owner](const ConvertResultAlert& alert,
                                   const std::vector<platform::URL>& written) {
        showResult(owner, alert, written);
    };
    // The scope moves into the run and must not be used here afterwards, which is why it is
    // checked above.
    const ImageConvertService::Run run = model.run(std::move(scope), folder);
    // Both are captured by copy because this function returns while the conversion is still under
    // way.
    platform::DispatchQueue::global(platform::QoS::userInitiated).async([run, presenter] {
        ImageConvertService::runConversion(run, presenter);
    });
}

}  // namespace quillmarsh
