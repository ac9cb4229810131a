// The sidebar's vertical split: an upper and a lower part with a 1 pt
// divider between them, whose 8 pt strip (and any other handle the split
// hands out, such as the filter panel's "Catalog" bar) moves the divider. The
// fraction is stored in the user defaults on every drag movement and clamped
// when shown (the upper part keeps 140 pt, the lower 96 pt); a double click
// stores 0.6. While a drag runs the resize cursor is pushed once. Main thread.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "app/sidebarsections/SidebarGeometry.hpp"
#include "platform/UserDefaults.hpp"

class QMouseEvent;

namespace quillmarsh {

// A split handle's gestures on a widget: press, move, release and double
// click in, the handle's actions and the override cursor out. The handle is
// asked for anew at every press.
class SplitHandleMouse {
public:
    explicit SplitHandleMouse(std::function<SplitHandleGesture::Handle()> handle);
    ~SplitHandleMouse();
    void press(const QMouseEvent& event);
    void move(const QMouseEvent& event);
    void release();
    void doubleClick();
    void disappeared();
    bool isDragging() const { return gesture_ && gesture_->isDragging(); }

private:
    std::function<SplitHandleGesture::Handle()> handle_;
    std::unique_ptr<SplitHandleGesture> gesture_;
};

class VStackSplitView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int stripHeight = 8;

    // Takes ownership of both parts.
    VStackSplitView(QWidget* top, QWidget* bottom, platform::UserDefaults& defaults,
                    platform::DefaultsKey<double> key, QWidget* parent = nullptr);
    ~VStackSplitView() override;

    // The handle for the split's current height; available.
    SplitHandleGesture::Handle handle();
    double storedFraction() const { return split_.stored(); }
    // The height the fraction is taken of: the view's less the divider line.
    double splitHeight() const { return std::max(0, height() - 1); }
    QWidget* top() const { return top_; }
    QWidget* bottom() const { return bottom_; }
    QWidget* strip() const { return strip_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place();

    SidebarSplit split_;
    QWidget* top_ = nullptr;
    QWidget* bottom_ = nullptr;
    QWidget* strip_ = nullptr;
    int lineY_ = 0;
};

}  // namespace quillmarsh
