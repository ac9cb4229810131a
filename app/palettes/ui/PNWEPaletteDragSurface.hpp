// A transparent layer over a drawn palette control that reports raw pointer
// gestures in its own coordinates (origin top left): down, drag, up, double
// click and right click. Each gesture reaches the handlers once; a drag keeps
// reporting outside the layer until release (the pointer grab); it never
// takes keyboard focus. Main thread only.
#pragma once

#include <QWidget>
#include <functional>

#include "app/palettes/PaletteGeometry.hpp"

namespace quillmarsh {

class PNWEPaletteDragSurface final : public QWidget {
public:
    using Handler = std::function<void(PalettePoint)>;
    struct Handlers {
        Handler onDown, onDrag, onUp;
        Handler onDoubleClick, onRightClick;  // optional
    };

    explicit PNWEPaletteDragSurface(QWidget* parent = nullptr);

    void setHandlers(Handlers handlers) { handlers_ = std::move(handlers); }
    // Only new gestures wait for it: one under way keeps reporting its drags
    // and its release.
    void setGesturesEnabled(bool enabled) { enabled_ = enabled; }
    bool gesturesEnabled() const { return enabled_; }

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    Handlers handlers_;
    bool enabled_ = true;
    bool driving_ = false;
};

}  // namespace quillmarsh
