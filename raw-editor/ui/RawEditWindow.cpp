#include "raw-editor/ui/RawEditWindow.hpp"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QCursor>
#include <QFileDialog>
#include <QIcon>
#include <QImage>
#include <QInputDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QWindow>

#include "app/log/FileLogger.hpp"
#include "camera-raw/MGRawDevelopRenderer.hpp"
#include "camera-raw/RawDevelopInputs.hpp"
#include "platform/AlertSound.hpp"
#include "platform/DispatchQueue.hpp"
#include "raw-editor/RawEditWindowPresentation.hpp"
#include "raw-editor/ui/HighlightMenu.hpp"
#include "raw-editor/ui/MenuThumbnails.hpp"
#include "raw-editor/ui/RawEditWidget.hpp"
#include "raw-editor/ui/ToneCurveEditorView.hpp"

namespace cameraraw {

namespace {

QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

class RawEditWindowWidget;

// Which windows are editors (never sheet hosts).
std::vector<QPointer<QWidget>>& editorWidgets() {
    static std::vector<QPointer<QWidget>> widgets;
    return widgets;
}

RawEditFloatingButton& floatingButtonMaker() {
    static RawEditFloatingButton maker;
    return maker;
}

}  // namespace

bool isRawEditorWindow(const QWidget* w) {
    return w && std::ranges::any_of(editorWidgets(), [w](const auto& p) { return p.data() == w; });
}

namespace {

class RawEditWindowWidget final : public QWidget {
public:
    RawEditWindowWidget(const RawEditWindowRequest& request,
                        std::weak_ptr<RawEditWindowController> controller)
        : QWidget(nullptr, Qt::Window), controller_(std::move(controller)) {
        setAttribute(Qt::WA_DeleteOnClose, false);
        setWindowTitle(qt(request.title));
        setMinimumSize(int(rawEditorMinimumSize.width), int(rawEditorMinimumSize.height));
        setStyleSheet("background-color: rgb(18, 18, 18);");
        // The curve widget follows the panel on every redraw (scrolling, sections).
        MGDaveRodEditView::Ports ports = request.ports;
        QPointer<RawEditWindowWidget> self(this);
        ports.needsDisplay = [self, previous = std::move(ports.needsDisplay)] {
            if (previous) previous();
            if (!self || !self->edit_) return;
            self->layoutCurve();
        };
        edit_ = request.variant == EditorVariant::systemEngine
                    ? new RawEditWidget(request.variant, request.url, std::move(ports), this)
                    : new RawEditWidget(request.url, request.previewSource, std::move(ports), this);
        curveClip_ = new QWidget(edit_);
        curve_ = new ToneCurveEditorView(curveClip_);
        curveClip_->hide();
        if (const auto& make = floatingButtonMaker()) floating_ = make(edit_);
        std::weak_ptr<RawEditWindowController> weak = controller_;
        curve_->model().setOnChanged([weak](std::span<const float> points, int count, bool final) {
            auto c = weak.lock();
            if (!c) return;
            // A final report tells the controller, which writes the sidecar.
            c->editView().toneCurveEdited(points, count, final);
        });
        auto visibleFrame = [](const QScreen* screen) -> std::optional<platform::Rect> {
            if (!screen) return std::nullopt;
            const QRect r = screen->availableGeometry();
            return platform::Rect{double(r.x()), double(r.y()), double(r.width()),
                                  double(r.height())};
        };
        const QWidget* key = QApplication::activeWindow();
        const platform::Rect frame =
            editorWindowFrame(visibleFrame(key ? key->screen() : nullptr),
                              visibleFrame(QGuiApplication::primaryScreen()));
        setGeometry(QRectF(frame.x, frame.y, frame.width, frame.height).toRect());
        editorWidgets().emplace_back(this);
        edit_->setFocus();
    }

    MGDaveRodEditView& view() { return edit_->view(); }
    RawEditWidget& editWidget() { return *edit_; }
    ToneCurveEditorView& curve() { return *curve_; }

    void layoutCurve() {
        if (!curveClip_) return;
        const MGRawLayout L = view().currentLayout();
        const MGRect c = L.curveRect;
        const MGRect panel = L.scrollRect.empty() ? L.panelRect : L.scrollRect;
        const auto placed =
            curveWidgetPlacement({c.left, c.top, c.width(), c.height()},
                                 {panel.left, panel.top, panel.width(), panel.height()});
        if (c.empty() || !placed) return curveClip_->hide();
        auto qrect = [](const platform::Rect& r) {
            return QRect(int(r.x), int(r.y), int(r.width), int(r.height));
        };
        curveClip_->setGeometry(qrect(placed->clip));
        curve_->setGeometry(qrect(placed->widget));
        curveClip_->show();
    }

    // The windows as host candidates; puts back those left above all others.
    struct Candidates {
        std::vector<RawEditHostCandidate> candidates;
        std::vector<QWidget*> windows;
        std::optional<std::size_t> mainIndex;
    };
    Candidates releaseStrayTopWindows() {
        std::vector<RawEditHostCandidate> candidates;
        std::vector<QWidget*> windows;
        std::optional<std::size_t> mainIndex;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            const bool panel = w->windowFlags().testFlag(Qt::Tool) ||
                               (w->windowType() == Qt::Popup) || w->windowType() == Qt::ToolTip;
            if (qobject_cast<QMainWindow*>(w) && !mainIndex) mainIndex = candidates.size();
            candidates.push_back(
                {.isTheEditor = w == this,
                 .visible = w->isVisible(),
                 .isSheet = w->windowModality() == Qt::WindowModal,
                 .titled =
                     w->isWindow() && !panel && !w->windowFlags().testFlag(Qt::FramelessWindowHint),
                 .isPanel = panel,
                 .isEditor = isRawEditorWindow(w),
                 .staysOnTop = w->windowFlags().testFlag(Qt::WindowStaysOnTopHint)});
            windows.push_back(w);
        }
        for (const std::size_t stray : strayTopWindows(candidates)) {
            keepAtNormalLevel(windows[stray]);
            quillmarsh::logLine("🪟 finestra rimasta a .screenSaver riportata a .normal: “" +
                                windows[stray]->windowTitle().toStdString() + "”");
        }
        return {std::move(candidates), std::move(windows), mainIndex};
    }

    void presentWindow() {
        auto [candidates, windows, mainIndex] = releaseStrayTopWindows();
        keepAtNormalLevel(this);
        const bool attached = isVisible() && parentWidget() && windowModality() == Qt::WindowModal;
        const RawEditPresentation step = editorPresentation(attached, candidates, mainIndex);
        switch (step.kind) {
            case RawEditPresentation::Kind::activate:
                raise();
                activateWindow();
                return;
            case RawEditPresentation::Kind::sheet:
                presentAsSheet(windows[step.host]);
                return;
            case RawEditPresentation::Kind::frontWindow:
                break;
        }
        // A sheet whose host went away stands on its own again.
        if (parentWidget()) attachTo(nullptr, Qt::Window, Qt::NonModal);
        bringForward();
        layoutCurve();
        // Once more after the events already queued, while still shown.
        platform::DispatchQueue::main().async([window = QPointer<RawEditWindowWidget>(this)] {
            if (window && window->isVisible()) window->bringForward();
        });
    }

    // Sized to the host, less 48 points each way, and centred on it; a
    // window shown on its own leaves the screen first to become the sheet.
    void presentAsSheet(QWidget* host) {
        // A sheet is not minimised on its own: no such button.
        attachTo(host,
                 Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                     Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                     Qt::WindowCloseButtonHint,
                 Qt::WindowModal);
        const platform::Size size =
            sheetContentSize({double(host->width()), double(host->height())});
        resize(int(size.width), int(size.height));
        move(host->geometry().center() - QPoint(width() / 2, height() / 2));
        show();
        raise();
        activateWindow();
        layoutCurve();
    }

    // A front window of its own: no stray window above it, at the normal
    // level, shown, raised and active.
    void bringForward() {
        releaseStrayTopWindows();
        keepAtNormalLevel(this);
        show();
        raise();
        activateWindow();
    }

    // `changed` runs when the window moves to another screen, when its
    // screen's resolution changes (its scale with it), when the program
    // becomes active and when screens are added, removed or made primary.
    void observeScreenChanges(std::function<void()> changed) {
        screenChanged_ = std::move(changed);
        QObject::connect(qApp, &QGuiApplication::applicationStateChanged, this,
                         [this](Qt::ApplicationState state) {
                             if (state == Qt::ApplicationActive) screenChanged_();
                         });
        // A screen's new resolution or place changes the screens too.
        auto watchGeometry = [this](QScreen* screen) {
            QObject::connect(screen, &QScreen::geometryChanged, this,
                             [this](const QRect&) { screenChanged_(); });
        };
        for (QScreen* screen : QGuiApplication::screens()) watchGeometry(screen);
        QObject::connect(qApp, &QGuiApplication::screenAdded, this,
                         [this, watchGeometry](QScreen* screen) {
                             watchGeometry(screen);
                             screenChanged_();
                         });
        for (auto signal :
             {&QGuiApplication::screenRemoved, &QGuiApplication::primaryScreenChanged})
            QObject::connect(qApp, signal, this, [this](QScreen*) { screenChanged_(); });
        watchWindowScreen();
    }

protected:
    // The native window (made anew when the window becomes a sheet) and the
    // screen it is on; moved to the new screen when it changes.
    void watchWindowScreen() {
        if (!screenChanged_) return;
        for (const auto& connection : screenConnections_) QObject::disconnect(connection);
        screenConnections_.clear();
        if (!windowHandle()) winId();
        QWindow* window = windowHandle();
        if (!window) return;
        screenConnections_.push_back(
            QObject::connect(window, &QWindow::screenChanged, this, [this](QScreen*) {
                watchWindowScreen();
                screenChanged_();
            }));
        if (QScreen* screen = window->screen())
            for (auto signal :
                 {&QScreen::logicalDotsPerInchChanged, &QScreen::physicalDotsPerInchChanged})
                screenConnections_.push_back(
                    QObject::connect(screen, signal, this, [this](qreal) { screenChanged_(); }));
    }
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        watchWindowScreen();
    }

    // The modality changes only while the window is hidden (see closeEvent).
    void attachTo(QWidget* parent, Qt::WindowFlags flags, Qt::WindowModality modality) {
        if (isVisible()) hide();
        setParent(parent, flags);
        setWindowModality(modality);
    }

    // Off the always-on-top level, without making the shown window anew.
    static void keepAtNormalLevel(QWidget* window) {
        Qt::WindowFlags flags = window->windowFlags();
        if (!flags.testFlag(Qt::WindowStaysOnTopHint)) return;
        flags.setFlag(Qt::WindowStaysOnTopHint, false);
        window->overrideWindowFlags(flags);
        if (QWindow* handle = window->windowHandle()) handle->setFlags(flags);
    }

    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        edit_->setGeometry(rect());
        if (floating_) {
            floating_->adjustSize();
            floating_->move(14, height() - 52 - floating_->height());
            floating_->raise();
        }
        layoutCurve();
    }
    // The modality stays as it is: changed on a visible window, it would
    // leave the window on the application's list of modal windows after it
    // hid, blocking its host for good.
    void closeEvent(QCloseEvent* event) override {
        event->accept();
        if (auto c = controller_.lock()) c->windowWillClose();
    }
    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::ActivationChange) followActivation();
    }
    // Key while active, and while a palette took the activation from it; the
    // activation moving on from the palette is followed too.
    void followActivation() {
        const QWidget* active = QApplication::activeWindow();
        const bool paletteActive = active && active != this &&
                                   active->windowFlags().testFlag(Qt::Tool) &&
                                   !isRawEditorWindow(active);
        const bool key = editorIsKey(isActiveWindow(), key_, paletteActive);
        if (key == key_) return;
        key_ = key;
        if (key_ && !activationWatch_)
            activationWatch_ = QObject::connect(qApp, &QGuiApplication::focusWindowChanged, this,
                                                [this](QWindow*) { followActivation(); });
        if (auto c = controller_.lock()) {
            if (key_)
                c->windowDidBecomeKey();
            else
                c->windowDidResignKey();
        }
    }

private:
    std::weak_ptr<RawEditWindowController> controller_;
    RawEditWidget* edit_ = nullptr;
    QWidget* curveClip_ = nullptr;
    ToneCurveEditorView* curve_ = nullptr;
    QWidget* floating_ = nullptr;
    std::function<void()> screenChanged_;
    std::vector<QMetaObject::Connection> screenConnections_;
    bool key_ = false;
    QMetaObject::Connection activationWatch_;
};

// The menu entries in the order of the QActions that show them.
void addItems(QMenu& menu, const std::vector<RawEditMenuItem>& items,
              std::vector<std::pair<QAction*, const RawEditMenuItem*>>& actions) {
    for (const RawEditMenuItem& item : items) {
        if (item.separator) {
            menu.addSeparator();
            continue;
        }
        if (!item.submenu.empty()) {
            QMenu* sub = menu.addMenu(qt(item.title));
            addItems(*sub, item.submenu, actions);
            actions.emplace_back(sub->menuAction(), &item);
            continue;
        }
        QAction* action = menu.addAction(qt(item.title));
        action->setEnabled(item.enabled);
        action->setCheckable(item.checked);
        action->setChecked(item.checked);
        if (item.thumbnailPath) action->setIcon(menuThumbnail(*item.thumbnailPath));
        actions.emplace_back(action, &item);
    }
}

class QtRawEditWindow final : public RawEditWindowPort {
public:
    QtRawEditWindow(const RawEditWindowRequest& request,
                    std::weak_ptr<RawEditWindowController> controller)
        : controller_(controller),
          widget_(new RawEditWindowWidget(request, controller)),
          nameFieldWidth_(editorTraits(request.variant).nameFieldWidth) {}
    ~QtRawEditWindow() override {
        if (widget_) widget_->deleteLater();
    }

    MGDaveRodEditView& editView() override { return widget_->view(); }
    void setTitle(const std::string& title) override { widget_->setWindowTitle(qt(title)); }
    void present() override { widget_->presentWindow(); }
    bool isVisible() const override { return widget_ && widget_->isVisible(); }
    void close() override { widget_->close(); }
    std::optional<platform::Rect> frame() const override {
        const QRect g = widget_->frameGeometry();
        return platform::Rect{double(g.x()), double(g.y()), double(g.width()), double(g.height())};
    }
    void observeScreenChanges(std::function<void()> changed) override {
        widget_->observeScreenChanges(std::move(changed));
    }
    std::optional<RawEditScreen> screen() const override {
        QScreen* screen = widget_->screen() ? widget_->screen() : QGuiApplication::primaryScreen();
        if (!screen) return std::nullopt;
        // No extended range on this platform; more than 8 bits a channel
        // stands for a wide-gamut panel.
        return RawEditScreen{.wideGamut = screen->depth() > 24};
    }
    void setCurvePoints(const std::vector<float>& pairs) override {
        widget_->curve().model().setCurvePoints(pairs.data(), int(pairs.size() / 2));
    }
    void setCurveAlpha(double alpha) override { widget_->curve().setOpacity(alpha); }
    void setCurveHistograms(const std::vector<float>& before,
                            const std::vector<float>& after) override {
        widget_->curve().model().updateHistograms(before.empty() ? nullptr : before.data(),
                                                  after.empty() ? nullptr : after.data());
    }
    void layoutCurveView() override { widget_->layoutCurve(); }
    void layoutScopeView() override { widget_->layoutCurve(); }
    // The view hands its scopes to the widget itself; none clears it.
    void updateScopeHistogram(const std::vector<float>* histogram) override {
        if (!histogram) widget_->editWidget().clearScope();
    }
    void popUpMenu(const RawEditMenu& menu) override {
        HighlightMenu qmenu(widget_);
        std::vector<std::pair<QAction*, const RawEditMenuItem*>> actions;
        addItems(qmenu, menu.items, actions);
        fitMenuIconsToThumbnails(qmenu);
        auto itemOf = [&actions](QAction* a) -> const RawEditMenuItem* {
            for (auto& [action, item] : actions)
                if (action == a) return item;
            return nullptr;
        };
        const std::weak_ptr<RawEditWindowController> weak = controller_;
        if (menu.kind == RawEditMenuKind::presets || menu.kind == RawEditMenuKind::lut)
            qmenu.setOnHighlight([weak, itemOf](QAction* a) {
                if (auto c = weak.lock()) c->menuWillHighlight(a ? itemOf(a) : nullptr);
            });
        QAction* chosen = qmenu.exec(QCursor::pos());
        const RawEditMenuItem* picked = chosen ? itemOf(chosen) : nullptr;
        const std::optional<RawEditMenuItem> copy =
            picked ? std::optional<RawEditMenuItem>(*picked) : std::nullopt;
        auto c = weak.lock();
        if (!c) return;
        c->menuDidClose();
        if (copy) c->menuItemPicked(*copy);
    }
    void beep() override { platform::playAlertSound(); }
    std::optional<std::string> askPresetName(const std::string& suggested) override {
        return askName("Save preset",
                       "The current develop settings are saved under this name. A preset with "
                       "the same name is replaced.",
                       suggested);
    }
    std::optional<std::string> askOFXPresetName(const std::string& suggested) override {
        return askName("Save plugin preset",
                       "The plugin's current parameters are saved under this name. A preset "
                       "with the same name is replaced.",
                       suggested);
    }
    std::optional<platform::URL> chooseLUTFile() override {
        const QString path =
            QFileDialog::getOpenFileName(widget_, "Choose a .cube LUT", QString(), "LUT (*.cube)");
        if (path.isEmpty()) return std::nullopt;
        return platform::URL::fileURL(path.toStdString());
    }

private:
    // A name sheet on the editor: the text as entered, none on Cancel.
    std::optional<std::string> askName(const char* title, const char* text,
                                       const std::string& suggested) {
        QInputDialog dialog(widget_);
        dialog.setWindowTitle(title);
        dialog.setLabelText(text);
        dialog.setTextValue(qt(suggested));
        dialog.setOkButtonText("Save");
        dialog.setCancelButtonText("Cancel");
        if (auto* field = dialog.findChild<QLineEdit*>()) {
            field->setPlaceholderText("Preset name");
            field->setFixedSize(nameFieldWidth_, 24);
        }
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        return dialog.textValue().toStdString();
    }

    std::weak_ptr<RawEditWindowController> controller_;
    QPointer<RawEditWindowWidget> widget_;
    int nameFieldWidth_;
};

}  // namespace

std::unique_ptr<RawEditWindowPort> makeRawEditWindow(
    const RawEditWindowRequest& request, std::weak_ptr<RawEditWindowController> controller) {
    return std::make_unique<QtRawEditWindow>(request, std::move(controller));
}

void installRawEditWindows(RawEditWindowEnvironment environment,
                           RawEditFloatingButton floatingButton) {
    floatingButtonMaker() = std::move(floatingButton);
    environment.makeWindow = makeRawEditWindow;
    environment.beep = [] { platform::playAlertSound(); };
    environment.warn = [](const std::string& message, const std::string& informative) {
        QMessageBox box(QMessageBox::Warning, qt(message), qt(message), QMessageBox::Ok,
                        QApplication::activeWindow());
        box.setInformativeText(qt(informative));
        box.exec();
    };
    RawEditWindowController::setEnvironment(std::move(environment));
}

bool saveFrontEditorWindow(const std::string& path) {
    for (auto it = editorWidgets().rbegin(); it != editorWidgets().rend(); ++it) {
        QWidget* w = it->data();
        if (!w || !w->isVisible()) continue;
        return w->grab().save(qt(path), "PNG");
    }
    return false;
}

}  // namespace cameraraw
