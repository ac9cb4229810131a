#include "app/palettes/ui/MGPalettePanel.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/palettes/MGPaletteController.hpp"
#include "app/palettes/PaletteSymbols.hpp"
#include "app/palettes/ui/MGPaletteControls.hpp"
#include "app/palettes/ui/PaletteBlurBehind.hpp"
#include "platform/WindowFrame.hpp"
#include "platform/qt/ElidedLabel.hpp"
#include "platform/qt/WindowFrameAutosave.hpp"

namespace quillmarsh {

namespace {

PaletteRect toRect(const QRect& r) {
    return {double(r.x()), double(r.y()), double(r.width()), double(r.height())};
}

// A borderless button showing one of the program's symbols in the secondary
// label colour.
QToolButton* chromeButton(QWidget* parent, std::string_view symbol, double points,
                          const QString& tip) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    setPaletteSymbol(button, symbol, points, parent->palette().color(QPalette::PlaceholderText));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    return button;
}

void dragTo(QWidget* window, QPoint global, QPoint offset) {
    window->move(global - offset);
}

}  // namespace

PaletteScreens currentPaletteScreens() {
    return {platform::qt::screenAreas()};
}

std::optional<PaletteRect> currentMainWindowFrame() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(window) && window->isVisible())
            return toRect(window->geometry());
    return std::nullopt;
}

MGPaletteHeaderDragArea::MGPaletteHeaderDragArea(QWidget* parent) : QWidget(parent) {}

void MGPaletteHeaderDragArea::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    offset_ = event->globalPosition().toPoint() - window()->pos();
}

void MGPaletteHeaderDragArea::mouseMoveEvent(QMouseEvent* event) {
    if (offset_) dragTo(window(), event->globalPosition().toPoint(), *offset_);
}

void MGPaletteHeaderDragArea::mouseReleaseEvent(QMouseEvent*) {
    if (!offset_) return;
    offset_.reset();
    if (auto* panel = dynamic_cast<MGPalettePanel*>(window())) panel->keepOnScreen();
}

void MGPaletteDragStrip::paintEvent(QPaintEvent*) {
    if (width() == 0) return;
    QPainter p(this);
    QColor groove = palette().color(QPalette::WindowText);
    groove.setAlphaF(0.35);
    const QColor light = QColor::fromRgbF(1, 1, 1, 0.18);
    // Each groove: a light line with a label-coloured one under it.
    const double middle = height() / 2.0;
    for (double top : {middle - 2.5, middle + 0.5}) {
        p.fillRect(QRectF(0, top, width(), 1), light);
        p.fillRect(QRectF(0, top + 1, width(), 1), groove);
    }
}

MGPaletteChromeView::MGPaletteChromeView(const QString& title, QWidget* content,
                                         std::function<void()> onClose)
    : onClose_(std::move(onClose)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* top = new QWidget(this);
    top->setFixedHeight(10);
    auto* topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(4, 0, 4, 0);
    topRow->setSpacing(5);
    closeButton_ = chromeButton(top, palettesymbols::close, 7, "Close");
    closeButton_->setFixedSize(10, 10);
    QObject::connect(closeButton_, &QToolButton::clicked, this, [this] {
        if (onClose_)
            onClose_();
        else
            window()->close();
    });
    topRow->addWidget(closeButton_);
    topRow->addWidget(new MGPaletteDragStrip(top), 1);
    column->addWidget(top);
    column->addWidget(makePaletteDivider(this));

    auto* bar = new MGPaletteHeaderDragArea(this);
    bar->setFixedHeight(23);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 0, 6, 0);
    barRow->setSpacing(4);
    title_ = new platform::qt::ElidedLabel(Qt::ElideRight, bar);
    title_->setText(title);
    title_->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont font = title_->font();
    font.setPointSizeF(10);
    font.setWeight(QFont::Medium);
    title_->setFont(font);
    title_->setForegroundRole(QPalette::PlaceholderText);
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    barRow->addWidget(title_, 1);
    optionsButton_ = chromeButton(bar, palettesymbols::options, 9, "Options");
    optionsButton_->setFixedSize(22, 15);
    optionsButton_->hide();
    QObject::connect(optionsButton_, &QToolButton::clicked, this, [this] {
        if (!menuBuilder_) return;
        if (QMenu* menu = menuBuilder_()) {
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(optionsButton_->mapToGlobal(QPoint(0, optionsButton_->height() + 3)));
        }
    });
    barRow->addWidget(optionsButton_);
    column->addWidget(bar);
    column->addWidget(makePaletteDivider(this));
    if (content) column->addWidget(content);
}

void MGPaletteChromeView::addResizeGrip(bool width, bool height) {
    grip_ = new MGPaletteResizeGrip(width, height, this);
    grip_->raise();
    grip_->move(this->width() - 15, this->height() - 15);
    grip_->show();
}

void MGPaletteChromeView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (grip_) grip_->move(width() - 15, height() - 15);
}

MGPaletteResizeGrip::MGPaletteResizeGrip(bool width, bool height, QWidget* parent)
    : QWidget(parent), width_(width), height_(height) {
    setFixedSize(15, 15);
    setCursor(width && height ? Qt::CrossCursor : (height ? Qt::SizeVerCursor : Qt::SizeHorCursor));
}

void MGPaletteResizeGrip::mousePressEvent(QMouseEvent* event) {
    const QPointF at = event->globalPosition();
    grab_ = beginPaletteResize(toRect(window()->geometry()), {at.x(), at.y()});
}

void MGPaletteResizeGrip::mouseMoveEvent(QMouseEvent* event) {
    if (!grab_) return;
    QWidget* w = window();
    const QPointF at = event->globalPosition();
    std::optional<PaletteRect> visible;
    if (QScreen* screen = w->screen()) visible = toRect(screen->availableGeometry());
    if (const auto next =
            paletteResizeFrame(*grab_, toRect(w->geometry()), {at.x(), at.y()}, width_, height_,
                               w->minimumWidth(), w->minimumHeight(), visible))
        w->setGeometry(static_cast<int>(next->x), static_cast<int>(next->y),
                       static_cast<int>(next->width), static_cast<int>(next->height));
}

void MGPaletteResizeGrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    QColor stroke = palette().color(QPalette::WindowText);
    stroke.setAlphaF(0.45);
    p.setPen(QPen(stroke, 1));
    for (double a = 4; a <= width() - 3; a += 3.5)
        p.drawLine(QPointF(width() - 3, height() - a), QPointF(width() - a, height() - 3));
}

void MGPaletteChromeView::setMenuBuilder(std::function<QMenu*()> builder) {
    menuBuilder_ = std::move(builder);
    optionsButton_->setVisible(static_cast<bool>(menuBuilder_));
}

MGPalettePanel::MGPalettePanel(const MGPaletteEnvironment::PanelRequest& request, QWidget* content)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      onCloseRequested(request.onClose),
      frameKey_(request.frameKey) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Rounded by its mask; its corners see through only where the desktop composites.
    if (desktopComposites()) setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(QString::fromStdString(request.title));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (request.title.empty()) {
        draggableBackground_ = true;
        if (content) layout->addWidget(content);
    } else {
        chrome_ = new MGPaletteChromeView(QString::fromStdString(request.title), content,
                                          request.onClose);
        layout->addWidget(chrome_);
    }
    // The content's fitting height, or the palette's own when it gives none.
    const int fitting =
        content ? std::max({content->sizeHint().height(), content->minimumSizeHint().height(),
                            content->minimumHeight()})
                : 0;
    const int contentHeight = fitting > 1 ? fitting : static_cast<int>(request.fallbackHeight);
    const int width = static_cast<int>(request.contentWidth);
    const int height = contentHeight + (chrome_ ? MGPaletteChromeView::headerHeight : 0);
    if (content) content->setFixedWidth(width);
    setMinimumSize(width, height);
    resize(width, height);
    restoreFrame();
}

PaletteRect MGPalettePanel::frame() const {
    return toRect(geometry());
}

void MGPalettePanel::setOrigin(PalettePoint origin) {
    move(static_cast<int>(std::lround(origin.x)), static_cast<int>(std::lround(origin.y)));
}

void MGPalettePanel::centre() {
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void MGPalettePanel::orderFront() {
    show();
    raise();
}

void MGPalettePanel::orderOut() {
    // A field being edited ends its editing first.
    if (QWidget* focused = focusWidget()) focused->clearFocus();
    hide();
}

void MGPalettePanel::keepOnScreen() {
    const auto area = paletteScreenFrame(frame(), currentPaletteScreens());
    if (!area) return;
    if (const auto origin = keepPaletteOnScreen(frame(), *area)) setOrigin(*origin);
}

void MGPalettePanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Escape) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (onCloseRequested)
        onCloseRequested();
    else
        close();
}

void MGPalettePanel::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    saveFrame();
    if (onMoved) onMoved();
}

void MGPalettePanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyShape();
}

void MGPalettePanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    applyShape();
}

double MGPalettePanel::radius() const {
    return draggableBackground_ ? stripCornerRadius : cornerRadius;
}

void MGPalettePanel::applyShape() {
    const auto strips = roundedPanelStrips(width(), height(), radius());
    QRegion shape;
    for (const PaletteRect& r : strips)
        shape += QRect(static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.width),
                       static_cast<int>(r.height));
    setMask(shape);
    // The tools strip is a plain view in its own colour: no blur behind it.
    if (!draggableBackground_ && testAttribute(Qt::WA_WState_Created))
        blurredBehind_ = requestBlurBehind(*this, strips);
}

void MGPalettePanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), radius(), radius());
    if (draggableBackground_) {
        p.fillPath(path, QColor::fromRgbF(0.23, 0.23, 0.23, 0.96));
        return;
    }
    // Over a blurred backdrop the tint lets it show through, as the window
    // material does; without one it stays nearly opaque to keep the content
    // legible over whatever lies behind.
    p.fillPath(path, QColor::fromRgbF(0.16, 0.16, 0.17, blurredBehind_ ? 0.78 : 0.96));
}

void MGPalettePanel::mousePressEvent(QMouseEvent* event) {
    if (draggableBackground_ && event->button() == Qt::LeftButton)
        dragOffset_ = event->globalPosition().toPoint() - pos();
}

void MGPalettePanel::mouseMoveEvent(QMouseEvent* event) {
    if (dragOffset_) dragTo(this, event->globalPosition().toPoint(), *dragOffset_);
}

// Dragged by its background, the strip stays where it is dropped.
void MGPalettePanel::mouseReleaseEvent(QMouseEvent*) {
    dragOffset_.reset();
}

void MGPalettePanel::saveFrame() const {
    if (frameKey_.empty() || !QWidget::isVisible()) return;
    MGPaletteController::defaults().set(frameKey_,
                                        platform::Value(platform::windowFrameText(frame())));
}

void MGPalettePanel::restoreFrame() {
    if (frameKey_.empty()) return;
    const auto stored = MGPaletteController::defaults().stringForKey(frameKey_);
    if (!stored) return;
    if (const auto saved = platform::parseWindowFrameText(*stored))
        move(static_cast<int>(saved->x), static_cast<int>(saved->y));
}

}  // namespace quillmarsh
