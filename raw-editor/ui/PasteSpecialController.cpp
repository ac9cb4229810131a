#include "raw-editor/ui/PasteSpecialController.hpp"

#include <fmt/format.h>

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include "app/log/BufferedLogger.hpp"
#include "camera-raw/RawDevelopClipboard.hpp"
#include "platform/AlertSound.hpp"
#include "platform/DispatchQueue.hpp"
#include "raw-editor/PasteSpecialFamily.hpp"

namespace cameraraw {

QPointer<QDialog> PasteSpecialController::panel_;

QDialog* PasteSpecialController::openPanel() {
    return panel_.data();
}

void PasteSpecialController::present(QWidget* keyOrMainWindow,
                                     std::vector<platform::URL> actionSelection) {
    // One panel at a time: a second request while it is open only beeps.
    if (panel_) {
        platform::playAlertSound();
        return;
    }
    QWidget* host = keyOrMainWindow ? keyOrMainWindow->window() : nullptr;
    if (!host || actionSelection.empty()) {
        platform::playAlertSound();
        return;
    }
    // Captured now: a later copy or selection change leaves this panel alone.
    const std::optional<RawDevelopClipboard::Payload> source = RawDevelopClipboard::payload();
    const std::vector<PasteSpecialFamily> stored = loadCheckedPasteSpecialFamilies();

    auto* dialog = new QDialog(host);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(QStringLiteral("Paste Settings"));

    auto* outer = new QVBoxLayout(dialog);
    outer->setSpacing(12);
    outer->setContentsMargins(20, 18, 20, 16);

    const std::size_t count = actionSelection.size();
    auto* header = new QLabel(QString::fromStdString(
        count == 1 ? std::string("Paste the copied RAW settings onto 1 image:")
                   : fmt::format("Paste the copied RAW settings onto {} images:", count)));
    QFont headerFont = header->font();
    headerFont.setPointSize(12);
    headerFont.setWeight(QFont::DemiBold);
    header->setFont(headerFont);
    outer->addWidget(header);

    if (!source) {
        auto* empty = new QLabel(QStringLiteral(
            "The RAW settings clipboard is empty. Select an image and choose Copy RAW "
            "Settings (Ctrl+C) first, then paste onto your selection."));
        empty->setObjectName(QStringLiteral("emptyClipboard"));
        QFont emptyFont = empty->font();
        emptyFont.setPointSize(11);
        empty->setFont(emptyFont);
        empty->setForegroundRole(QPalette::PlaceholderText);
        empty->setWordWrap(true);
        empty->setMaximumWidth(340);
        outer->addWidget(empty);
    }

    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    auto checkboxes = std::make_shared<std::array<QCheckBox*, pasteSpecialFamilies.size()>>();
    for (std::size_t i = 0; i < pasteSpecialFamilies.size(); ++i) {
        const PasteSpecialFamilyInfo& info = pasteSpecialFamilies[i];
        auto* box = new QCheckBox(QString::fromUtf8(info.checkboxTitle.data(),
                                                    static_cast<int>(info.checkboxTitle.size())));
        box->setChecked(source &&
                        std::find(stored.begin(), stored.end(), info.family) != stored.end());
        box->setEnabled(source.has_value());
        column->addWidget(box);
        (*checkboxes)[i] = box;
    }
    outer->addLayout(column);

    auto* checkRow = new QHBoxLayout;
    checkRow->setSpacing(8);
    auto* checkAll = new QPushButton(QStringLiteral("Check All"));
    auto* checkNone = new QPushButton(QStringLiteral("Check None"));
    for (QPushButton* button : {checkAll, checkNone}) {
        button->setEnabled(source.has_value());
        button->setAutoDefault(false);
        checkRow->addWidget(button);
    }
    checkRow->addStretch();
    outer->addLayout(checkRow);
    QObject::connect(checkAll, &QPushButton::clicked, dialog, [checkboxes] {
        for (QCheckBox* box : *checkboxes) box->setChecked(true);
    });
    QObject::connect(checkNone, &QPushButton::clicked, dialog, [checkboxes] {
        for (QCheckBox* box : *checkboxes) box->setChecked(false);
    });

    auto* buttonRow = new QHBoxLayout;
    buttonRow->setSpacing(10);
    buttonRow->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    auto* paste = new QPushButton(QStringLiteral("Paste"));
    paste->setEnabled(source.has_value());
    paste->setDefault(true);
    buttonRow->addWidget(cancel);
    buttonRow->addWidget(paste);
    outer->addLayout(buttonRow);

    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(paste, &QPushButton::clicked, dialog,
                     [dialog, checkboxes, source, targets = std::move(actionSelection)] {
                         std::vector<PasteSpecialFamily> checked;
                         for (std::size_t i = 0; i < pasteSpecialFamilies.size(); ++i)
                             if ((*checkboxes)[i]->isChecked())
                                 checked.push_back(pasteSpecialFamilies[i].family);
                         saveCheckedPasteSpecialFamilies(checked);
                         dialog->accept();
                         if (!source) return;
                         if (checked.empty()) {
                             quillmarsh::BufferedLogger::log(
                                 "📋 Paste Special: no families checked, nothing to do");
                             return;
                         }
                         platform::DispatchQueue::global(platform::QoS::userInitiated)
                             .async([targets, payload = *source, checked] {
                                 pasteSpecialApplyFamilies(targets, payload, checked);
                             });
                     });

    panel_ = dialog;
    dialog->adjustSize();
    dialog->show();
}

}  // namespace cameraraw
