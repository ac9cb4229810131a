#include "app/filecommands/ui/ConvertDialog.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>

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

// The options; false when the user cancelled.
bool askOptions(QWidget* parent, ConvertDialogModel& model) {
    QDialog dialog(parent);
    dialog.setWindowTitle(QString::fromStdString(model.messageText()));
    auto* layout = new QVBoxLayout(&dialog);
    auto* message = new QLabel(QString::fromStdString(model.messageText()));
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    layout->addWidget(message);
    auto* informative = new QLabel(QString::fromStdString(model.informativeText()));
    informative->setWordWrap(true);
    layout->addWidget(informative);

    auto* form = new QFormLayout;
    auto* format = new QComboBox;
    for (const auto& f : model.formats()) format->addItem(QString::fromStdString(f.title));
    format->setCurrentIndex(static_cast<int>(model.formatIndex));
    form->addRow(tr("Format:"), format);
    QComboBox* quality = nullptr;
    QComboBox* size = nullptr;
    QCheckBox* keep = nullptr;
    if (!model.request().isVector) {
        quality = new QComboBox;
        for (const auto& q : ConvertDialogModel::qualities) quality->addItem(tr(q.title.data()));
        quality->setCurrentIndex(static_cast<int>(model.qualityIndex));
        form->addRow(tr("Quality:"), quality);
        size = new QComboBox;
        for (const auto& s : ConvertDialogModel::sizes) size->addItem(tr(s.title.data()));
        size->setCurrentIndex(static_cast<int>(model.sizeIndex));
        form->addRow(tr("Size:"), size);
    }
    auto* destination = new QComboBox;
    destination->addItem(tr("Next to the originals"));
    destination->addItem(tr("Choose Folder…"));
    form->addRow(tr("Save into:"), destination);
    if (!model.request().isVector) {
        keep = new QCheckBox(tr("Keep EXIF, IPTC and GPS metadata"));
        keep->setChecked(model.keepMetadata);
        form->addRow(keep);
    }
    layout->addLayout(form);
    auto* summary = new QLabel;
    QFont small = summary->font();
    small.setPointSize(9);
    summary->setFont(small);
    layout->addWidget(summary);

    auto update = [&] {
        model.formatIndex = static_cast<std::size_t>(format->currentIndex());
        if (size) model.sizeIndex = static_cast<std::size_t>(size->currentIndex());
        model.intoChosenFolder = destination->currentIndex() == 1;
        summary->setText(QString::fromStdString(model.summary()));
        if (quality) quality->setEnabled(model.qualityEnabled());
    };
    QObject::connect(format, &QComboBox::currentIndexChanged, &dialog, update);
    if (size) QObject::connect(size, &QComboBox::currentIndexChanged, &dialog, update);
    QObject::connect(destination, &QComboBox::currentIndexChanged, &dialog, update);
    update();

    auto* buttons = new QDialogButtonBox;
    buttons->addButton(tr("Convert"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted) return false;
    update();
    if (quality) model.qualityIndex = static_cast<std::size_t>(quality->currentIndex());
    if (keep) model.keepMetadata = keep->isChecked();
    return true;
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
    if (show && box.clickedButton() == show && !written.empty())
        platform::Workspace::revealInFileManager(written.front());
}

}  // namespace

void runConvertCommand(QWidget* parent, const std::vector<platform::URL>& urls,
                       std::function<void()> refreshCurrentFolder) {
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
    if (!request) return;
    FolderCommandScope scope("Convert", urls);
    auto made = ConvertDialogModel::make(
        *request, request->isVector ? std::vector{ImageConvertService::vectorDestination()}
                                    : ImageConvertService::writableDestinations());
    if (const auto* refusal = std::get_if<ConvertRefusal>(&made)) {
        showRefusal(parent, *refusal);
        return;
    }
    ConvertDialogModel model = std::get<ConvertDialogModel>(std::move(made));
    if (!askOptions(parent, model)) return;
    model.remember();
    std::optional<platform::URL> folder;
    if (model.intoChosenFolder) {
        const QString chosen =
            QFileDialog::getExistingDirectory(parent, tr("Choose where the converted files go."));
        if (chosen.isEmpty()) return;
        folder = platform::URL::fileURL(chosen.toStdString(), true);
    }
    if (!scope.stillApplies()) return;

    QPointer<QProgressDialog> progress = new QProgressDialog(
        tr("Converting…"), QString(), 0, static_cast<int>(request->urls.size()), parent);
    progress->setWindowTitle(tr("Converting…"));
    progress->setMinimumDuration(0);
    progress->setValue(0);
    ConvertPresenter presenter;
    presenter.progress = [progress](int done, int total) {
        if (!progress) return;
        progress->setMaximum(total);
        progress->setValue(done);
    };
    presenter.dismissProgress = [progress] {
        if (progress) progress->deleteLater();
    };
    presenter.refreshCurrentFolder = std::move(refreshCurrentFolder);
    QPointer<QWidget> owner = parent;
    presenter.showResult = [owner](const ConvertResultAlert& alert,
                                   const std::vector<platform::URL>& written) {
        showResult(owner, alert, written);
    };
    const ImageConvertService::Run run = model.run(std::move(scope), folder);
    platform::DispatchQueue::global(platform::QoS::userInitiated).async([run, presenter] {
        ImageConvertService::runConversion(run, presenter);
    });
}

}  // namespace quillmarsh
