// The grid area below the toolbar: a stack showing one notice, another
// listing's empty state, or the grid column (banner, the grid, the bottom
// bar), as a GridAreaContent decides. Widgets of other folders come from the
// given factories; the grid widget is handed in. Main thread only.
#pragma once

#include <QStackedWidget>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "app/shell/GridAreaModel.hpp"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quillmarsh {

class FolderManager;

class GridAreaView : public QStackedWidget {
    Q_OBJECT
public:
    struct Factories {
        std::function<QWidget*(const std::string& appKey, QWidget* parent)> suiteEmptyState;
        std::function<QWidget*(const ZelkoCollectionListing& info, QWidget* parent)>
            zelkoEmptyState;
        std::function<QWidget*(const std::string& appKey, QWidget* parent)> suiteBanner;
        std::function<QWidget*(QWidget* parent)> suiteInfoBar;
        std::function<QWidget*(QWidget* parent)> selectedPathBar;
    };

    // `grid` is placed in the grid column and owned from then on.
    GridAreaView(FolderManager& folderManager, QWidget* grid, Factories factories,
                 QWidget* parent = nullptr);

    using QWidget::update;
    // Shows what `content` chooses; parts made for an unchanged key are kept.
    void update(const GridAreaContent& content);
    GridAreaKind kindShown() const { return kind_; }

private:
    void showNotice(const GridAreaNotice& notice);
    void showReplaceable(QWidget*& slot, std::optional<std::string>& identity,
                         const std::string& wanted, const std::function<QWidget*()>& make);
    void showGridColumn(const GridAreaContent& content);

    FolderManager& folderManager_;
    Factories factories_;
    GridAreaKind kind_ = GridAreaKind::noFolder;

    QWidget* noticePage_ = nullptr;
    QLabel* noticeSymbol_ = nullptr;
    // The symbol's name and size the label shows, drawn again only when they change.
    std::optional<std::pair<std::string, int>> noticeSymbolShown_;
    QLabel* noticeText_ = nullptr;
    QLabel* noticeTally_ = nullptr;
    QPushButton* clearFilters_ = nullptr;

    QWidget* emptyStatePage_ = nullptr;
    std::optional<std::string> emptyStateIdentity_;

    QWidget* gridColumn_ = nullptr;
    QVBoxLayout* columnLayout_ = nullptr;
    QWidget* grid_ = nullptr;
    QWidget* banner_ = nullptr;
    std::optional<std::string> bannerKey_;
    QWidget* bottomBar_ = nullptr;
    std::optional<GridBottomBar> bottomBarKind_;
};

}  // namespace quillmarsh
