// The "Presets" menu of the menu bar: the saved presets, applied to the
// browser's selection, and the favourites commands of the current folder. It
// is inserted once, after "Go" (see presetsMenuInsertionIndex), and refilled
// from presetsMenuEntries() each time it opens. Main thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/SharedInstance.hpp"
#include "platform/Subscription.hpp"
#include "raw-editor/PresetsMenuModel.hpp"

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
    // menu is already one of its menus. From then on it is inserted again
    // each time the program becomes active.
    void installInMainMenu(QMenuBar* menuBar);

    QMenu* menu() const { return menu_.get(); }

    // What the browser provides; installed by the main window. Without
    // favourites the menu shows no favourites items; with them it is refilled
    // when the favourites or the open folder change while it is closed.
    struct Services {
        std::function<std::vector<platform::URL>()> selection;
        std::function<std::optional<FavouriteFolderState>()> favourites;
        std::function<void()> addCurrentFolder;
        std::function<void()> removeCurrentFolder;
        // Whether a command given for these photos still fits the browser.
        std::function<bool(const std::string& action, const std::vector<platform::URL>&)>
            commandStillApplies;
        // Asks before a bulk apply; a message box when none is installed.
        BulkConfirmation confirm;
    };
    void setServices(Services services);

    ~PresetsMenuController() override;

private:
    PresetsMenuController();
    void rebuild();
    void applyPreset(const platform::URL& presetFile, const std::string& title);

    std::unique_ptr<QMenu> menu_;
    QPointer<QAction> menuItem_;
    QPointer<QMenuBar> menuBar_;
    std::vector<platform::Subscription> folderObservers_;
    bool menuOpen_ = false;
    bool activationObserved_ = false;
    Services services_;
};

}  // namespace cameraraw
