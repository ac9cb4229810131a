/*
 * Lays out the palette's intro, history, attachment strip, notice and composer in one column and
 * ties them to the view model. Input goes one way: clicks, keys, pastes and drops call vm_ or
 * settings_. What is shown comes back the other way, through the subscriptions made at the end of
 * the constructor, whose handlers rebuild or toggle the widgets. The draft travels both ways, and
 * a comparison on each side stops the echo. Wrapped history texts are sized by hand and refitted
 * when the list is resized.
 */
#include "app/feedback/ui/PNWEFeedbackPaletteRoot.hpp"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/feedback/FeedbackPaletteTexts.hpp"
#include "app/feedback/FeedbackTexts.hpp"
#include "app/feedback/ui/FeedbackMimeContent.hpp"
#include "app/feedback/ui/PNWEFeedbackComposerTextView.hpp"
#include "platform/L10n.hpp"
#include "platform/qt/ProminentButton.hpp"
#include "platform/qt/Spinner.hpp"
#include "platform/qt/Symbols.hpp"

namespace quillmarsh {

namespace {

// Leaves its parent now and is deleted once the event that led here is done
// (a row's own button may have been clicked).
void retire(QWidget* widget) {
    // Without a parent the widget is a window of its own, so it is hidden first. Leaving the
    // parent at once also takes it off the list before the delayed deletion.
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

const QColor accent(0x0a, 0x84, 0xff);
const QColor secondary(0x9a, 0x9a, 0xa0);
const QColor orange(0xff, 0x9f, 0x0a);

QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Qt style sheets take the alpha as 0 to 255, so the fraction is scaled: accent at 0.09 becomes
// rgba(10,132,255,23), from 22.95 rounded.
QString rgba(const QColor& colour, double alpha) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(std::lround(alpha * 255));
}

// `points` of the layout are pixels of the palette, as the symbols' sizes are;
// a size between two pixels keeps its fraction where the screen can show it.
void setFontPixels(QWidget* widget, double points) {
    // setPixelSize() takes whole numbers only, so a fraction goes through the point size: 10.5 at
    // 96 dots per inch gives 7.875 points, which is 10.5 pixels again.
    QFont face = widget->font();
    if (points == std::floor(points))
        face.setPixelSize(int(points));
    else
        face.setPointSizeF(points * 72.0 / widget->logicalDpiY());
    widget->setFont(face);
}

// Its text is shown as written: messages and the service's answers are not markup.
QLabel* label(const QString& text, double points, const QColor& colour, QWidget* parent) {
    // name() writes the colour without its alpha, so a translucent label has to set its own sheet
    // through rgba(), as the placeholder does.
    auto* out = new QLabel(text, parent);
    out->setTextFormat(Qt::PlainText);
    setFontPixels(out, points);
    out->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour.name()));
    return out;
}

// What a selectable label's text needs beyond its own width to stay on one line.
constexpr int selectionRoom = 3;

// A wrapped label's padding (each side, from its style sheet) and the
// property that marks it for fitRowTexts().
const char* const fitPaddingProperty = "fitPadding";

// A wrapped label sized for its text: as wide as the text on one line up to
// `maxWidth`, and as high as the lines it then takes, `padding` around them.
void fitWrapped(QLabel* label, int maxWidth) {
    const QSize padding = label->property(fitPaddingProperty).toSize();
    // The label's style sheet must be applied before its font is read for measuring.
    label->ensurePolished();
    QTextDocument document;
    document.setDocumentMargin(0);
    document.setDefaultFont(label->font());
    document.setPlainText(label->text());
    const int extra = 2 * padding.width() + selectionRoom;
    const int width = std::min(int(std::ceil(document.idealWidth())) + extra, maxWidth);
    document.setTextWidth(width - extra);
    label->setFixedSize(width, int(std::ceil(document.size().height())) + 2 * padding.height());
}

const QColor ink(0xe8, 0xe8, 0xea);

// One of the program's symbols, `side` pixels square, in `colour`.
QPixmap symbolPixmap(std::string_view name, double side, const QColor& colour) {
    return QPixmap::fromImage(
        platform::qt::symbolImage(name, side, colour, qApp->devicePixelRatio()));
}

// A plain button that is its 9-point cross alone.
QToolButton* closeButton(const QString& name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setIcon(symbolPixmap("xmark", 9, secondary));
    button->setIconSize(QSize(9, 9));
    button->setFixedSize(9, 9);
    button->setAutoRaise(true);
    // A click must not take the keyboard from the composer.
    button->setFocusPolicy(Qt::NoFocus);
    button->setAccessibleName(name);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
    return button;
}

// The drop ring drawn over the content while a usable drag is over it.
class DropRing final : public QWidget {
public:
    explicit DropRing(QWidget* parent) : QWidget(parent) {
        // The ring lies over the whole palette, so without this attribute it would catch the
        // clicks meant for the controls below.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    bool targeted = false;

protected:
    void paintEvent(QPaintEvent*) override {
        if (!targeted) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(accent, 2));
        // The pen is 2 wide and centred on its path; moving the path in by 1 keeps the whole
        // stroke inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
};

QIcon thumbnailIcon(const PNWEFeedbackPendingAttachment& attachment) {
    QPixmap pixmap(36, 36);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, 36, 36), 4, 4);
    painter.setClipPath(clip);
    QImage image;
    if (!attachment.file.isArchive)
        image.loadFromData(reinterpret_cast<const uchar*>(attachment.file.data.data()),
                           int(attachment.file.data.size()));
    if (!image.isNull()) {
        // Scaled to cover the square and centred, with the clip cutting the rest: 200 by 100
        // becomes 72 by 36, drawn at x = (36 - 72) / 2 = -18.
        const QImage filled =
            image.scaled(36, 36, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        painter.drawImage(QPointF((36 - filled.width()) / 2.0, (36 - filled.height()) / 2.0),
                          filled);
    } else {
        // A zipped document, or a file that draws no picture.
        platform::qt::paintSymbol(painter, QRectF(6, 6, 24, 24),
                                  attachment.file.isArchive ? "doc.zipper" : "doc",
                                  attachment.file.isArchive ? accent : ink);
    }
    return QIcon(pixmap);
}

}  // namespace

PNWEFeedbackPaletteRoot::PNWEFeedbackPaletteRoot(PNWEFeedbackChatVM& vm,
                                                 PNWEFeedbackPaletteSettings& settings,
                                                 platform::Published<int>& pendingReports,
                                                 std::function<bool()> serviceIsSetUp,
                                                 QWidget* parent)
    : QWidget(parent), vm_(vm), settings_(settings), serviceIsSetUp_(std::move(serviceIsSetUp)) {
    setPalette(darkPalette());
    setAutoFillBackground(true);
    setAcceptDrops(true);
    setMinimumSize(280, 360);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);

    // Introduction.
    intro_ = new QFrame(this);
    intro_->setObjectName(QStringLiteral("intro"));
    intro_->setStyleSheet(
        QStringLiteral("#intro { background: %1; border-radius: 8px; }").arg(rgba(accent, 0.09)));
    auto* introRow = new QHBoxLayout(intro_);
    introRow->setContentsMargins(9, 9, 9, 9);
    introRow->setSpacing(8);
    auto* symbol = new QLabel(intro_);
    symbol->setObjectName(QStringLiteral("introSymbol"));
    symbol->setPixmap(
        symbolPixmap("bubble.left.and.exclamationmark.bubble.right.fill", 17, accent));
    symbol->setContentsMargins(0, 1, 0, 0);
    introRow->addWidget(symbol, 0, Qt::AlignTop);
    auto* introText = new QVBoxLayout;
    introText->setSpacing(2);
    auto* title = label(qs(FeedbackTexts::text("Send us your feedback")), 12,
                        QColor(0xe8, 0xe8, 0xea), intro_);
    QFont bold = title->font();
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    introText->addWidget(title);
    auto* body = label(qs(FeedbackTexts::text(feedbackIntroText)), 10.5, secondary, intro_);
    body->setWordWrap(true);
    introText->addWidget(body);
    introRow->addLayout(introText, 1);
    // The flexible space before the button has the row's spacing on both sides.
    introRow->addSpacing(8);
    auto* hideIntro = closeButton(qs(FeedbackTexts::text("Hide this message")), intro_);
    hideIntro->setToolTip(qs(FeedbackTexts::text("Hide this message")));
    // This only changes the setting; the frame's visibility follows feedback_intro_hidden,
    // subscribed to below.
    connect(hideIntro, &QToolButton::clicked, this, [this] { settings_.setIntroHidden(true); });
    introRow->addWidget(hideIntro, 0, Qt::AlignTop);
    column->addWidget(intro_);

    // History.
    historyScroll_ = new QScrollArea(this);
    historyScroll_->setObjectName(QStringLiteral("history"));
    historyScroll_->setWidgetResizable(true);
    historyScroll_->setFrameShape(QFrame::NoFrame);
    historyScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* historyBody = new QWidget(historyScroll_);
    historyColumn_ = new QVBoxLayout(historyBody);
    historyColumn_->setContentsMargins(2, 2, 2, 2);
    historyColumn_->setSpacing(4);
    // The stretch at index 0 pushes a short history to the bottom. showHistory() counts on it and
    // inserts rows from index 1.
    historyColumn_->addStretch(1);
    historyScroll_->setWidget(historyBody);
    // The wrapped labels in the rows have fixed sizes and do not follow the list, so eventFilter()
    // refits them when the viewport is resized.
    historyScroll_->viewport()->installEventFilter(this);
    column->addWidget(historyScroll_, 1);

    // Attachments.
    strip_ = new QScrollArea(this);
    strip_->setFixedHeight(40);
    strip_->setFrameShape(QFrame::NoFrame);
    strip_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip_->setWidgetResizable(true);
    auto* stripBody = new QWidget(strip_);
    stripRow_ = new QHBoxLayout(stripBody);
    stripRow_->setContentsMargins(0, 0, 0, 0);
    stripRow_->setSpacing(4);
    strip_->setWidget(stripBody);
    column->addWidget(strip_);

    // Notice.
    notice_ = new QFrame(this);
    notice_->setObjectName(QStringLiteral("notice"));
    notice_->setStyleSheet(
        QStringLiteral("#notice { background: %1; border-radius: 6px; }").arg(rgba(orange, 0.14)));
    auto* noticeRow = new QHBoxLayout(notice_);
    noticeRow->setContentsMargins(6, 6, 6, 6);
    noticeRow->setSpacing(6);
    auto* warning = new QLabel(notice_);
    warning->setObjectName(QStringLiteral("noticeSymbol"));
    warning->setPixmap(symbolPixmap("exclamationmark.triangle.fill", 10, orange));
    noticeRow->addWidget(warning, 0, Qt::AlignTop);
    noticeText_ = label({}, 10, ink, notice_);
    noticeText_->setWordWrap(true);
    noticeText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    noticeRow->addWidget(noticeText_, 1);
    noticeRow->addSpacing(6);
    auto* closeNotice = closeButton(qs(FeedbackTexts::text("Close")), notice_);
    connect(closeNotice, &QToolButton::clicked, this,
            [this] { vm_.attachNotice.set(std::nullopt); });
    noticeRow->addWidget(closeNotice, 0, Qt::AlignTop);
    column->addWidget(notice_);

    // Composer.
    composer_ = new PNWEComposerTextView(this);
    composer_->setFixedHeight(56);
    // Enter reaches send() whatever the state of the Send button, so send() has to decide for
    // itself about an empty draft.
    composer_->onSend = [this] { vm_.send(); };
    composer_->onFiles = [this](const std::vector<std::filesystem::path>& files) {
        vm_.addFiles(files);
    };
    composer_->onPasteImages = [this](const PasteboardContent& content) {
        return vm_.pasteFromPasteboard(content);
    };
    connect(composer_, &QPlainTextEdit::textChanged, this, [this] {
        const std::string text = composer_->toPlainText().toStdString();
        // When the view model changed the draft and setPlainText() brought the text here, both are
        // equal and nothing is published again.
        if (text != vm_.draft.get()) vm_.draft.set(text);
    });
    // While the draft is empty: the placeholder over the text area's
    // top-leading corner, 11 points in secondary at 65 %; clicks go through.
    placeholder_ = label(qs(FeedbackTexts::text("Describe a bug or idea… (Enter to send)")), 11,
                         secondary, composer_);
    placeholder_->setObjectName(QStringLiteral("placeholder"));
    placeholder_->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(rgba(secondary, 0.65)));
    placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
    placeholder_->adjustSize();
    placeholder_->move(7, 5);

    // The text area over its button row.
    auto* composerColumn = new QVBoxLayout;
    composerColumn->setSpacing(5);
    composerColumn->addWidget(composer_);
    // Focus given to the root lands in the composer; the palette controller relies on it when it
    // shows the panel.
    setFocusProxy(composer_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    auto* attach = new QToolButton(this);
    attach->setIcon(symbolPixmap("paperclip", 16, ink));
    attach->setIconSize(QSize(16, 16));
    attach->setToolTip(qs(FeedbackTexts::text("Attach images…")));
    connect(attach, &QToolButton::clicked, this, [this] {
        // Looked up at the click, since presentAttachPanel is assigned only further down.
        if (presentAttachPanel) presentAttachPanel(QApplication::activeWindow());
    });
    buttons->addWidget(attach);
    auto* paste = new QToolButton(this);
    paste->setIcon(symbolPixmap("doc.on.clipboard", 16, ink));
    paste->setIconSize(QSize(16, 16));
    paste->setToolTip(qs(FeedbackTexts::text("Paste image (Ctrl+V)")));
    connect(paste, &QToolButton::clicked, this, [this] {
        vm_.pasteFromPasteboard(pasteboardContent(QApplication::clipboard()->mimeData()));
    });
    buttons->addWidget(paste);
    buttons->addStretch(1);
    // The small spinner with 2 of trailing padding.
    sending_ = new QWidget(this);
    sending_->setObjectName(QStringLiteral("sending"));
    auto* spinnerBox = new QHBoxLayout(sending_);
    spinnerBox->setContentsMargins(0, 0, 2, 0);
    spinnerBox->addWidget(new platform::qt::Spinner(16, sending_));
    buttons->addWidget(sending_);
    send_ = new QPushButton(qs(FeedbackTexts::text("Send")), this);
    setFontPixels(send_, 11);  // the small control size
    platform::qt::makeProminent(*send_, accent);
    send_->setDefault(true);
    // A disabled button's shortcut does not fire; Ctrl+Return then arrives in the composer, which
    // ignores it.
    send_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    connect(send_, &QPushButton::clicked, this, [this] { vm_.send(); });
    buttons->addWidget(send_);
    waiting_ = label({}, 10, secondary, this);
    waiting_->setObjectName(QStringLiteral("waiting"));
    waiting_->setWordWrap(true);
    waiting_->hide();
    composerColumn->addWidget(waiting_);
    composerColumn->addLayout(buttons);
    column->addLayout(composerColumn);

    // The ring is in no layout: resizeEvent() gives it its size and setDropTargeted() raises it
    // above the rest.
    dropRing_ = new DropRing(this);

    presentAttachPanel = [this](QWidget* window) {
        auto* dialog = new QFileDialog(window, qs(FeedbackTexts::text("Attach")));
        dialog->setFileMode(QFileDialog::ExistingFiles);
        // Images, PDF, EPS and Illustrator, then the other documents it sends.
        dialog->setNameFilter(
            qs(FeedbackTexts::text("Images and documents")) +
            QStringLiteral(" (*.png *.jpg *.jpeg *.jpe *.gif *.webp *.svg "
                           "*.tif *.tiff *.heic *.heif *.bmp *.ico *.jp2 *.pict *.pdf *.eps "
                           "*.ai *.psd *.sketch *.indd *.afdesign *.cdr *.zip)"));
        // open() returns at once, so the chosen files arrive later through filesSelected and the
        // dialog has to delete itself on closing. With the root as the receiver, the lambda does
        // not run once the root is gone.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(dialog, &QFileDialog::filesSelected, this, [this](const QStringList& chosen) {
            std::vector<std::filesystem::path> files;
            for (const QString& file : chosen) files.emplace_back(file.toStdString());
            vm_.addFiles(files);
        });
        dialog->open();
    };

    // The handlers touch intro_, composer_, send_ and other widgets, so the subscriptions come
    // after these are built.
    subscriptions_.push_back(settings_.feedback_intro_hidden.subscribe(
        [this](bool hidden) { intro_->setVisible(!hidden); }));
    subscriptions_.push_back(
        vm_.history.subscribe([this](const std::vector<PNWEFeedbackEntry>& e) { showHistory(e); }));
    subscriptions_.push_back(vm_.pending.subscribe(
        [this](const std::vector<PNWEFeedbackPendingAttachment>& p) { showPending(p); }));
    subscriptions_.push_back(
        vm_.attachNotice.subscribe([this](const std::optional<std::string>& n) { showNotice(n); }));
    subscriptions_.push_back(vm_.draft.subscribe([this](const std::string& text) {
        // setPlainText() would move the cursor to the start and drop the undo history, so text
        // that came from typing, already equal, is left alone.
        if (composer_->toPlainText().toStdString() != text) composer_->setPlainText(qs(text));
        placeholder_->setVisible(text.empty());
        updateSend();
    }));
    // Widgets may be touched on the main thread only, so the count is delivered there.
    subscriptions_.push_back(pendingReports.subscribe(
        [this](int count) { showPendingReports(count); }, {.deliverOnMain = true}));
}

// Builds one pattern from the locale's own and formats the moment with it. From a long date "dddd,
// MMMM d, yyyy" the weekday goes and the month is shortened, leaving "MMM d, yyyy"; put in place
// of "M/d/yy" in "M/d/yy, h:mm AP", that gives "MMM d, yyyy, h:mm AP".
QString PNWEFeedbackPaletteRoot::statusMoment(const QDateTime& moment, const QLocale& locale) {
    // The long date without its weekday and with the month's short name.
    static const QRegularExpression weekday(QStringLiteral("d{3,}[,.]?\\s*|[,\\s]*d{3,}"));
    // Only runs of three or more d name a weekday, so the day number, d or dd, stays. The second
    // alternative catches a weekday at the end together with the comma or space before it: "d MMMM
    // yyyy, dddd" becomes "d MMMM yyyy".
    QString date = locale.dateFormat(QLocale::LongFormat);
    date.replace(weekday, QString());
    date.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    date = date.trimmed();
    // Keep the locale's order of date and time where it has one.
    QString pattern = locale.dateTimeFormat(QLocale::ShortFormat);
    const QString shortDate = locale.dateFormat(QLocale::ShortFormat);
    // A locale whose combined format does not contain its short date word for word gets the date,
    // a space and the short time.
    if (pattern.contains(shortDate))
        pattern.replace(shortDate, date);
    else
        pattern = date + QLatin1Char(' ') + locale.timeFormat(QLocale::ShortFormat);
    // Hours and minutes only, also where the short time has seconds (C).
    static const QRegularExpression seconds(QStringLiteral("[:.]ss"));
    pattern.remove(seconds);
    return locale.toString(moment, pattern);
}

// Picks whose formats the status dates follow. When the program runs in the user's language, the
// user's locale keeps its regional habits: de_AT stays de_AT for "de". An English program keeps
// the user's locale too, so de_AT then shows German dates. Other languages bring their own: "fr"
// gives French ones.
QLocale PNWEFeedbackPaletteRoot::statusLocale() {
    const QLocale user;
    const QLocale session(QString::fromStdString(platform::L10n::language()));
    if (session.language() == user.language() || session.language() == QLocale::English)
        return user;
    return session;
}

QPalette PNWEFeedbackPaletteRoot::darkPalette() {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x26, 0x26, 0x28));
    palette.setColor(QPalette::WindowText, QColor(0xe8, 0xe8, 0xea));
    palette.setColor(QPalette::Base, QColor(0x1c, 0x1c, 0x1e));
    palette.setColor(QPalette::Text, QColor(0xe8, 0xe8, 0xea));
    // 166 of 255 is the 65 % that the composer's placeholder label has.
    palette.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0xa0, 166));
    palette.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3c));
    palette.setColor(QPalette::ButtonText, QColor(0xe8, 0xe8, 0xea));
    palette.setColor(QPalette::Highlight, accent);
    palette.setColor(QPalette::ToolTipBase, QColor(0x3a, 0x3a, 0x3c));
    palette.setColor(QPalette::ToolTipText, QColor(0xe8, 0xe8, 0xea));
    return palette;
}

// Builds the widgets of one report: bubble, status line and, for a failed one, the error and the
// buttons for another try. The row has no parent yet; showHistory() puts it in the list and fits
// the marked labels, which have no final size before that.
QWidget* PNWEFeedbackPaletteRoot::makeRow(const PNWEFeedbackEntry& entry) {
    auto* row = new QWidget;
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    // Wrapped texts keep their height for the width they get when they sit
    // at the trailing end of a row of their own.
    const auto addTrailing = [column](QWidget* widget, int stretchBefore) {
        auto* line = new QHBoxLayout;
        line->setContentsMargins(0, 0, 0, 0);
        line->addStretch(stretchBefore);
        line->addWidget(widget, 0);
        column->addLayout(line);
    };
    auto* bubble = label(qs(feedbackBubbleText(entry)), 11, Qt::white, row);
    bubble->setWordWrap(true);
    bubble->setTextInteractionFlags(Qt::TextSelectableByMouse);
    const bool failed = entry.ok == false;
    bubble->setStyleSheet(QStringLiteral("color: white; background: %1; border-radius: 11px; "
                                         "padding: 6px 9px;")
                              .arg(rgba(accent, failed ? 0.45 : 0.90)));
    // Has to match the sheet's padding above, which names the vertical value first: 6px 9px there
    // is QSize(9, 6) here. If they differ, fitWrapped() sizes the bubble wrongly and the text is
    // cut or loosely framed.
    bubble->setProperty(fitPaddingProperty, QSize(9, 6));
    addTrailing(bubble, 1);
    // ts is both the report's id and its time in milliseconds since 1970.
    const QDateTime moment = QDateTime::fromMSecsSinceEpoch(qint64(entry.ts));
    const QString date = statusMoment(moment, statusLocale());
    auto* status = label(qs(feedbackStatusLine(entry, date.toStdString())), 9, secondary, row);
    status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    addTrailing(status, 1);
    if (failed) {
        if (entry.err) {
            auto* error = label(qs(FeedbackTexts::storedText(*entry.err)), 9.5,
                                QColor(0xff, 0x45, 0x3a), row);
            error->setWordWrap(true);
            error->setAlignment(Qt::AlignRight);
            error->setTextInteractionFlags(Qt::TextSelectableByMouse);
            // No padding, but the property must be there, since fitRowTexts() passes over labels
            // without it.
            error->setProperty(fitPaddingProperty, QSize(0, 0));
            addTrailing(error, 1);
        }
        if (vm_.canRetry(entry.ts)) {
            auto* controls = new QHBoxLayout;
            controls->setSpacing(4);
            // Copied for the lambdas, which run long after the reference to the entry has ended.
            const double ts = entry.ts;
            const auto add = [&](const QString& text, std::string_view symbolName,
                                 const QString& tip, auto action) {
                auto* button = new QPushButton(text, row);
                if (!symbolName.empty()) {
                    button->setIcon(symbolPixmap(symbolName, 10, ink));
                    button->setIconSize(QSize(10, 10));
                }
                button->setToolTip(tip);
                QFont face = button->font();
                face.setPixelSize(10);
                button->setFont(face);
                connect(button, &QPushButton::clicked, this, action);
                controls->addWidget(button);
            };
            add(qs(FeedbackTexts::text("Retry")), "arrow.clockwise",
                qs(FeedbackTexts::text(
                    "Sending failed — retry with the same text and attachments")),
                [this, ts] { vm_.retry(ts); });
            if (vm_.hasAttachments(ts))
                add(qs(FeedbackTexts::text("Send text only")), {},
                    qs(FeedbackTexts::text("Re-send just the message, without the attachments")),
                    [this, ts] { vm_.retryWithoutAttachments(ts); });
            add({}, "arrow.uturn.left",
                qs(FeedbackTexts::text("Put this message back in the composer so nothing is lost")),
                [this, ts] { vm_.restoreToComposer(ts); });
            column->addLayout(controls);
            column->setAlignment(controls, Qt::AlignRight);
        }
    }
    return row;
}

// Replaces each row, changed or not, so a text selection in the history is lost on an update. New
// rows go in from index 1 and push the old ones down; an old row is taken out when its entry comes
// up, and those still in rows_ after the loop belong to entries that are gone. With old rows A, B,
// C and entries A, B, D, row C is what the second loop removes. Each ts must be unique, as next
// holds one row per ts.
void PNWEFeedbackPaletteRoot::showHistory(const std::vector<PNWEFeedbackEntry>& entries) {
    // Rows are kept by report id; a changed entry gets a new row in place.
    std::map<double, QWidget*> next;
    int index = 0;
    for (const auto& entry : entries) {
        if (auto old = rows_.find(entry.ts); old != rows_.end()) {
            historyColumn_->removeWidget(old->second);
            retire(old->second);
            rows_.erase(old);
        }
        QWidget* row = makeRow(entry);
        row->setProperty("ts", entry.ts);
        historyColumn_->insertWidget(1 + index++, row);
        next[entry.ts] = row;
    }
    for (auto& [ts, row] : rows_) {
        historyColumn_->removeWidget(row);
        retire(row);
    }
    rows_ = std::move(next);
    // Comes after rows_ is replaced, because fitRowTexts() walks rows_.
    fitRowTexts();
    // Scrolls only when the number of entries changed, so a new status of an existing report does
    // not pull the reader to the end.
    if (entries.size() != shownEntries_ && !entries.empty()) scrollHistoryToEnd();
    shownEntries_ = entries.size();
}

// The rows' wrapped texts take at most the width of a row, the list's less
// its padding.
void PNWEFeedbackPaletteRoot::fitRowTexts() {
    // 4 is the history column's margin of 2 on both sides: a viewport 310 wide leaves rows of 306.
    // The floor of 1 covers a list that has no width yet.
    const int rowWidth = std::max(1, historyScroll_->viewport()->width() - 4);
    for (auto& [ts, row] : rows_)
        for (auto* text : row->findChildren<QLabel*>())
            if (text->property(fitPaddingProperty).isValid()) fitWrapped(text, rowWidth);
}

bool PNWEFeedbackPaletteRoot::eventFilter(QObject* watched, QEvent* event) {
    if (watched == historyScroll_->viewport() && event->type() == QEvent::Resize) fitRowTexts();
    return QWidget::eventFilter(watched, event);
}

// Once the rows are laid out, the last one at the bottom.
void PNWEFeedbackPaletteRoot::scrollHistoryToEnd() {
    if (rows_.empty()) return;
    // The scroll range is not yet updated for rows just inserted, so the jump waits for the event
    // loop. historyScroll_ is the context object: if it is deleted first, the timer does nothing.
    QTimer::singleShot(0, historyScroll_, [scroll = historyScroll_] {
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    });
}

void PNWEFeedbackPaletteRoot::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A history that arrived while the palette was hidden had no laid-out range to scroll, so the
    // jump is made again on each show.
    scrollHistoryToEnd();
}

void PNWEFeedbackPaletteRoot::showPending(
    const std::vector<PNWEFeedbackPendingAttachment>& pending) {
    // takeAt() hands the item over but not its widget, hence the two separate deletions. The
    // counter and the final stretch go too and are made again below.
    while (QLayoutItem* item = stripRow_->takeAt(0)) {
        if (QWidget* widget = item->widget()) retire(widget);
        delete item;
    }
    for (std::size_t i = 0; i < pending.size(); ++i) {
        auto* thumbnail = new QToolButton(strip_->widget());
        thumbnail->setFixedSize(36, 36);
        thumbnail->setIconSize(QSize(36, 36));
        thumbnail->setIcon(thumbnailIcon(pending[i]));
        thumbnail->setAutoRaise(true);
        thumbnail->setFocusPolicy(Qt::NoFocus);
        thumbnail->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
        thumbnail->setToolTip(qs(feedbackAttachmentTooltip(
            pending[i], [this](std::int64_t bytes) { return vm_.byteCount(bytes); })));
        // The captured index stays right because each change of pending rebuilds the strip: after
        // thumbnail 0 of three is removed, the other two are made again as 0 and 1.
        connect(thumbnail, &QToolButton::clicked, this, [this, i] { vm_.removeAttachment(i); });
        stripRow_->addWidget(thumbnail);
    }
    auto* counter =
        label(qs(feedbackAttachmentCounter(pending.size())), 10,
              pending.size() >= PNWEFeedbackChatVM::maxAttachmentsPerMessage ? orange : secondary,
              strip_->widget());
    counter->setObjectName(QStringLiteral("counter"));
    counter->setContentsMargins(2, 0, 0, 0);
    counter->setToolTip(qs(feedbackAttachmentCounterTooltip(pending.size())));
    stripRow_->addWidget(counter);
    stripRow_->addStretch(1);
    strip_->setVisible(!pending.empty());
    // Attachments alone are enough to send, so the button depends on them too.
    updateSend();
}

void PNWEFeedbackPaletteRoot::showNotice(const std::optional<std::string>& notice) {
    noticeText_->setText(notice ? qs(*notice) : QString());
    notice_->setVisible(notice.has_value());
}

// The two indicators exclude each other, and a count of 0 hides both. serviceIsSetUp_ is asked
// anew on each call, so a service set up later shows when the next count arrives.
void PNWEFeedbackPaletteRoot::showPendingReports(int count) {
    // Without a service nothing is sent: the reports wait, and the bar
    // would never end.
    const bool setUp = serviceIsSetUp_();
    sending_->setVisible(setUp && count >= 1);
    sending_->setToolTip(qs(feedbackSendingTooltip(count)));
    waiting_->setVisible(!setUp && count >= 1);
    waiting_->setText(qs(feedbackWaitingText(count)));
}

void PNWEFeedbackPaletteRoot::updateSend() {
    if (!send_) return;
    // A draft of spaces and line breaks alone counts as blank, yet the button is enabled when
    // attachments are pending.
    const bool blank = composer_->toPlainText().trimmed().isEmpty();
    send_->setEnabled(!blank || !vm_.pending.get().empty());
}

void PNWEFeedbackPaletteRoot::setDropTargeted(bool targeted) {
    dropTargeted_ = targeted;
    static_cast<DropRing*>(dropRing_)->targeted = targeted;
    dropRing_->raise();
    dropRing_->update();
}

// Drags that the composer accepts do not come here, since the child under the pointer is asked
// first. Refusing at entry means no move or drop event follows, which is why dragMoveEvent()
// accepts without testing.
void PNWEFeedbackPaletteRoot::dragEnterEvent(QDragEnterEvent* event) {
    if (!offersFeedbackContent(event->mimeData())) return event->ignore();
    event->setDropAction(Qt::CopyAction);
    event->accept();
    setDropTargeted(true);
}

void PNWEFeedbackPaletteRoot::dragMoveEvent(QDragMoveEvent* event) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void PNWEFeedbackPaletteRoot::dragLeaveEvent(QDragLeaveEvent*) {
    setDropTargeted(false);
}

void PNWEFeedbackPaletteRoot::dropEvent(QDropEvent* event) {
    // A drop is not followed by a leave event, so the ring is cleared here too.
    setDropTargeted(false);
    if (vm_.handleDrop(pasteboardContent(event->mimeData()))) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void PNWEFeedbackPaletteRoot::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    dropRing_->setGeometry(rect());
}

}  // namespace quillmarsh
