/*
 * Runs a lazily built tool window through one controller: the panel passes its key, move, resize
 * and close events on, and the controller decides what is shown and stored. The visibility key
 * follows what the user asked for, so show(), hide(), toggle() and an ordinary close write it,
 * while hiding for an inactive program and closing at quit do not. hiddenWhileInactive_ remembers
 * the first of these, quitting_ the second. There is no frame to save before ensurePanel() has
 * run; show() calls it itself.
 */
#include "app/feedback/ui/PNWEFeedbackPaletteController.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWindow>
#include <string>

#include "app/feedback/FeedbackDefaults.hpp"
#include "app/feedback/FeedbackPaletteGeometry.hpp"
#include "app/feedback/FeedbackTexts.hpp"
#include "app/feedback/PNWEFeedbackChatVM.hpp"
#include "app/feedback/PNWEFeedbackQueue.hpp"
#include "app/feedback/ui/PNWEFeedbackPaletteRoot.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/qt/WindowFrameAutosave.hpp"

namespace quillmarsh {

namespace {

void writeVisible(bool visible) {
    platform::UserDefaults::standard().set(FeedbackDefaults::paletteVisible.key(),
                                           platform::Value(visible));
}

// Notes the application's quit event.
class QuitWatch final : public QObject {
public:
    explicit QuitWatch(bool& quitting) : quitting_(quitting) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A filter on the application object sees the events of other objects too, hence the test
        // of the receiver. Returning false lets the event go on.
        if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit)
            quitting_ = true;
        return false;
    }

private:
    bool& quitting_;
};

platform::Rect rectOf(const QRect& r) {
    return {double(r.x()), double(r.y()), double(r.width()), double(r.height())};
}

// The window the palette goes beside: the main window, else a visible one.
std::optional<platform::Rect> referenceFrame(const QWidget* panel) {
    const QWidget* visible = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // The panel is a top-level widget itself and must not be its own reference.
        if (window == panel || !window->isVisible()) continue;
        if (qobject_cast<QMainWindow*>(window)) return rectOf(window->frameGeometry());
        if (!visible) visible = window;
    }
    if (visible) return rectOf(visible->frameGeometry());
    return std::nullopt;
}

}  // namespace

// It has no parent, so nothing in Qt deletes it; the controller's destructor does.
PNWEFeedbackPalettePanel::PNWEFeedbackPalettePanel()
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint) {
    setWindowTitle(QString::fromStdString(FeedbackTexts::text("Feedback")));
    setPalette(PNWEFeedbackPaletteRoot::darkPalette());
    setAutoFillBackground(true);
    setMinimumSize(300, 380);
    resize(330, 460);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    root_ = new PNWEFeedbackPaletteRoot(
        PNWEFeedbackChatVM::shared(), PNWEFeedbackPaletteSettings::shared(),
        PNWEFeedbackQueue::shared().pendingCount,
        [] { return PNWEFeedbackQueue::shared().isSetUp(); }, this);
    layout->addWidget(root_);
}

// A close only hides the panel, as it is not set to delete itself, so a later show() reuses it
// with its contents.
void PNWEFeedbackPalettePanel::closeEvent(QCloseEvent* event) {
    PNWEFeedbackPaletteController::shared().panelClosed();
    QWidget::closeEvent(event);
}

void PNWEFeedbackPalettePanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        PNWEFeedbackPaletteController::shared().hide();
        return;
    }
    // The palette is a window of its own: the main window's menu shortcuts
    // would not reach it.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier) &&
        PNWEFeedbackPaletteController::shared().forwardUnhandledKey(
            QKeySequence(event->keyCombination()))) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Moves of a hidden panel, such as the placing in ensurePanel(), are not stored.
void PNWEFeedbackPalettePanel::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (isVisible()) PNWEFeedbackPaletteController::shared().saveFrame();
}

void PNWEFeedbackPalettePanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (isVisible()) PNWEFeedbackPaletteController::shared().saveFrame();
}

void PNWEFeedbackPalettePanel::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    event->accept();
    // The window manager moves it where it can; otherwise the panel follows the pointer.
    if (windowHandle() && windowHandle()->startSystemMove()) return;
    // pos() and move() both count the window frame, so the panel keeps its place under the
    // pointer. Pressed at (500, 300) with the panel at (420, 260), dragFrom_ is (80, 40); the
    // pointer at (510, 320) then puts the panel at (430, 280).
    dragFrom_ = event->globalPosition() - QPointF(pos());
}

void PNWEFeedbackPalettePanel::mouseMoveEvent(QMouseEvent* event) {
    if (!dragFrom_) return QWidget::mouseMoveEvent(event);
    move((event->globalPosition() - *dragFrom_).toPoint());
}

void PNWEFeedbackPalettePanel::mouseReleaseEvent(QMouseEvent* event) {
    if (!dragFrom_) return QWidget::mouseReleaseEvent(event);
    dragFrom_.reset();
}

PNWEFeedbackPaletteController& PNWEFeedbackPaletteController::shared() {
    return platform::SharedInstance<PNWEFeedbackPaletteController>::get();
}

// QuitWatch only binds a reference here and reads nothing, as quitting_ is declared after context_
// and gets its false later. context_ is also the connection's receiver object, so the lambda does
// not run once the controller is gone.
PNWEFeedbackPaletteController::PNWEFeedbackPaletteController()
    : context_(std::make_unique<QuitWatch>(quitting_)) {
    // The palette hides while the program is inactive and comes back with it;
    // the visibility key is left alone.
    // Quitting closes every window before aboutToQuit; the quit event that
    // starts it comes first.
    if (auto* core = QCoreApplication::instance()) core->installEventFilter(context_.get());
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QObject::connect(app, &QGuiApplication::applicationStateChanged, context_.get(),
                         [this](Qt::ApplicationState state) {
                             if (!panel_) return;
                             if (state == Qt::ApplicationActive) {
                                 // The panel's own show(), not the controller's, which would also
                                 // raise it, focus the composer and write the key.
                                 if (hiddenWhileInactive_) panel_->show();
                                 hiddenWhileInactive_ = false;
                             } else if (panel_->isVisible()) {
                                 // Only a visible panel sets the flag, so one the user closed
                                 // stays closed. When a second inactive state follows, the panel
                                 // is already hidden and the flag stays true.
                                 hiddenWhileInactive_ = true;
                                 panel_->hide();
                             }
                         });
}

PNWEFeedbackPaletteController::~PNWEFeedbackPaletteController() { delete panel_.data(); }

PNWEFeedbackPalettePanel* PNWEFeedbackPaletteController::ensurePanel() {
    if (panel_) return panel_;
    building_ = true;
    auto* panel = new PNWEFeedbackPalettePanel();
    const std::string saved =
        platform::UserDefaults::standard().value(FeedbackPaletteKeys::paletteFrame);
    // A view into `saved`, which therefore has to live until placePalettePanel() returns. With
    // nothing saved it stays empty.
    std::optional<std::string_view> savedFrame;
    if (!saved.empty()) savedFrame = saved;
    const platform::Rect frame =
        placePalettePanel(savedFrame, {double(panel->width()), double(panel->height())},
                          referenceFrame(panel), platform::qt::screenAreas());
    panel->setGeometry(int(frame.x), int(frame.y), int(frame.width), int(frame.height));
    panel_ = panel;
    building_ = false;
    return panel_;
}

void PNWEFeedbackPaletteController::show() {
    auto* panel = ensurePanel();
    hiddenWhileInactive_ = false;
    panel->show();
    panel->raise();
    panel->activateWindow();
    panel->root()->setFocus(Qt::ActiveWindowFocusReason);  // the composer
    writeVisible(true);
}

void PNWEFeedbackPaletteController::toggle() {
    if (isVisible()) {
        panel_->hide();
        writeVisible(false);
    } else {
        show();
    }
}

void PNWEFeedbackPaletteController::hide() {
    if (panel_) panel_->hide();
    // Otherwise the next activation would bring back a palette that was hidden on request.
    hiddenWhileInactive_ = false;
    writeVisible(false);
}

void PNWEFeedbackPaletteController::restoreIfVisible() {
    if (platform::UserDefaults::standard().value(FeedbackDefaults::paletteVisible)) show();
}

void PNWEFeedbackPaletteController::saveFrame() {
    if (!panel_ || building_) return;
    // geometry() leaves out the window frame, as does the setGeometry() in ensurePanel(), so a
    // saved frame comes back without shifting by the title bar.
    platform::UserDefaults::standard().set(FeedbackPaletteKeys::paletteFrame.key(),
                                           platform::Value(rectText(rectOf(panel_->geometry()))));
}

void PNWEFeedbackPaletteController::setUnhandledKeys(
    std::function<bool(const QKeySequence&)> target) {
    unhandledKeys_ = std::move(target);
}

bool PNWEFeedbackPaletteController::forwardUnhandledKey(const QKeySequence& keys) const {
    return unhandledKeys_ && unhandledKeys_(keys);
}

// Runs inside closeEvent(), with the panel still there, so its last frame is stored at quit as
// well.
void PNWEFeedbackPaletteController::panelClosed() {
    saveFrame();
    if (!quitting_) writeVisible(false);
}

bool PNWEFeedbackPaletteController::isVisible() const {
    return panel_ && panel_->isVisible();
}

}  // namespace quillmarsh
