// A menu that reports every change of its highlighted entry, including to
// none: the mouse leaving the menu or resting on a separator, which Qt's own
// `hovered` signal leaves unsaid. The presets and LUT menus preview the
// highlighted entry and take the preview away when nothing is highlighted.
// Main thread.
#pragma once

#include <QMenu>
#include <QPointer>
#include <functional>

namespace cameraraw {

class HighlightMenu final : public QMenu {
public:
    explicit HighlightMenu(QWidget* parent = nullptr);
    explicit HighlightMenu(const QString& title, QWidget* parent = nullptr);

    // The entry now highlighted; nullptr when none is.
    void setOnHighlight(std::function<void(QAction*)> onHighlight);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void reportIfNone();

    std::function<void(QAction*)> onHighlight_;
    QPointer<QAction> reported_;
};

}  // namespace cameraraw
