/*
 * Turns mouse events on the divider strip into changes of a stored fraction, and lays both parts
 * out from it. The strip hands its events to a SplitHandleMouse, which asks the split for a new
 * handle at each press and feeds a gesture with them. The gesture calls back into that handle,
 * whose drag action updates the split value first and then places the children, so the layout
 * follows the value just set.
 */
#include "app/sidebarsections/ui/VStackSplitView.hpp"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace quillmarsh {

SplitHandleMouse::SplitHandleMouse(std::function<SplitHandleGesture::Handle()> handle)
    : handle_(std::move(handle)) {}

SplitHandleMouse::~SplitHandleMouse() {
    disappeared();
}

void SplitHandleMouse::press(const QMouseEvent& event) {
    // Another press during a drag must not replace the gesture, which holds the state its release
    // needs.
    if (isDragging()) return;
    auto handle = handle_ ? handle_() : SplitHandleGesture::Handle{};
    // Qt stacks override cursors for the whole application, so each one set needs its own restore.
    gesture_ = std::make_unique<SplitHandleGesture>(
        std::move(handle),
        SplitHandleGesture::Cursor{
            [] { QGuiApplication::setOverrideCursor(Qt::SizeVerCursor); },
            [] { QGuiApplication::restoreOverrideCursor(); }});
    // Screen coordinates: the handle moves with the divider while it drags.
    gesture_->press(event.globalPosition().x(), event.globalPosition().y());
}

void SplitHandleMouse::move(const QMouseEvent& event) {
    if (gesture_ && event.buttons().testFlag(Qt::LeftButton))
        gesture_->move(event.globalPosition().x(), event.globalPosition().y());
}

void SplitHandleMouse::release() {
    if (gesture_) gesture_->release();
}

void SplitHandleMouse::doubleClick() {
    const auto handle = handle_ ? handle_() : SplitHandleGesture::Handle{};
    // A double click needs no running gesture; it asks for its own handle.
    if (handle.reset) handle.reset();
}

void SplitHandleMouse::disappeared() {
    if (gesture_) gesture_->disappeared();
}

namespace {

// The clear strip over the divider line that carries the split's gestures.
class SplitStrip final : public QWidget {
public:
    SplitStrip(VStackSplitView& split, QWidget* parent)
        : QWidget(parent), mouse_([&split] { return split.handle(); }) {
        setCursor(Qt::SizeVerCursor);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override { mouse_.press(*event); }
    void mouseMoveEvent(QMouseEvent* event) override { mouse_.move(*event); }
    void mouseReleaseEvent(QMouseEvent*) override { mouse_.release(); }
    void mouseDoubleClickEvent(QMouseEvent*) override { mouse_.doubleClick(); }
    void hideEvent(QHideEvent*) override { mouse_.disappeared(); }

private:
    SplitHandleMouse mouse_;
};

}  // namespace

VStackSplitView::VStackSplitView(QWidget* top, QWidget* bottom, platform::UserDefaults& defaults,
                                 platform::DefaultsKey<double> key, QWidget* parent)
    : QWidget(parent), split_(defaults, key), top_(top), bottom_(bottom) {
    top_->setParent(this);
    bottom_->setParent(this);
    strip_ = new SplitStrip(*this, this);
    strip_->setObjectName("SplitStrip");
}

VStackSplitView::~VStackSplitView() = default;

SplitHandleGesture::Handle VStackSplitView::handle() {
    return {.begin = [this] { split_.begin(splitHeight()); },
            .drag =
                [this](double dy) {
                    split_.drag(splitHeight(), dy);
                    place();
                },
            .end = [] {},
            .reset =
                [this] {
                    split_.reset();
                    place();
                },
            .isAvailable = true};
}

void VStackSplitView::resizeEvent(QResizeEvent*) {
    place();
}

void VStackSplitView::place() {
    const double height = splitHeight();
    // At a view height of 1001 and a shown fraction of 0.6, the split height is 1000: the top
    // takes rows 0 to 599, the line row 600 and the bottom the 400 rows from 601.
    const int topHeight = int(std::lround(height * split_.shown(height)));
    top_->setGeometry(0, 0, width(), topHeight);
    lineY_ = topHeight;
    bottom_->setGeometry(0, topHeight + 1, width(), std::max(0, int(height) - topHeight));
    strip_->setGeometry(0, lineY_ - stripHeight / 2, width(), stripHeight);
    // The strip overlaps both parts and must lie above them to receive the mouse there.
    strip_->raise();
    update();
}

void VStackSplitView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(QRect(0, lineY_, width(), 1), palette().color(QPalette::Mid));
}

}  // namespace quillmarsh
