/*
 * Draws a fixed-size feedback form from the published fields of a shared model and sends what the
 * user does back to that model. A pasted or removed screenshot goes to the model through the
 * well's callbacks, and the tiles change when the model publishes its image list. Visibility works
 * the same way: Cancel, Escape and the close button ask the model to cancel, while its shown flag
 * hides the window or centres and raises it. The subscriptions draw into the window's widgets, so
 * those widgets must exist before the constructor subscribes.
 */
#include "app/feedback/ui/PNWEFeedbackWindow.hpp"

#include <QBuffer>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/feedback/FeedbackTexts.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/qt/RoundedPicture.hpp"
#include "platform/qt/Symbols.hpp"
#include "platform/qt/WindowFrameAutosave.hpp"

namespace quillmarsh {

namespace {

// The picture's side. A tile is 4 larger each way, 76 in all, which leaves room for the remove
// button to overhang the picture's top right corner.
constexpr int wellTileSide = 72;

// The size is passed along because a string_view need not end in a null character.
QString windowText(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Takes a palette role instead of a colour, so the label draws with whatever its palette holds for
// that role.
QLabel* smallWindowLabel(const QString& text, QWidget* parent, QPalette::ColorRole role) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(11);  // points as the palette draws them: one pixel each
    label->setFont(font);
    label->setForegroundRole(role);
    return label;
}

}  // namespace

// Encodes on each call into a memory buffer. A null image or a failed encoding gives nullopt,
// never an empty string.
std::optional<std::string> PNWEFeedbackPicture::pngData() const {
    if (image_.isNull()) return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image_.save(&buffer, "PNG")) return std::nullopt;
    return bytes.toStdString();
}

// MARK: The screenshot well

PNWEFeedbackImageWell::PNWEFeedbackImageWell(QWidget* parent) : QFrame(parent) {
    // A 1-pixel border in the separator colour with corners of radius 6.
    setObjectName(QStringLiteral("imageWell"));
    // The #imageWell selector limits the border to this frame; a bare rule would cascade to the
    // child widgets as well.
    setStyleSheet(QStringLiteral("#imageWell { border: 1px solid %1; border-radius: 6px; }")
                      .arg(palette().color(QPalette::Mid).name()));
    // The well needs keyboard focus, by click or Tab, because Ctrl+V arrives in its own
    // keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    auto* scroll = new QScrollArea(this);
    scroll_ = scroll;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidgetResizable(true);
    // Keeps the inner scroll area from taking the focus that the well needs for pasting.
    scroll->setFocusPolicy(Qt::NoFocus);
    strip_ = new QWidget(scroll);
    stripLayout_ = new QHBoxLayout(strip_);
    stripLayout_->setContentsMargins(8, 8, 8, 8);
    stripLayout_->setSpacing(8);
    // This stretch stays the layout's last item for good. It pushes the tiles to the left, and
    // showImages and tileCount both rely on it being there.
    stripLayout_->addStretch(1);
    scroll->setWidget(strip_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    placeholder_ =
        smallWindowLabel(windowText(FeedbackTexts::text("Paste screenshots here (Ctrl+V)")), this,
                         QPalette::WindowText);
    // The tertiary text colour: the text's own at a quarter.
    QPalette faint = placeholder_->palette();
    QColor tertiary = faint.color(QPalette::WindowText);
    tertiary.setAlpha(64);
    faint.setColor(QPalette::WindowText, tertiary);
    placeholder_->setPalette(faint);
    placeholder_->setAlignment(Qt::AlignCenter);
    placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(placeholder_);
    scroll->hide();
}

// Rebuilds the whole strip, because each tile's button keeps the index it was made with. When
// image 0 of three goes, the old 1 and 2 must become 0 and 1, and new tiles get those numbers.
void PNWEFeedbackImageWell::showImages(const std::vector<PNWEFeedbackScreenshotRef>& images) {
    // Stops at one item so that the trailing stretch survives. takeAt hands over only the layout
    // item, so the widget has to be deleted separately.
    while (stripLayout_->count() > 1) {
        auto* item = stripLayout_->takeAt(0);
        delete item->widget();
        delete item;
    }
    for (std::size_t at = 0; at < images.size(); ++at)
        stripLayout_->insertWidget(static_cast<int>(at), makeTile(images[at], static_cast<int>(at)));
    placeholder_->setVisible(images.empty());
    scroll_->setVisible(!images.empty());
}

// The stretch is not a tile: three images make four layout items.
int PNWEFeedbackImageWell::tileCount() const { return stripLayout_->count() - 1; }

QWidget* PNWEFeedbackImageWell::makeTile(const PNWEFeedbackScreenshotRef& image, int index) {
    auto* tile = new QWidget(strip_);
    tile->setFixedSize(wellTileSide + 4, wellTileSide + 4);
    auto* picture = new QLabel(tile);
    picture->setGeometry(0, 4, wellTileSide, wellTileSide);
    picture->setObjectName("wellPicture");
    picture->setAlignment(Qt::AlignCenter);
    // A reference of another type still gets its tile, border and button, only without a picture.
    // For the fitted kind the border takes one pixel on each side, so 72 leaves 70 and the outer
    // radius of 4 becomes 3.
    if (const auto* shot = dynamic_cast<const PNWEFeedbackPicture*>(image.get()))
        // Fitted inside the 1-pixel border, to the inner edge of its corners.
        picture->setPixmap(platform::qt::roundedPicture(
            shot->image(), wellTileSide - 2, 3, picture->devicePixelRatioF(), Qt::KeepAspectRatio));
    // The 1-pixel border follows the picture's rounded corners.
    picture->setStyleSheet(
        QStringLiteral("#wellPicture { border: 1px solid %1; border-radius: 4px; }")
            .arg(palette().color(QPalette::Mid).name()));
    auto* remove = new QToolButton(tile);
    remove->setIcon(QPixmap::fromImage(platform::qt::symbolImage(
        "xmark.circle.fill", 16, palette().color(QPalette::WindowText), devicePixelRatioF())));
    remove->setIconSize(QSize(16, 16));
    remove->setAccessibleName(windowText(FeedbackTexts::text("Remove")));
    remove->setAutoRaise(true);
    // Clicking the button leaves the focus where it was.
    remove->setFocusPolicy(Qt::NoFocus);
    // Starts at 72 - 14 = 58 and is 18 wide, so it ends at the tile's right edge, 76. It stands 4
    // pixels beyond the picture at the right and at the top.
    remove->setGeometry(wellTileSide - 14, 0, 18, 18);
    remove->setProperty("index", index);
    connect(remove, &QToolButton::clicked, this, [this, index] {
        if (onRemove) onRemove(index);
    });
    return tile;
}

// Tries local files, then a ready image, then raw bytes, and stops at the first source that yields
// something, so one copy offered in several forms is added once. Only the file list can give more
// than one picture. Null data gives an empty list.
std::vector<PNWEFeedbackScreenshotRef> PNWEFeedbackImageWell::readImages(const QMimeData* data) {
    std::vector<PNWEFeedbackScreenshotRef> found;
    if (!data) return found;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) continue;
        QImage image(url.toLocalFile());
        // Files that don't decode as images are passed over. If none decodes, the other sources
        // below still get their turn.
        if (!image.isNull()) found.push_back(std::make_shared<PNWEFeedbackPicture>(std::move(image)));
    }
    if (!found.empty()) return found;
    if (data->hasImage()) {
        QImage image = qvariant_cast<QImage>(data->imageData());
        if (!image.isNull()) return {std::make_shared<PNWEFeedbackPicture>(std::move(image))};
    }
    // A format that isn't offered gives empty bytes, which decode to a null image, so no check
    // beforehand is needed.
    for (const char* type : {"image/png", "image/tiff"}) {
        QImage image = QImage::fromData(data->data(QString::fromLatin1(type)));
        if (!image.isNull()) return {std::make_shared<PNWEFeedbackPicture>(std::move(image))};
    }
    return found;
}

void PNWEFeedbackImageWell::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    QFrame::mousePressEvent(event);
}

void PNWEFeedbackImageWell::keyPressEvent(QKeyEvent* event) {
    // The paste key is consumed even when the clipboard holds no picture. Other keys go on to the
    // base class, so Escape can still reach the dialog.
    if (event->matches(QKeySequence::Paste)) {
        auto images = readImages(QGuiApplication::clipboard()->mimeData());
        if (!images.empty() && onPaste) onPaste(std::move(images));
        return;
    }
    QFrame::keyPressEvent(event);
}

// MARK: The window

PNWEFeedbackWindow::PNWEFeedbackWindow(PNWEFeedbackWindowModel::Services services,
                                       QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::WindowMinimizeButtonHint),
      model_(PNWEFeedbackWindowModel::create(std::move(services))) {
    setWindowTitle(windowText(FeedbackTexts::text("Send Feedback")));
    setFixedSize(460, 520);

    auto* heading = new QLabel(windowText(FeedbackTexts::text("Tell us what happened")), this);
    QFont bold = heading->font();
    bold.setPixelSize(13);
    bold.setBold(true);
    heading->setFont(bold);
    auto* hint =
        smallWindowLabel(windowText(FeedbackTexts::text(
                             "Describe the problem or suggestion. Paste screenshots with Ctrl+V.")),
                         this, QPalette::PlaceholderText);
    hint->setWordWrap(true);
    message_ = new QPlainTextEdit(this);
    QFont body = message_->font();
    body.setPixelSize(12);
    message_->setFont(body);
    message_->setFixedHeight(160);
    auto* caption =
        smallWindowLabel(windowText(FeedbackTexts::text("Screenshots (Ctrl+V to paste — up to %1)"))
                             .arg(PNWEFeedbackWindowModel::screenshotLimit),
                         this, QPalette::PlaceholderText);
    well_ = new PNWEFeedbackImageWell(this);
    well_->setFixedHeight(120);
    status_ = smallWindowLabel({}, this, QPalette::PlaceholderText);
    // With its width ignored, a long status text cannot squeeze the buttons; setStatus shortens
    // the text to fit.
    status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* cancel = new QPushButton(windowText(FeedbackTexts::text("Cancel")), this);
    // Dialog buttons are auto-default, so a focused Cancel would take over Enter. Turning that off
    // keeps Send the default.
    cancel->setAutoDefault(false);
    send_ = new QPushButton(windowText(FeedbackTexts::text("Send")), this);
    send_->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(status_, 1);
    buttons->addWidget(cancel);
    buttons->addWidget(send_);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    for (QWidget* widget : std::initializer_list<QWidget*>{heading, hint, message_, caption, well_})
        column->addWidget(widget);
    column->addStretch(1);
    column->addLayout(buttons);

    // The frame is kept under the window's name; showing the form centres it all the same.
    platform::qt::autosaveWindowFrame(*this, "PNWEFeedbackWindow",
                                      platform::UserDefaults::standard());

    // Actions go to the model; the model's fields are drawn back.
    std::weak_ptr<PNWEFeedbackWindowModel> weak = model_;
    // The well's callbacks hold the model weakly, so they don't extend its life and do nothing
    // once it is gone.
    well_->onPaste = [weak](std::vector<PNWEFeedbackScreenshotRef> images) {
        if (auto model = weak.lock()) model->addPastedImages(images);
    };
    well_->onRemove = [weak](int index) {
        if (auto model = weak.lock()) model->removeImage(index);
    };
    connect(cancel, &QPushButton::clicked, this, [this] { model_->cancel(); });
    connect(send_, &QPushButton::clicked, this, [this] { model_->submitFeedback(); });
    connect(message_, &QPlainTextEdit::textChanged, this,
            [this] { model_->message.set(message_->toPlainText().toStdString()); });

    // Closes the loop with textChanged above. Typed text comes back from the model equal to the
    // editor's and is left alone; setting it again would reset the cursor and the undo history
    // with each key.
    subscriptions_.push_back(model_->message.subscribe([this](const std::string& text) {
        if (message_->toPlainText().toStdString() != text) message_->setPlainText(windowText(text));
    }));
    subscriptions_.push_back(model_->images.subscribe(
        [this](const std::vector<PNWEFeedbackScreenshotRef>& images) { well_->showImages(images); }));
    subscriptions_.push_back(
        model_->statusText.subscribe([this](const std::string& text) { setStatus(windowText(text)); }));
    subscriptions_.push_back(
        model_->sendEnabled.subscribe([this](bool enabled) { send_->setEnabled(enabled); }));
    // Skipping the current value means that building the window neither shows nor hides it; only a
    // later change does.
    subscriptions_.push_back(model_->isShown.subscribe([this](bool shown) {
        if (!shown) {
            hide();
            return;
        }
        // Centres on the area left free by panels, before showing, so the window doesn't appear
        // elsewhere first. With that area's centre at (960, 520) and this 460 × 520 window's own
        // at (229, 259), the corner goes to (731, 261).
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
        show();
        raise();
        activateWindow();
        message_->setFocus(Qt::OtherFocusReason);
    }, {.skipCurrent = true}));
    subscriptions_.push_back(model_->alert.subscribe(
        [this](const std::optional<PNWEFeedbackWindowAlert>& alert) {
            // An empty value draws nothing and closes no box that is still open.
            if (alert) showAlert(*alert);
        },
        {.skipCurrent = true}));
}

// Ends the handlers before the other members and the child widgets are destroyed, since they use
// both.
PNWEFeedbackWindow::~PNWEFeedbackWindow() { subscriptions_.clear(); }

// The window itself appears through the isShown subscription.
void PNWEFeedbackWindow::showFeedback() { model_->show(); }

// Keeps the full text in statusText_ and gives the label a shortened one. A label 20 pixels wide
// or less counts as not laid out yet, and 240 is used instead.
void PNWEFeedbackWindow::setStatus(const QString& text) {
    statusText_ = text;
    const int width = status_->width() > 20 ? status_->width() : 240;
    status_->setText(status_->fontMetrics().elidedText(text, Qt::ElideRight, width));
}

// Opens the box without blocking, and the box deletes itself on closing. With the window hidden it
// gets no parent and blocks the whole application, as there is no visible window to attach it to.
void PNWEFeedbackWindow::showAlert(const PNWEFeedbackWindowAlert& alert) {
    auto* box = new QMessageBox(QMessageBox::Warning, windowText(alert.message), windowText(alert.message),
                                QMessageBox::Ok, isVisible() ? this : nullptr);
    box->setInformativeText(windowText(alert.informativeText));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(isVisible() ? Qt::WindowModal : Qt::ApplicationModal);
    // A box without a parent can outlive this window, so its handler holds the model weakly and
    // doesn't capture the window.
    std::weak_ptr<PNWEFeedbackWindowModel> weak = model_;
    // Finished comes however the box is closed, by OK or by Escape, so the model hears of each
    // dismissal.
    connect(box, &QMessageBox::finished, box, [weak] {
        if (auto model = weak.lock()) model->dismissAlert();
    });
    box->open();
}

// Accepts the close itself instead of calling QDialog's handler, which would go through reject()
// and could cancel a second time.
void PNWEFeedbackWindow::closeEvent(QCloseEvent* event) {
    model_->cancel();
    event->accept();
}

// Escape ends up here. QDialog's own reject isn't called, so hiding is left to the model's
// isShown.
void PNWEFeedbackWindow::reject() { model_->cancel(); }

}  // namespace quillmarsh
