// The main window's toolbar row: navigation, title, subfolder toggle and
// grouping menu, thumbnail size, count, search field and the "More" menu,
// drawn from a MainToolbarLayout and forwarding the user's actions to the
// folder manager and the given callbacks. Main thread only.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/shell/MainToolbarModel.hpp"

class QAction;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QSlider;
class QToolButton;

namespace quillmarsh {

class FolderManager;
class GridGroupMenu;

class MainToolbar : public QWidget {
    Q_OBJECT
public:
    static constexpr int spacing = 8;

    // Widgets of other folders, made when first needed; empty: nothing shown.
    struct Factories {
        std::function<QWidget*(QWidget* parent)> searchField;
        std::function<QWidget*(const std::string& appKey, QWidget* parent)> suiteCount;
        std::function<QWidget*(std::int64_t shown, std::int64_t total, QWidget* parent)> zelkoCount;
    };
    struct Actions {
        std::function<void(double)> setThumbnailSize;  // the root's "thumbnailSize"
        std::function<void()> toggleLog;               // flips showCacheLog
        std::function<void()> checkForUpdates;         // BTUpdater::shared() when empty
    };

    MainToolbar(FolderManager& folderManager, Factories factories, Actions actions,
                QWidget* parent = nullptr);

    using QWidget::update;
    // Rebuilds the row from the inputs.
    void update(const MainToolbarInputs& inputs);
    const MainToolbarLayout& layoutShown() const { return layout_; }

private:
    void applyTitle(const MainToolbarLayout::Title& title);
    void applyCount(const MainToolbarLayout& layout);

    FolderManager& folderManager_;
    Factories factories_;
    Actions actions_;
    MainToolbarLayout layout_;

    QToolButton* back_ = nullptr;
    QToolButton* forward_ = nullptr;
    QToolButton* up_ = nullptr;
    QWidget* title_ = nullptr;
    QLabel* sparkles_ = nullptr;
    QLabel* titleText_ = nullptr;
    QLabel* updating_ = nullptr;
    QWidget* subfolders_ = nullptr;
    QCheckBox* subfolderToggle_ = nullptr;
    GridGroupMenu* groupMenu_ = nullptr;
    QWidget* sizeControl_ = nullptr;
    QSlider* sizeSlider_ = nullptr;
    QWidget* count_ = nullptr;
    QHBoxLayout* countRow_ = nullptr;
    QWidget* countContent_ = nullptr;
    std::optional<std::string> countIdentity_;  // what countContent_ was made for
    QWidget* search_ = nullptr;
    QToolButton* more_ = nullptr;
    QAction* logItem_ = nullptr;
    QAction* updatesItem_ = nullptr;
    bool updatingControls_ = false;
};

}  // namespace quillmarsh
