// The floating panel of a palette and its compact chrome: a 10-point row with
// the close button and a drag strip, a 23-point title bar, then the palette's
// content; 35 points above the content in all. The panel floats over the
// editor without taking the keyboard from it, is dragged by its header and
// kept on screen, remembers its frame in the defaults, and turns Esc into its
// close request. Main thread only.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "app/palettes/MGPaletteOwner.hpp"

class QLabel;
class QMenu;
class QToolButton;

namespace quillmarsh {

// Screens' visible areas, the main screen first.
PaletteScreens currentPaletteScreens();
// The frame of the application's main window while it is shown.
std::optional<PaletteRect> currentMainWindowFrame();

class MGPaletteChromeView final : public QWidget {
public:
    static constexpr int headerHeight = 35;

    MGPaletteChromeView(const QString& title, QWidget* content, std::function<void()> onClose);

    // Shows the options button while a builder is set; the menu is built
    // afresh on each click.
    void setMenuBuilder(std::function<QMenu*()> builder);
    // A 15-point grip in the lower right corner that resizes the window.
    void addResizeGrip(bool width, bool height);
    QToolButton* closeButton() const { return closeButton_; }
    QToolButton* optionsButton() const { return optionsButton_; }
    QLabel* titleLabel() const { return title_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* grip_ = nullptr;
    std::function<void()> onClose_;
    std::function<QMenu*()> menuBuilder_;
    QToolButton* closeButton_;
    QToolButton* optionsButton_;
    QLabel* title_;
};

class MGPalettePanel final : public QWidget, public MGPalettePanelPort {
public:
    // With a title, the content sits under the chrome; without one it fills
    // the panel and the panel is dragged by its background.
    MGPalettePanel(const MGPaletteEnvironment::PanelRequest& request, QWidget* content);

    std::function<void()> onCloseRequested;
    std::function<void()> onMoved;
    MGPaletteChromeView* chrome() const { return chrome_; }

    PaletteRect frame() const override;
    void setOrigin(PalettePoint origin) override;
    void centre() override;
    void orderFront() override;
    void orderOut() override;
    bool isVisible() const override { return QWidget::isVisible(); }

    // Called when a drag by the header or the drag strip ends.
    void keepOnScreen();

    static constexpr double cornerRadius = 9;
    // A panel without chrome (the tools strip).
    static constexpr double stripCornerRadius = 16;
    // Whether the desktop was asked to blur what lies behind the panel.
    bool blurredBehind() const { return blurredBehind_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void saveFrame() const;
    // The rounded shape, and the blur behind it where the desktop offers one.
    void applyShape();
    double radius() const;
    void restoreFrame();

    std::string frameKey_;
    MGPaletteChromeView* chrome_ = nullptr;
    bool draggableBackground_ = false;
    bool blurredBehind_ = false;
    std::optional<QPoint> dragOffset_;
};

// Resizes its window by the lower right corner, the top left staying put.
class MGPaletteResizeGrip final : public QWidget {
public:
    MGPaletteResizeGrip(bool width, bool height, QWidget* parent);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool width_;
    bool height_;
    std::optional<PaletteResizeGrab> grab_;
};

// Drags its window on press and keeps the panel on screen on release;
// draws nothing.
class MGPaletteHeaderDragArea : public QWidget {
public:
    explicit MGPaletteHeaderDragArea(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::optional<QPoint> offset_;
};

// The drag area beside the close button, drawn as two grooves.
class MGPaletteDragStrip final : public MGPaletteHeaderDragArea {
public:
    using MGPaletteHeaderDragArea::MGPaletteHeaderDragArea;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace quillmarsh
