/*
 * Puts a full-screen picture viewer over its parent widget and draws the HUD, face boxes and
 * buttons on top of the picture. A session runs while state_ is set: enterFullscreen wires state_,
 * coordinator_ and canvas_ together with callbacks, and exitFullscreen takes them apart again.
 * Keys caught by an application-wide filter go to state_, and loadShownImage then hands the
 * resulting page, zoom and picture to coordinator_. Painting records the button rectangles that
 * later clicks and tooltips are tested against. Slow reads answer on the main queue, behind a weak
 * token that drops late answers.
 */
#include "app/viewers/ui/FullscreenOverlayGate.hpp"

#include <QApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "app/browser/ImageMetadataReader.hpp"
#include "app/browser/SelectionManager.hpp"
#include "app/search/PeopleEngine.hpp"
#include "app/search/SearchIndex.hpp"
#include "app/search/SearchNotifications.hpp"
#include "app/viewers/CameraSummary.hpp"
#include "app/viewers/FullscreenViewerCoordinator.hpp"
#include "app/viewers/VectorDocumentRenderer.hpp"
#include "app/viewers/ui/FullscreenCanvas.hpp"
#include "app/xmp/XMPOrientationService.hpp"
#include "platform/Accessibility.hpp"
#include "platform/AlertSound.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/L10n.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/qt/Symbols.hpp"
#include "raw-editor/ui/RawEditWindow.hpp"

namespace quillmarsh {

namespace {

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

// The session language's text of `english`.
QString shownText(std::string_view english) {
    return QString::fromStdString(platform::L10n::text(english, english));
}

QColor white(double opacity) {
    QColor colour(Qt::white);
    colour.setAlphaF(static_cast<float>(opacity));
    return colour;
}

// The HUD's text styles, in pixels as the rest of the view draws points:
// headline 13 semibold, caption 10.
constexpr double headlinePixels = 13;
constexpr double captionPixels = 10;

QFont hudFont(double pixels, QFont::Weight weight = QFont::Normal) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(static_cast<int>(pixels));
    f.setWeight(weight);
    return f;
}

// A HUD line with its soft black shadow (33 %, a blur of radius 4, no
// offset); returns the line's height.
double drawShadowedText(QPainter& painter, QPointF topLeft, const QString& line, const QFont& f,
                        QColor colour, Qt::Alignment alignment = Qt::AlignLeft) {
    // With AlignRight, topLeft.x() is the right end of the line and the text grows leftwards from
    // it. The y is the top of the line, so the ascent is added to reach the baseline that drawText
    // expects.
    const QFontMetricsF metrics(f);
    const double width = metrics.horizontalAdvance(line);
    const double x = alignment & Qt::AlignRight ? topLeft.x() - width : topLeft.x();
    const QPointF baseline(x, topLeft.y() + metrics.ascent());
    // The shadow as rings of faint copies out to the radius: their sum fades
    // from 33 % under the text to nothing four points away.
    constexpr double radius = 4;
    constexpr int rings = 4;
    constexpr int steps = 8;
    painter.setFont(f);
    QColor shadow(Qt::black);
    for (int ring = 1; ring <= rings; ++ring) {
        const double distance = radius * ring / rings;
        // Each ring's share is split over its 8 copies. Ring 1 lies 1 pixel out at 0.33 / 8, about
        // 0.041 a copy; ring 4 lies 4 pixels out at 0.33 * 0.25 / 8, about 0.010.
        shadow.setAlphaF(static_cast<float>(0.33 * (1.0 - (ring - 1.0) / rings) / steps));
        painter.setPen(shadow);
        for (int step = 0; step < steps; ++step) {
            const double angle = 2 * std::numbers::pi * step / steps;
            painter.drawText(
                baseline + QPointF(distance * std::cos(angle), distance * std::sin(angle)), line);
        }
    }
    painter.setPen(colour);
    painter.drawText(baseline, line);
    return metrics.height();
}

// A symbol of the program's own set, white, `side` points square.
QImage whiteSymbol(std::string_view name, double side, double ratio) {
    return platform::qt::symbolImage(name, side, Qt::white, ratio);
}

// A capsule button or pill: 16 points of padding beside and 9 above and
// below its row (an optional 16-point icon, the label and a key hint, 6
// points apart), its fill and a 25 % white outline.
QRectF drawCapsule(QPainter& painter, QPointF anchor, bool fromRight, const QString& label,
                   const QString& hint, QColor fill, const QImage& icon = {},
                   const QFont& f = hudFont(13, QFont::DemiBold)) {
    // The anchor is a bottom corner, the right one when fromRight is set and the left one
    // otherwise, so capsules in a row share their lower edge whatever their heights. The returned
    // rectangle is what callers keep for hit tests.
    const QFont hintFont = hudFont(11, QFont::DemiBold);
    const QSizeF iconSize = icon.isNull() ? QSizeF() : icon.deviceIndependentSize();
    // A default QSizeF is -1 by -1, so a missing icon needs its own zero width here, while in the
    // height below std::max simply prefers the text.
    const double iconWidth = icon.isNull() ? 0 : iconSize.width() + 6;
    const double labelWidth = QFontMetricsF(f).horizontalAdvance(label);
    const double hintWidth =
        hint.isEmpty() ? 0 : QFontMetricsF(hintFont).horizontalAdvance(hint) + 6;
    // The 32 is the padding of both sides. A 16-point icon, a 40-point label and a 30-point hint
    // give 22 + 40 + 36 + 32 = 130; with a row 16 high the capsule is 34 high and its ends are
    // arcs of radius 17.
    const double width = iconWidth + labelWidth + hintWidth + 32;
    const double height = std::max(QFontMetricsF(f).height(), iconSize.height()) + 18;
    const QRectF rect(fromRight ? anchor.x() - width : anchor.x(), anchor.y() - height, width,
                      height);
    QPainterPath path;
    path.addRoundedRect(rect, height / 2, height / 2);
    painter.fillPath(path, fill);
    painter.setPen(QPen(white(0.25), 1));
    painter.drawPath(path);
    const double x = rect.x() + 16;
    if (!icon.isNull())
        painter.drawImage(QRectF(QPointF(x, rect.center().y() - iconSize.height() / 2), iconSize),
                          icon);
    painter.setFont(f);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(x + iconWidth, rect.y(), labelWidth + 1, height), Qt::AlignVCenter,
                     label);
    if (!hint.isEmpty()) {
        painter.setFont(hintFont);
        painter.setPen(white(0.55));
        painter.drawText(QRectF(x + iconWidth + labelWidth + 6, rect.y(), hintWidth, height),
                         Qt::AlignVCenter, hint);
    }
    return rect;
}

// Maps Qt's key to the viewer's own names, keeping the keypad's plus and minus apart from the main
// block's. A keypad plus counts whether Qt reports it as Key_Equal or Key_Plus, while Key_Plus
// from the main block is other, as is each key not listed.
FullscreenKey logicalKey(const QKeyEvent& event) {
    const bool keypad = event.modifiers().testFlag(Qt::KeypadModifier);
    switch (event.key()) {
        case Qt::Key_Z:
            return FullscreenKey::z;
        case Qt::Key_Equal:
            return keypad ? FullscreenKey::keypadPlus : FullscreenKey::equal;
        case Qt::Key_Plus:
            return keypad ? FullscreenKey::keypadPlus : FullscreenKey::other;
        case Qt::Key_Minus:
            return keypad ? FullscreenKey::keypadMinus : FullscreenKey::minus;
        case Qt::Key_E:
            return FullscreenKey::e;
        case Qt::Key_I:
            return FullscreenKey::i;
        case Qt::Key_Return:
            return FullscreenKey::returnKey;
        case Qt::Key_Enter:
            return FullscreenKey::keypadEnter;
        case Qt::Key_M:
            return FullscreenKey::m;
        case Qt::Key_Space:
            return FullscreenKey::space;
        case Qt::Key_Escape:
            return FullscreenKey::escape;
        case Qt::Key_PageUp:
            return FullscreenKey::pageUp;
        case Qt::Key_PageDown:
            return FullscreenKey::pageDown;
        case Qt::Key_Left:
            return FullscreenKey::left;
        case Qt::Key_Right:
            return FullscreenKey::right;
        case Qt::Key_Up:
            return FullscreenKey::up;
        default:
            return FullscreenKey::other;
    }
}

// The label hanging under a face's box.
// What hangs from a face box's lower-left corner: a named face's name, or the
// "Who is this?" button (its symbol before the text) of an unnamed one.
QFont faceTagFont(bool named) {
    return hudFont(11, named ? QFont::Medium : QFont::Normal);
}

// The tag's lower edge lies a fixed drop below the box, so its top follows from the font. With a
// text height of 13 and a box bottom at 200, a named tag is 17 high and spans 200 to 217, an
// unnamed one 19 high and spans 200 to 219. paintOverlay draws into this rectangle and
// overlayPress tests clicks against it, so both must pass the same label.
QRectF faceTag(const QRectF& box, const QString& label, bool named) {
    const QFontMetricsF metrics(faceTagFont(named));
    const double padX = named ? 5 : 6;
    const double padY = named ? 2 : 3;
    // The symbol is a square as high as the text, with 4 points after it. paintOverlay repeats
    // this sum and the side padding when it places the symbol and label, so the numbers must
    // change in both places.
    const double symbol = named ? 0 : metrics.height() + 4;
    const double width = symbol + metrics.horizontalAdvance(label) + 2 * padX;
    const double height = metrics.height() + 2 * padY;
    const double drop = named ? 17 : 19;
    return {box.x(), box.bottom() + drop - height, width, height};
}

}  // namespace

FullscreenOverlayGate::FullscreenOverlayGate(SelectionManager& selection, QWidget* parent,
                                             std::shared_ptr<FullscreenLevelSource> source)
    : QWidget(parent), selection_(selection), source_(std::move(source)) {
    setFocusPolicy(Qt::StrongFocus);
    canvas_ = new FullscreenCanvas(this);
    // The canvas takes no focus, so key events land on the gate, whose keyPressEvent forwards them
    // to the canvas by hand.
    canvas_->setFocusPolicy(Qt::NoFocus);
    canvas_->paintOverlay = [this](QPainter& painter) { paintOverlay(painter); };
    canvas_->overlayPress = [this](QPointF point) { return overlayPress(point); };
    canvas_->overlayContextMenu = [this](QPointF point, QPoint global) {
        return faceContextMenu(point, global);
    };
    canvas_->zoomChanged = [this] { canvas_->update(); };
    canvas_->overlayToolTip = [this](QPointF point) { return buttonHelp(point); };
    namingField_ = new QLineEdit(this);
    namingField_->setPlaceholderText(shownText("Who is this?"));
    namingField_->setFixedWidth(160);
    namingField_->setFont(hudFont(12));
    namingField_->hide();
    // The gate's eventFilter catches Escape in the field, which ends the naming without writing a
    // name.
    namingField_->installEventFilter(this);
    connect(namingField_, &QLineEdit::returnPressed, this, [this] { commitNaming(); });
    // Every write of the people reloads the boxes, this viewer's own included.
    peopleObserver_ = platform::NotificationCenter::defaultCenter().observe<PeopleDidChange>(
        [this](const PeopleDidChange&) {
            // Forgetting which picture the faces were loaded for makes the next paintOverlay call
            // loadFaces again. The boxes already drawn stay until that answer comes.
            facesLoadedFor_.reset();
            canvas_->update();
        });
    // The current value is skipped, because opening is left to showEvent and setImages; the
    // callback touches widgets and so has to run on the main thread.
    selectionObserver_ = selection_.selectedImageURL.subscribe(
        [this](const std::optional<platform::URL>&) { selectionDidChange(); },
        {.skipCurrent = true, .deliverOnMain = true});
    cameraObserver_ =
        platform::NotificationCenter::defaultCenter().observe<FullscreenCameraCommand>(
            [this](const FullscreenCameraCommand& e) {
                // Commands are posted to the whole program, so one can arrive while no session is
                // open.
                if (!coordinator_) return;
                coordinator_->performCameraCommand(e.command, canvas_->viewSize());
                canvas_->update();
            });
}

FullscreenOverlayGate::~FullscreenOverlayGate() {
    // The observers go first, so no notification reaches the gate while the session is being taken
    // apart. alive_ goes last and makes camera line reads that are still under way drop their
    // answers.
    selectionObserver_.cancel();
    cameraObserver_.cancel();
    peopleObserver_.cancel();
    exitFullscreen();
    alive_.reset();
}

void FullscreenOverlayGate::setImages(std::vector<ImageFile> images) {
    images_ = std::move(images);
    // state_ gets the new list before the selection is followed. If followSelection opened a
    // session, enterFullscreen has already loaded the picture, and if it closed one there is
    // nothing to load, so loading is left for the unchanged case.
    if (state_) state_->setAllImages(images_);
    if (!followSelection()) loadShownImage();
}

// Looks the selected URL up in images_ first and asks the selection itself when the list doesn't
// hold it. An empty result means nothing can be shown, which is what followSelection uses to close
// the session.
std::optional<ImageFile> FullscreenOverlayGate::shownImage() const {
    const auto url = selection_.selectedImageURL.get();
    if (!url) return std::nullopt;
    auto it = std::find_if(images_.begin(), images_.end(),
                           [&](const ImageFile& image) { return image.url == *url; });
    if (it != images_.end()) return *it;
    return selection_.selectedImageFile();
}

QImage FullscreenOverlayGate::picture() const {
    if (!coordinator_ || !shownImage()) return {};
    const auto& texture = coordinator_->drawnTexture();
    if (!texture || texture->isEmpty()) return {};
    // This QImage constructor only wraps the texture's bytes, 4 to a pixel. The copy gives the
    // caller pixels of its own that outlive the texture.
    return QImage(texture->pixels->data(), texture->width, texture->height, texture->width * 4,
                  QImage::Format_RGBA8888)
        .copy();
}

// Opens a session, and does nothing if one is open. The collaborators and hooks are filled in
// first, then state_ and coordinator_ are made from them, then the window is raised and the key
// filter installed, and last the picture is loaded, since loadShownImage needs both objects.
void FullscreenOverlayGate::enterFullscreen() {
    if (state_) return;
    FullscreenImageViewState::Collaborators c;
    // Answers that arrive after the viewer closed find this token gone.
    session_ = std::make_shared<int>(0);
    std::weak_ptr<int> weak = session_;
    c.close = [this, weak] {
        if (weak.lock() && onClose) onClose();
    };
    // The command takes a round trip through the notification centre: cameraObserver_ receives it
    // and passes it to the coordinator with the canvas's size. Words that don't parse are dropped.
    c.postCameraCommand = [](std::string_view word) {
        if (const auto command = parseCameraCommand(word))
            platform::NotificationCenter::defaultCenter().post(FullscreenCameraCommand{*command});
    };
    c.openRawEditor = [this, weak](const platform::URL& url) {
        if (weak.lock() && onEdit) onEdit(url);
    };
    c.offersEdit = [this] { return !coordinator_ || coordinator_->offersEdit(); };
    // The empty callback throws the answer away; the call is made for the sake of the request
    // alone.
    c.warmNeighbour = [](const platform::URL& url) {
        MultiResolutionCache::shared().requestLevel(url, CacheLevel::tiny,
                                                    MultiResolutionCache::Lane::visible, 0, false,
                                                    [](auto, auto) {});
    };
    c.countPages = [weak, source = levelSource()](const platform::URL& url,
                                                  std::function<void(int)> done) {
        // Counting runs off the main thread and holds the source by shared pointer, so it can
        // finish after the gate has gone. The token is tested on the main queue, right before done
        // is called, as the session may end while the count runs.
        platform::DispatchQueue::global(platform::QoS::utility).async([weak, source, url, done] {
            const int count = source->pageCount(url);
            platform::DispatchQueue::main().async([weak, done, count] {
                if (weak.lock()) done(count);
            });
        });
    };
    c.warmPages = [source = levelSource()](const platform::URL& url, std::vector<int> pages) {
        // An empty list is the signal to stop warming and not a request for no pages.
        if (pages.empty()) return source->stopWarmingPages();
        source->warmPageLevels(url, std::move(pages), CacheLevel::medium);
    };
    c.usesPageSheet = [](const platform::URL& url) {
        return VectorDocumentRenderer::isExternallyRendered(url);
    };
    // Puts a block off to a later turn of the main queue and then shows what it changed. The token
    // is tested twice because the block itself may end the session, after which there is no
    // picture to load.
    c.later = [this, weak](std::function<void()> block) {
        platform::DispatchQueue::main().async([this, weak, block = std::move(block)] {
            if (!weak.lock()) return;
            block();
            if (weak.lock()) loadShownImage();
        });
    };
    c.faceModelsAvailable = [this, weak] {
        if (!weak.lock()) return false;
        return faceModelsAvailable ? faceModelsAvailable() : PeopleEngine::modelsAvailable();
    };
    // Built before the coordinator, because the hooks below write to state_. They test it as well
    // as the token, so a hook that fires without a state does nothing.
    state_ = std::make_unique<FullscreenImageViewState>(selection_, images_, std::move(c));

    FullscreenViewerCoordinator::Hooks hooks;
    hooks.redraw = [this, weak] {
        if (weak.lock()) canvas_->update();
    };
    hooks.log = [this, weak](const std::string& line, LogType type) {
        if (weak.lock() && state_) state_->log.append(line, type);
    };
    hooks.zoomChanged = [this, weak](double zoom, bool zoomed) {
        if (!weak.lock() || !state_) return;
        state_->zoomScale = zoom;
        state_->isZoomed = zoomed;
    };
    // The start time is handed out until firstPicture clears it, so one navigation is not timed
    // again by later pictures.
    hooks.navigationStart = [this, weak]() -> std::optional<platform::Date> {
        if (!weak.lock() || !state_) return std::nullopt;
        return state_->navigationStartTime;
    };
    hooks.firstPicture = [this, weak] {
        if (weak.lock() && state_) state_->navigationStartTime.reset();
    };
    hooks.setZoomModeActive = [this, weak](bool active) {
        if (weak.lock()) canvas_->setZoomModeActive(active);
    };
    hooks.reduceMotion = [this, weak] {
        if (!weak.lock()) return false;
        return reduceMotion ? reduceMotion() : platform::Accessibility::reduceMotion();
    };
    hooks.isKeyWindow = [this, weak] {
        return weak.lock() && window() && window()->isActiveWindow();
    };
    // Gives the size in device pixels, not widget points: a canvas of 1280 by 800 at a ratio of 2
    // gives 2560 by 1600.
    hooks.drawableSize = [this, weak]() -> std::optional<ViewSize> {
        if (!weak.lock()) return std::nullopt;
        const double ratio = canvas_->devicePixelRatioF();
        return ViewSize{canvas_->width() * ratio, canvas_->height() * ratio};
    };
    hooks.screen = [this, weak]() -> std::optional<ScreenGeometry> {
        const QScreen* screen = weak.lock() ? canvas_->screen() : nullptr;
        if (!screen) screen = QGuiApplication::primaryScreen();
        if (!screen) return std::nullopt;
        const QRect frame = screen->geometry();
        return ScreenGeometry{static_cast<double>(frame.width()),
                              static_cast<double>(frame.height()), screen->devicePixelRatio()};
    };
    // levelSource gives the same object that the page callbacks above captured, so counting,
    // warming and drawing share one source.
    coordinator_ = FullscreenViewerCoordinator::create(levelSource(), std::move(hooks));
    canvas_->setCoordinator(coordinator_);
    showsViewer(true);
    takeWindow();
    // Qt calls the filter installed last before the others, so installing it anew at each opening
    // puts the viewer ahead of filters added earlier. monitorKey also needs the hostWindow_ that
    // takeWindow has just set.
    if (monitoring_) qApp->removeEventFilter(this);
    qApp->installEventFilter(this);
    monitoring_ = true;
    state_->appear();
    loadShownImage();
}

// Closes the session; hideEvent and the destructor also call it when none is open, so each step
// has to bear missing objects. The coordinator closes while the token, state_ and canvas are still
// there, so hooks it calls on the way out still find them.
void FullscreenOverlayGate::exitFullscreen() {
    if (coordinator_) coordinator_->close();
    giveWindowBack();
    if (monitoring_) qApp->removeEventFilter(this);
    monitoring_ = false;
    canvas_->setCoordinator(nullptr);
    coordinator_.reset();
    session_.reset();
    state_.reset();
    // Forgetting the URL makes the next session treat even the same picture as new and read its
    // camera line and faces again.
    loadedURL_.reset();
    cameraLine_.clear();
    // Camera line reads hold alive_, which outlasts the session, so the raised number is what
    // makes their late answers be dropped here.
    ++cameraGeneration_;
    if (naming_) endNaming();
    showsViewer(false);
}

// Raises the active window above the others and remembers it in hostWindow_. On an early return
// hostWindow_ stays empty, and then monitorKey lets each key through and giveWindowBack has
// nothing to undo.
void FullscreenOverlayGate::takeWindow() {
    QWidget* active = QApplication::activeWindow();
    if (!active) return;
    // A dialog over another window, and the editors, keep their level and keys.
    const bool sheet = active->windowType() == Qt::Sheet ||
                       (active->windowType() == Qt::Dialog && active->parentWidget());
    if (sheet || cameraraw::isRawEditorWindow(active)) return;
    // Above all other windows: the level saved is the one the host had
    // below that (a host already on top goes back to the normal level).
    Qt::WindowFlags flags = active->windowFlags();
    hostWasBelow_ = flags.testFlag(Qt::WindowStaysOnBottomHint);
    flags.setFlag(Qt::WindowStaysOnBottomHint, false);
    flags.setFlag(Qt::WindowStaysOnTopHint, true);
    // The flags go to the shown window as they are, without making it anew.
    active->overrideWindowFlags(flags);
    // overrideWindowFlags only records the flags in the widget. The window system hears of them
    // through the QWindow, if the widget has one yet.
    if (QWindow* handle = active->windowHandle()) handle->setFlags(flags);
    hostWindow_ = active;
}

void FullscreenOverlayGate::giveWindowBack() {
    if (!hostWindow_) return;
    // Starts from the flags the window has now and changes two of them, so other flags set during
    // the session survive. A host that was kept at the bottom goes back there.
    Qt::WindowFlags flags = hostWindow_->windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, false);
    flags.setFlag(Qt::WindowStaysOnBottomHint, hostWasBelow_);
    hostWindow_->overrideWindowFlags(flags);
    if (QWindow* handle = hostWindow_->windowHandle()) handle->setFlags(flags);
    hostWindow_.clear();
    hostWasBelow_ = false;
}

void FullscreenOverlayGate::selectionDidChange() {
    // The face being named belongs to the picture that is going away, so the naming ends before
    // anything else is loaded.
    if (naming_) endNaming();
    if (followSelection() || !state_) return;
    state_->selectionDidChange();
    loadShownImage();
}

// Opens or closes the session so that one exists exactly when the selection resolves to a picture,
// and returns true if it did either. Picture to picture, or nothing to nothing, returns false and
// leaves the loading to the caller. A hidden gate changes nothing, as showEvent opens the session
// later.
bool FullscreenOverlayGate::followSelection() {
    if (!isVisible()) return false;
    const bool resolves = shownImage().has_value();
    if (resolves == static_cast<bool>(state_)) return false;
    if (resolves) {
        enterFullscreen();
    } else {
        exitFullscreen();
    }
    return true;
}

// Brings coordinator_ in line with the selection and state_. It is called after keys, selection
// changes, new lists and deferred blocks, so it must be cheap to repeat: the camera line and faces
// are read again only when the URL differs from loadedURL_, not for a new page or zoom.
void FullscreenOverlayGate::loadShownImage() {
    // Face boxes switched off take the naming with them.
    if (naming_ && !(state_ && state_->showFaces)) endNaming();
    if (!coordinator_) return;
    const auto image = shownImage();
    if (!image) {
        loadedURL_.reset();
        cameraLine_.clear();
        canvas_->update();
        return;
    }
    FullscreenViewerCoordinator::ViewInputs inputs;
    inputs.imageURL = image->url;
    if (const auto size = image->pixelSize())
        inputs.imagePixelSize =
            ViewSize{static_cast<double>(size->width), static_cast<double>(size->height)};
    inputs.page = state_ ? state_->currentPage() : 1;
    inputs.zoomScale = state_ ? state_->zoomScale : 1.0;
    // The drawn picture's rectangle is asked for only while faces are shown. faceRect needs it to
    // turn a face's relative position into canvas points, and each report repaints the overlay so
    // the boxes follow the picture.
    if (state_ && state_->showFaces) {
        std::weak_ptr<int> weak = session_;
        inputs.onImageRect = [this, weak](const ViewRect& rect) {
            if (!weak.lock() || !state_) return;
            state_->faceImageRect = rect;
            canvas_->update();
        };
    }
    coordinator_->update(inputs);
    if (loadedURL_ != image->url) {
        loadedURL_ = image->url;
        loadCameraLine();
        // Marks the faces as not loaded. The repaint below then reaches loadFaces through
        // paintOverlay, provided faces are shown.
        facesLoadedFor_.reset();
    }
    canvas_->update();
}

void FullscreenOverlayGate::loadFaces() {
    // A reload keeps the boxes drawn until its answer replaces them.
    if (boxesFor_ != loadedURL_) faceBoxes_.clear();
    // Raised even when nothing will be loaded, so an older read still under way can't bring its
    // boxes in. The picture is marked as loaded before the answer comes, or each repaint in
    // between would start another read.
    const std::uint64_t generation = ++faceGeneration_;
    facesLoadedFor_ = loadedURL_;
    if (!state_ || !state_->showFaces || !loadedURL_) return;
    // The source is copied here because the worker thread must not read the gate's members.
    auto source = faceSource;
    if (!source) {
        source = [index = faceActionHooks.index](const platform::URL& url) {
            // An orientation in the sidecar wins over the one embedded in the file, and the boxes
            // are turned from the detected orientation to that one.
            auto& orientation = XMPOrientationService::shared();
            return faceOverlayData(
                index ? *index : SearchIndex::shared(), url,
                orientation.sidecarOrientation(url).value_or(orientation.embeddedOrientation(url)));
        };
    }
    std::weak_ptr<int> weak = session_;
    platform::DispatchQueue::global(platform::QoS::userInitiated)
        .async([this, weak, generation, source, url = *loadedURL_] {
            const FaceData data = source(url);
            auto boxes = quillmarsh::faceBoxes(data.faces, data.names, data.detectedOrientation,
                                               data.current);
            platform::DispatchQueue::main().async([this, weak, generation, boxes] {
                if (!weak.lock() || generation != faceGeneration_) return;
                faceBoxes_ = boxes;
                boxesFor_ = facesLoadedFor_;
                placeNamingField();
                canvas_->update();
            });
        });
}

// Reads the metadata in the background, and loadedURL_ must be set when this is called. When
// moving quickly from picture 1 (generation 5) to picture 2 (generation 6), a late answer for
// picture 1 finds 5 against 6 and is dropped. Missing metadata leaves the line empty, and then no
// camera pill is drawn.
void FullscreenOverlayGate::loadCameraLine() {
    cameraLine_.clear();
    const std::uint64_t generation = ++cameraGeneration_;
    std::weak_ptr<int> weak = alive_;
    platform::DispatchQueue::global(platform::QoS::userInitiated)
        .async([this, weak, generation, url = *loadedURL_] {
            const auto metadata = ImageMetadataReader::shared().readMetadata(url);
            platform::DispatchQueue::main().async([this, weak, generation, metadata] {
                if (!weak.lock() || generation != cameraGeneration_) return;
                cameraLine_ = metadata ? cameraSummaryLine(*metadata) : std::string();
                canvas_->update();
            });
        });
}

std::optional<FullscreenKeyEvent> FullscreenOverlayGate::keyEvent(const QKeyEvent& event,
                                                                  bool down) const {
    if (!state_) return std::nullopt;
    FullscreenKeyEvent key;
    key.key = logicalKey(event);
    key.down = down;
    // Qt's Ctrl modifier fills command and its Meta modifier fills control, so the Ctrl+E shown on
    // the Edit button reaches state_ as command with e.
    key.command = event.modifiers().testFlag(Qt::ControlModifier);
    key.control = event.modifiers().testFlag(Qt::MetaModifier);
    key.option = event.modifiers().testFlag(Qt::AltModifier);
    key.repeat = event.isAutoRepeat();
    return key;
}

// Offers a key to state_ before the focused widget sees it, and returns true to stop it there. Qt
// gives a key to the window object before the widget, so passing over receivers that aren't
// widgets keeps it from being handled in that first round.
bool FullscreenOverlayGate::monitorKey(QObject* receiver, QKeyEvent* event) {
    if (!hostWindow_ || !receiver->isWidgetType()) return false;
    const auto* widget = static_cast<const QWidget*>(receiver);
    // Text typed into a field (a face's name) is the field's.
    if (widget->window() != hostWindow_ || widget->testAttribute(Qt::WA_InputMethodEnabled))
        return false;
    // A ShortcutOverride counts as a key going down, so the decision made for it matches the
    // KeyPress that follows.
    const auto key = keyEvent(*event, event->type() != QEvent::KeyRelease);
    if (!key) return false;
    // A key the viewer swallows is its own, ahead of the window's shortcuts
    // (Ctrl+Up, Ctrl+E, Ctrl+arrows).
    if (event->type() == QEvent::ShortcutOverride) {
        // This only asks for the decision. Accepting the override tells Qt not to fire a shortcut
        // and to send a plain KeyPress, and handleKey acts on that one; acting here too would run
        // the key twice.
        if (!state_->keyDecision(*key).swallowed) return false;
        event->accept();
        return true;
    }
    const bool swallowed = state_->handleKey(*key);
    // The key may have changed the page or the face display in state_, so the coordinator is
    // brought up to date whether or not the key was swallowed.
    loadShownImage();
    return swallowed;
}

void FullscreenOverlayGate::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Alt) canvas_->setOptionDown(true);
    // Keys the monitor passes on go to the picture (Ctrl+] and Ctrl+[ turn
    // it), the others on to the window's grid.
    if (coordinator_) {
        // The canvas has first call and passOnKey gets what it leaves. While a session is open the
        // event is accepted either way, so it doesn't travel on to the parent widget.
        if (!canvas_->handleKeyDown(*event) && passOnKey) passOnKey(*event);
        return event->accept();
    }
    QWidget::keyPressEvent(event);
}

void FullscreenOverlayGate::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Alt) canvas_->setOptionDown(false);
    QWidget::keyReleaseEvent(event);
}

void FullscreenOverlayGate::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    canvas_->setGeometry(rect());
    placeChatButton();
}

// The gate becomes the button's parent and so owns it. The old button is deleted only once control
// is back in the event loop, and a null button just removes it.
void FullscreenOverlayGate::setChatButton(QWidget* button) {
    if (chatButton_) chatButton_->deleteLater();
    chatButton_ = button;
    if (!chatButton_) return;
    chatButton_->setParent(this);
    chatButton_->setFocusPolicy(Qt::NoFocus);
    placeChatButton();
    chatButton_->show();
}

void FullscreenOverlayGate::placeChatButton() {
    if (!chatButton_) return;
    const QSize size = chatButton_->sizeHint();
    // Keeps the button 18 points from the right and bottom edges: in a gate 1000 wide, a button 40
    // wide starts at 942. It is raised because the canvas fills the whole gate and could cover it.
    chatButton_->setGeometry(width() - 18 - size.width(), height() - 18 - size.height(),
                             size.width(), size.height());
    chatButton_->raise();
}

void FullscreenOverlayGate::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    canvas_->setGeometry(rect());
    setFocus(Qt::OtherFocusReason);
    if (shownImage()) enterFullscreen();
    // Needed when nothing is selected: no session has opened, and the canvas has to be hidden and
    // clicks let through.
    showsViewer(static_cast<bool>(state_));
}

void FullscreenOverlayGate::showsViewer(bool shown) {
    // While nothing resolves the gate shows nothing and lets clicks through.
    canvas_->setVisible(shown);
    setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
}

void FullscreenOverlayGate::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    exitFullscreen();
}

// Scales a face's rectangle, given in fractions of the picture, to where the picture is drawn.
// With the picture at x 100 and 800 wide, a face at 0.25 with width 0.1 starts at 300 and is 80
// wide. A shown width of 1 or less counts as no picture and gives no rectangle.
std::optional<QRectF> FullscreenOverlayGate::faceRect(const FaceBox& face) const {
    if (!state_ || !state_->showFaces) return std::nullopt;
    const ViewRect* shown = &state_->faceImageRect;
    if (shown->width <= 1) return std::nullopt;
    return QRectF(shown->x + face.rect.x * shown->width, shown->y + face.rect.y * shown->height,
                  face.rect.width * shown->width, face.rect.height * shown->height);
}

void FullscreenOverlayGate::startNaming(const FaceBox& face) {
    const auto box = faceRect(face);
    if (!box || !loadedURL_) return;
    // The face is kept as a copy, since a reload replaces faceBoxes_ while the user types.
    // placeNamingField finds it again by its id.
    naming_ = face;
    namingField_->setText(face.name ? text(*face.name) : QString());
    placeNamingField();
    canvas_->update();
}

// Called when naming starts and after each load of the boxes. If the face has no box now, the
// field hides but naming_ stays, so a later load that brings the face back shows the field again.
void FullscreenOverlayGate::placeNamingField() {
    if (!naming_) return;
    std::optional<QRectF> box;
    for (const auto& face : faceBoxes_)
        if (face.id == naming_->id) box = faceRect(face);
    // The field stands under its face while that face's box is drawn.
    if (!box) return namingField_->hide();
    // Hanging from the box's lower-left corner, 24 points down.
    namingField_->move(static_cast<int>(box->x()),
                       static_cast<int>(box->bottom() + 24 - namingField_->sizeHint().height()));
    // A field already on screen is only moved, so a reload during typing doesn't set the focus
    // again.
    if (namingField_->isVisible()) return;
    namingField_->show();
    namingField_->raise();
    namingField_->setFocus();
}

void FullscreenOverlayGate::commitNaming() {
    // The name is written before endNaming, which clears the naming_ face this call reads.
    if (naming_ && loadedURL_)
        FaceBoxActions(faceActionHooks)
            .nameFace(*naming_, namingField_->text().toStdString(), *loadedURL_);
    endNaming();
}

void FullscreenOverlayGate::endNaming() {
    naming_.reset();
    namingField_->hide();
    // Takes the focus back from the field, so the next keys go to the viewer again.
    setFocus();
    canvas_->update();
}

// Serves two filters, the one on the application during a session and the one on the naming field.
// monitorKey turns away keys meant for text fields, so Escape in the field gets past it to the
// test below and ends the naming instead of reaching the viewer.
bool FullscreenOverlayGate::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
            if (monitoring_ && monitorKey(watched, static_cast<QKeyEvent*>(event))) return true;
            break;
        default:
            break;
    }
    if (watched == namingField_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        endNaming();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void FullscreenOverlayGate::useFaceAsCover(const FaceBox& face) {
    FaceBoxActions(faceActionHooks).useAsCover(face);
}

void FullscreenOverlayGate::rejectFace(const FaceBox& face) {
    if (loadedURL_) FaceBoxActions(faceActionHooks).rejectFace(face, *loadedURL_);
}

// The first box under the point decides: if that face has no name or person, the answer is false
// even when another box lies beneath it.
bool FullscreenOverlayGate::faceContextMenu(QPointF point, QPoint global) {
    if (!state_ || !state_->showFaces) return false;
    for (const auto& face : faceBoxes_) {
        const auto box = faceRect(face);
        if (!box || !box->contains(point)) continue;
        // Only a named face of a person has a menu.
        if (!face.name || !face.personID) return false;
        QMenu menu(this);
        // The actions hold copies of the face, because exec runs an event loop of its own in which
        // a finished load can replace faceBoxes_.
        menu.addAction(shownText("Rename…"), [this, face] { startNaming(face); });
        menu.addAction(shownText("Use as Cover"), [this, face] { useFaceAsCover(face); });
        menu.addSeparator();
        menu.addAction(shownText("Not this person"), [this, face] { rejectFace(face); });
        menu.exec(global);
        return true;
    }
    return false;
}

// Tests the rectangles left by the last paint; one that wasn't drawn is empty and contains no
// point. A face box is tested before the Edit button and wins where they overlap. Named faces have
// no tooltip, and an unnamed one gives its size only from 1 pixel up.
QString FullscreenOverlayGate::buttonHelp(QPointF point) const {
    if (maskButton_.contains(point)) return shownText("Show the camera mask (M)");
    if (cameraPill_.contains(point)) return text(cameraLine_);
    if (state_ && state_->showFaces)
        for (const auto& face : faceBoxes_) {
            const auto box = faceRect(face);
            if (face.name || !box || !box->contains(point)) continue;
            return face.sizePixels >= 1
                       ? text(platform::L10n::format(
                             platform::L10n::text("Face of %lld px", "Face of %lld px"),
                             face.sizePixels))
                       : shownText("Face");
        }
    if (!editButton_.contains(point)) return {};
    const auto image = shownImage();
    const QString title =
        image && editButtonTitle ? text(editButtonTitle(image->url)) : shownText("Edit");
    return title + QStringLiteral(" (Ctrl+E)");
}

// Returns true when the press was used up. Face tags are tested before the buttons, so a tag lying
// over a button gets the click.
bool FullscreenOverlayGate::overlayPress(QPointF point) {
    if (!state_) return false;
    // The "Who is this?" tag of an unnamed face starts naming it.
    if (state_->showFaces)
        for (const auto& face : faceBoxes_) {
            const auto box = faceRect(face);
            if (face.name || !box) continue;
            if (faceTag(*box, shownText("Who is this?"), false).contains(point)) {
                startNaming(face);
                return true;
            }
        }
    if (maskButton_.contains(point)) {
        state_->toggleMaskDisplay();
        canvas_->update();
        return true;
    }
    if (editButton_.contains(point)) {
        // The viewer closes, then the Open With choice takes the file.
        if (const auto image = shownImage()) {
            if (onClose) onClose();
            if (onEditTarget) {
                onEditTarget(image->url);
            } else if (onEdit) {
                onEdit(image->url);
            }
        }
        return true;
    }
    return false;
}

// Draws everything above the picture. It also starts the loading of faces and stores the button
// rectangles, which are emptied first so that a button not drawn this time can't be clicked.
void FullscreenOverlayGate::paintOverlay(QPainter& painter) {
    maskButton_ = editButton_ = QRectF();
    if (!state_) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const auto image = shownImage();
    if (!image) {
        painter.setFont(hudFont(17));
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, shownText("No image selected"));
    }
    if (!state_->showFaces) {
        // All traces of the faces go, so switching them on again leads to a new load.
        facesLoadedFor_.reset();
        boxesFor_.reset();
        faceBoxes_.clear();
    } else if (facesLoadedFor_ != loadedURL_) {
        loadFaces();
    }
    if (image && state_->showFaces) {
        if (state_->faceImageRect.width > 1) {
            for (const auto& face : faceBoxes_) {
                // faceRect can't come back empty here, because the conditions around the loop are
                // the ones it tests.
                const QRectF box = *faceRect(face);
                const bool named = face.name.has_value();
                // The frame inside the box's edge, over a thin black shadow.
                const QRectF frame = box.adjusted(0.75, 0.75, -0.75, -0.75);
                QColor shadow(Qt::black);
                shadow.setAlphaF(0.6f);
                painter.setBrush(Qt::NoBrush);
                painter.setPen(QPen(shadow, 2.5));
                painter.drawRoundedRect(frame, 3, 3);
                QPen pen(white(named ? 0.9 : 0.75), 1.5);
                // Qt counts dashes in pen widths, so the lengths in points are divided by 1.5.
                if (!named) pen.setDashPattern({4 / 1.5, 3 / 1.5});  // 4 on, 3 off
                painter.setPen(pen);
                painter.drawRoundedRect(frame, 3, 3);
                // The naming field takes the place of the tag, while the frame above stays.
                if (naming_ && naming_->id == face.id) continue;
                const QString label = named ? text(*face.name) : shownText("Who is this?");
                const QFont f = faceTagFont(named);
                const QRectF tag = faceTag(box, label, named);
                QPainterPath path;
                path.addRoundedRect(tag, tag.height() / 2, tag.height() / 2);
                QColor fill(Qt::black);
                fill.setAlphaF(0.55f);
                painter.fillPath(path, fill);
                QRectF room = tag.adjusted(named ? 5 : 6, 0, named ? -5 : -6, 0);
                if (!named) {
                    const double side = QFontMetricsF(f).height();
                    painter.drawImage(QRectF(room.x(), tag.center().y() - side / 2, side, side),
                                      whiteSymbol("questionmark.circle", side,
                                                  painter.device()->devicePixelRatioF()));
                    room.setLeft(room.left() + side + 4);
                }
                painter.setFont(f);
                painter.setPen(Qt::white);
                painter.drawText(room, Qt::AlignVCenter | Qt::AlignLeft, label);
            }
        }
    }
    // Left column: name, position and page; size; the level shown.
    const double pad = 16;
    double y = pad;
    if (image) {
        const QFont headline = hudFont(headlinePixels, QFont::DemiBold);
        const QString name = text(image->url.lastPathComponent());
        drawShadowedText(painter, {pad, y}, name, headline, Qt::white);
        double x = pad + QFontMetricsF(headline).horizontalAdvance(name) + 8;
        const QFont caption = hudFont(captionPixels);
        // The row's items centred on each other: the name, the position, the
        // page badge (padded 7 beside and 2 above and below).
        const double nameHeight = QFontMetricsF(headline).height();
        const double captionHeight = QFontMetricsF(caption).height();
        // Centres the caption on the name: with heights of 16 and 12 it starts 2 points lower.
        const double captionY = y + (nameHeight - captionHeight) / 2;
        double rowHeight = nameHeight;
        if (const auto position = state_->positionText(); !position.empty()) {
            drawShadowedText(painter, {x, captionY}, text(position), caption, white(0.6));
            x += QFontMetricsF(caption).horizontalAdvance(text(position)) + 8;
        }
        if (const auto badge = state_->pageBadge(); !badge.empty()) {
            const QRectF pill(x, captionY - 2,
                              QFontMetricsF(caption).horizontalAdvance(text(badge)) + 14,
                              captionHeight + 4);
            QPainterPath path;
            path.addRoundedRect(pill, pill.height() / 2, pill.height() / 2);
            painter.fillPath(path, white(0.14));
            drawShadowedText(painter, {x + 7, captionY}, text(badge), caption, white(0.85));
            // The badge can be taller than the name, and the size line below must clear whichever
            // is higher.
            rowHeight = std::max(rowHeight, pill.height());
        }
        y += rowHeight + 4;
        if (const auto size = state_->sizeText(); !size.empty())
            y += drawShadowedText(painter, {pad, y}, text(size), caption, white(0.8)) + 4;
        if (coordinator_ && !coordinator_->currentResolution().empty()) {
            const std::string& resolution = coordinator_->currentResolution();
            // The system's green, orange and gray.
            QColor colour = resolution.find("(RAM)") != std::string::npos ? QColor(52, 199, 89)
                            : resolution.find("(DISK)") != std::string::npos
                                ? QColor(255, 149, 0)
                                : QColor(142, 142, 147);
            colour.setAlphaF(0.9f);
            // Only the loading text is translated; other level names are shown as the coordinator
            // gives them.
            const std::string& shown = resolution == "Loading..."
                                           ? platform::L10n::text(resolution, resolution)
                                           : resolution;
            drawShadowedText(painter, {pad, y}, text("Cache: " + shown), caption, colour);
        }
    }
    // Right column: the key hints.
    double right = pad;
    // Here right is the y of the next hint and not an x. It moves down by each line's height and 4
    // points.
    for (const auto& hint : state_->hints())
        right += drawShadowedText(painter, {width() - pad, right}, text(hint),
                                  hudFont(captionPixels), white(0.6), Qt::AlignRight) +
                 4;
    // Bottom right: Mask and Edit; bottom left: the camera pill.
    // Mask, Edit and the feedback button, 12 points apart, from the right.
    const double chatWidth = chatButton_ ? chatButton_->width() + 12.0 : 0.0;
    const QPointF corner(width() - 18.0 - chatWidth, height() - 18.0);
    const double ratio = painter.device()->devicePixelRatioF();
    // Without an Edit button the mask button moves into the corner; otherwise it ends 12 points
    // left of Edit.
    double maskRight = corner.x();
    if (!coordinator_ || coordinator_->offersEdit()) {
        const QString editTitle =
            image && editButtonTitle ? text(editButtonTitle(image->url)) : shownText("Edit");
        // The application the edit goes to by its icon, else the sliders.
        QImage editIcon;
        if (const auto icon = image && editButtonIcon ? editButtonIcon(image->url) : std::nullopt) {
            editIcon =
                icon->scaled(QSize(16, 16) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                    .toImage();
            // The icon was scaled to device pixels, 32 by 32 at most at a ratio of 2. Setting the
            // ratio makes it count as 16 points again when drawCapsule measures it.
            editIcon.setDevicePixelRatio(ratio);
        } else {
            editIcon = whiteSymbol("slider.horizontal.3", 16, ratio);
        }
        editButton_ = drawCapsule(painter, corner, true, editTitle, QStringLiteral("Ctrl+E"),
                                  white(0.16), editIcon);
        maskRight = editButton_.left() - 12;
    }
    if (state_->selectedImageHasMask()) {
        maskButton_ = drawCapsule(painter, {maskRight, corner.y()}, true, shownText("Mask"),
                                  QStringLiteral("M"),
                                  state_->showMask ? QColor(255, 45, 85, 115) : white(0.16),
                                  whiteSymbol("person.and.background.dotted", 16, ratio));
    }
    cameraPill_ = QRectF();
    if (image && !cameraLine_.empty()) {
        const QFont pillFont = hudFont(12, QFont::DemiBold);
        cameraPill_ = drawCapsule(painter, {18, height() - 18.0}, false, text(cameraLine_), {},
                                  white(0.16), whiteSymbol("camera", 14, ratio), pillFont);
    }
    if (coordinator_ && coordinator_->cannotRead()) {
        painter.setFont(hudFont(17, QFont::Bold));
        painter.setPen(white(0.85));
        painter.drawText(QRectF(0, 0, width(), height()), Qt::AlignCenter,
                         shownText("This file can't be read"));
        // The reason gets a line of its own, starting 16 points below the middle so that it stands
        // under the centred message.
        if (const std::string& reason = coordinator_->cannotReadReason(); !reason.empty()) {
            painter.setFont(hudFont(13));
            painter.setPen(white(0.7));
            painter.drawText(QRectF(40, height() / 2.0 + 16, width() - 80.0, 24), Qt::AlignCenter,
                             text(reason));
        }
    }
    painter.restore();
}

// Makes the source on first use if the constructor got none, then keeps it, so later sessions use
// the same one.
std::shared_ptr<FullscreenLevelSource> FullscreenOverlayGate::levelSource() {
    if (!source_) source_ = FullscreenLevelSource::make();
    return source_;
}

}  // namespace quillmarsh
