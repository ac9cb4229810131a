#include "raw-editor/ui/PresetsMenuController.hpp"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <string>
#include <utility>
#include <vector>

#include "app/folders/FolderManager.hpp"
#include "platform/AlertSound.hpp"
#include "platform/FileSystem.hpp"
#include "platform/L10n.hpp"
#include "platform/SharedInstance.hpp"
#include "raw-editor/PresetHoverPreviewCenter.hpp"
#include "raw-editor/PresetsMenuPlacement.hpp"
#include "raw-editor/ui/HighlightMenu.hpp"
#include "raw-editor/ui/MenuThumbnails.hpp"

namespace cameraraw {

PresetsMenuController& PresetsMenuController::shared() {
    return platform::SharedInstance<PresetsMenuController>::get();
}

std::shared_ptr<PresetsMenuController> PresetsMenuController::makeSharedInstance() {
    return std::shared_ptr<PresetsMenuController>(new PresetsMenuController);
}

PresetsMenuController::PresetsMenuController() = default;
PresetsMenuController::~PresetsMenuController() = default;

void PresetsMenuController::installInMainMenu(QMenuBar* menuBar) {
    if (!menuBar) return;
    if (!menu_) {
        auto menu = std::make_unique<HighlightMenu>(
            QString::fromStdString(platform::L10n::text(presetsMenuTitle, presetsMenuTitle)));
        menu->setObjectName(
            QString::fromUtf8(presetsMenuTitle.data(), static_cast<int>(presetsMenuTitle.size())));
        menu->setOnHighlight([](QAction* action) {
            const QString file = action && action->isEnabled() ? action->data().toString() : "";
            PresetHoverPreviewCenter::shared().highlight(
                file.isEmpty() ? std::nullopt
                               : std::optional(platform::URL::fileURL(file.toStdString())));
        });
        menu_ = std::move(menu);
        menu_->setToolTipsVisible(true);
        connect(menu_.get(), &QMenu::aboutToShow, this, [this] {
            menuOpen_ = true;
            rebuild();
        });
        connect(menu_.get(), &QMenu::aboutToHide, this, [this] {
            menuOpen_ = false;
            PresetHoverPreviewCenter::shared().endHover();
        });
    }
    menuBar_ = menuBar;
    const QList<QAction*> actions = menuBar->actions();
    if (menuItem_ && actions.contains(menuItem_.data())) return;

    std::vector<std::string> titles;
    titles.reserve(static_cast<std::size_t>(actions.size()));
    // A menu named by its English title is placed by that name in every
    // language; others by the title they show.
    for (QAction* action : actions) {
        const QMenu* menu = action->menu();
        titles.push_back((menu && !menu->objectName().isEmpty() ? menu->objectName()
                                                                : action->text().remove('&'))
                             .toStdString());
    }
    const std::size_t index = presetsMenuInsertionIndex(titles);
    QAction* before = index < titles.size() ? actions[static_cast<qsizetype>(index)] : nullptr;
    menuItem_ = menuBar->insertMenu(before, menu_.get());
    rebuild();
    if (std::exchange(activationObserved_, true)) return;
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive) installInMainMenu(menuBar_);
            });
}

void PresetsMenuController::setServices(Services services) {
    services_ = std::move(services);
    folderObservers_.clear();
    if (services_.favourites) {
        // The enabled states of the favourites items (and so their shortcut)
        // follow the browser between openings of the menu.
        auto& folders = quillmarsh::FolderManager::shared();
        const platform::SubscribeOptions onMain{.skipCurrent = true, .deliverOnMain = true};
        auto refill = [this](const auto&) {
            if (menu_ && !menuOpen_) rebuild();
        };
        folderObservers_.push_back(folders.folders.subscribe(refill, onMain));
        folderObservers_.push_back(folders.currentDirectory.subscribe(refill, onMain));
    }
    if (menu_) rebuild();
}

namespace {

// The question of a bulk apply as a modal warning with "Don’t ask again".
BulkAnswer askInMessageBox(std::string_view question) {
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8(question.data(), question.size()),
                    QString::fromUtf8(question.data(), question.size()), QMessageBox::NoButton,
                    QApplication::activeWindow());
    const BulkPresetAlertTexts texts = bulkPresetAlertTexts();
    box.setInformativeText(QString::fromStdString(texts.detail));
    QPushButton* apply =
        box.addButton(QString::fromStdString(texts.apply), QMessageBox::AcceptRole);
    box.addButton(QString::fromStdString(texts.cancel), QMessageBox::RejectRole);
    auto* dontAsk = new QCheckBox(QString::fromStdString(texts.dontAskAgain));
    box.setCheckBox(dontAsk);
    box.setDefaultButton(apply);
    box.exec();
    return {box.clickedButton() == apply, dontAsk->isChecked()};
}

}  // namespace

void PresetsMenuController::rebuild() {
    menu_->clear();
    const std::vector<platform::URL> selection =
        services_.selection ? services_.selection() : std::vector<platform::URL>{};
    const auto favourites =
        services_.favourites ? services_.favourites() : std::optional<FavouriteFolderState>{};
    using Kind = PresetsMenuEntry::Kind;
    for (const PresetsMenuEntry& entry :
         presetsMenuEntries(RawDevelopPresets::listPresets(), selection.size(), favourites)) {
        if (entry.kind == Kind::separator) {
            menu_->addSeparator();
            continue;
        }
        QAction* action = menu_->addAction(QString::fromStdString(entry.title));
        action->setEnabled(entry.enabled);
        action->setToolTip(QString::fromStdString(entry.toolTip));
        if (entry.thumbnail && platform::FileSystem::checkRegularFile(entry.thumbnail->path()))
            action->setIcon(menuThumbnail(entry.thumbnail->path()));
        switch (entry.kind) {
            case Kind::preset:
                action->setData(QString::fromStdString(entry.presetFile->path()));
                connect(action, &QAction::triggered, this,
                        [this, file = *entry.presetFile, title = entry.title] {
                            applyPreset(file, title);
                        });
                break;
            case Kind::addCurrentFolder:
                connect(action, &QAction::triggered, this, [this] {
                    if (services_.addCurrentFolder) services_.addCurrentFolder();
                });
                break;
            case Kind::removeCurrentFolder:
                action->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D));
                connect(action, &QAction::triggered, this, [this] {
                    if (services_.removeCurrentFolder) services_.removeCurrentFolder();
                });
                break;
            case Kind::noPresets:
            case Kind::separator:
                break;
        }
    }
    fitMenuIconsToThumbnails(*menu_);
}

void PresetsMenuController::applyPreset(const platform::URL& presetFile, const std::string& title) {
    const std::vector<platform::URL> targets =
        services_.selection ? services_.selection() : std::vector<platform::URL>{};
    if (targets.empty()) return;
    if (!RawDevelopPresets::readPreset(presetFile)) {
        (void)applyPresetToSelection(presetFile, title, targets, {});
        platform::playAlertSound();
        return;
    }
    if (services_.commandStillApplies &&
        !services_.commandStillApplies("Preset “" + title + "”", targets))
        return;
    (void)applyPresetToSelection(presetFile, title, targets,
                                 services_.confirm ? services_.confirm : askInMessageBox);
}

}  // namespace cameraraw
