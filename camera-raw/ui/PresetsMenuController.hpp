// The "Presets" menu of the menu bar. Until saved presets exist it holds one
// disabled item; it is inserted once, after "Go" (see presetsMenuInsertionIndex).
// Main thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <memory>

#include "platform/SharedInstance.hpp"

class QAction;
class QMenu;
class QMenuBar;

namespace cameraraw {

class PresetsMenuController : public QObject {
    Q_OBJECT

public:
    // Created on first use; lives for the process.
    static PresetsMenuController& shared();
    static std::shared_ptr<PresetsMenuController> makeSharedInstance();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;

    // Inserts the menu into `menuBar`; nothing without a menu bar or when the
    // menu is already one of its menus.
    void installInMainMenu(QMenuBar* menuBar);

    QMenu* menu() const { return menu_.get(); }

    ~PresetsMenuController() override;

private:
    PresetsMenuController();
    void rebuild();

    std::unique_ptr<QMenu> menu_;
    QPointer<QAction> menuItem_;
};

}  // namespace cameraraw
