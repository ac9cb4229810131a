// The RAW editor view on screen: a QWidget that paints the view's state
// mirror (picture, status line, develop panel) and hands its events to the
// view's logic, one model call per event. Owns the view; GUI thread.
#pragma once

#include <QImage>
#include <QWidget>
#include <memory>
#include <optional>

#include "raw-editor/MGDaveRodEditView.hpp"
#include "raw-editor/ui/PanelPainter.hpp"
#include "raw-editor/ui/RawDrawing.hpp"

namespace cameraraw {

class ScopeView;

class RawEditWidget : public QWidget {
public:
    RawEditWidget(const platform::URL& url, std::optional<platform::URL> previewSource = {},
                  MGDaveRodEditView::Ports ports = MGDaveRodEditView::defaultPorts(),
                  QWidget* parent = nullptr);
    // A view of `variant` (the system-engine editor takes no preview source).
    RawEditWidget(EditorVariant variant, const platform::URL& url,
                  MGDaveRodEditView::Ports ports = MGDaveRodEditView::defaultPorts(),
                  QWidget* parent = nullptr);
    ~RawEditWidget() override;

    MGDaveRodEditView& view() { return *view_; }
    // The scope, wheels and crop overlay painters of the companion views.
    PanelPainterHooks& painterHooks() { return hooks_; }
    // Empties the vectorscope widget until the view delivers a new scope.
    void clearScope();

protected:
    // Touchpad pinches (native zoom gestures) reach the view's zoom.
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    RawEditWidget(EditorVariant variant, const platform::URL& url,
                  std::optional<platform::URL> previewSource, MGDaveRodEditView::Ports ports,
                  QWidget* parent);
    void syncScale();
    // The cursor the view wants where the pointer is.
    void syncCursor();
    void optionKeyChanged(QKeyEvent* event, bool down);
    // The vectorscope widget over the panel's scope rectangle, fed the
    // view's latest scope.
    void syncScope();
    static MGRawModifiers modifiers(Qt::KeyboardModifiers m);

    std::shared_ptr<MGDaveRodEditView> view_;
    RawPanelFonts fonts_;
    PanelPainterHooks hooks_;
    QImage frameImage_;
    std::uint64_t frameSerial_ = 0;
    bool frameDeep_ = false;
    bool haveFrame_ = false;
    ScopeView* scope_ = nullptr;
    std::uint64_t scopeSerial_ = 0;
};

}  // namespace cameraraw
