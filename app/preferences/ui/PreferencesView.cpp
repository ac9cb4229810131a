/*
 * Shows the preferences as a fixed list of panes beside a scrolling column of rows, where the
 * column is rebuilt from the pane model instead of being edited in place. Selecting a pane
 * restyles the list and redraws: the model's rows for that pane are fetched and each is turned
 * into widgets. A control's handler writes to the model and then asks for a deferred redraw, so
 * what the user sees next is the model's answer and not the control's own state. Changes reported
 * by sync and the other observed services redraw through weak pointers to the view.
 */
#include "app/preferences/ui/PreferencesView.hpp"

#include <QAbstractItemView>
#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QSortFilterProxyModel>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "platform/L10n.hpp"
#include "platform/qt/ApplicationIcons.hpp"
#include "platform/qt/ElidedLabel.hpp"
#include "platform/qt/ProminentButton.hpp"
#include "platform/qt/Spinner.hpp"
#include "platform/qt/Symbols.hpp"

namespace quillmarsh {

// Folders pass so that the panel can walk through them. The suffix is what follows the last dot
// and is compared with its case, so "editor.desktop" passes without being executable, while
// "editor.DESKTOP" passes only if it is executable.
bool preferencesListsAsApplication(const QFileInfo& file) {
    return file.isDir() || (file.isFile() && file.suffix() == QLatin1String("desktop")) ||
           (file.isFile() && file.isExecutable());
}

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}
QString trq(std::string_view english) {
    return qs(platform::L10n::text(english, english));
}

// The palette matters for the normal tone alone, which leaves the switch and takes the palette's
// own text colour. That is why callers that ask for the secondary tone can pass a default-made
// palette.
QColor toneColor(PreferenceTone tone, const QPalette& palette) {
    switch (tone) {
        case PreferenceTone::warning:
            return PreferencesView::accent();
        // The desktop's accent, not the view's amber tint.
        case PreferenceTone::accent:
            return QGuiApplication::palette().color(QPalette::Highlight);
        case PreferenceTone::success: return QColor(52, 199, 89);
        case PreferenceTone::orange:
            return QColor(255, 149, 0);
        // The preferences are dark: secondary text is a light grey.
        case PreferenceTone::secondary: return QColor(160, 160, 166);
        case PreferenceTone::normal: break;
    }
    return palette.color(QPalette::WindowText);
}

// A wrapping text in the regular font and the tone's colour.
QLabel* toneLabel(const QString& text, PreferenceTone tone, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, toneColor(tone, palette));
    label->setPalette(palette);
    return label;
}

// Works on the point size, so the font must have been sized in points: one sized in pixels reports
// -1 here. A font of 10 points comes back with 8.5.
QFont captionFont(QFont font) {
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

QLabel* captionLabel(const QString& text, PreferenceTone tone, QWidget* parent) {
    auto* label = toneLabel(text, tone, parent);
    label->setFont(captionFont(label->font()));
    return label;
}

QFont monospaced(double points) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(points);
    return font;
}

// The 10-point paths of the panes, on the pane's scale.
constexpr double pathPoints = 8;

// A path on at most two lines, right-aligned; a longer one loses its head to
// "…" so that its end stays in view.
class TwoLineHeadLabel : public QLabel {
public:
    using QLabel::QLabel;
    // A path 500 wide asks for 330 and two lines, one 200 wide for 200 and a single line. The
    // layout may still settle on another width, for which heightForWidth() works out the lines
    // again.
    QSize sizeHint() const override {
        const QFontMetrics metrics = fontMetrics();
        const int lines = metrics.horizontalAdvance(text()) > maximumLineWidth() ? 2 : 1;
        return {std::min(metrics.horizontalAdvance(text()), maximumLineWidth()),
                lines * metrics.lineSpacing()};
    }
    // A minimum width of 0 lets the row squeeze a long path instead of being widened by it; the
    // painting then shortens the text to the width it got.
    QSize minimumSizeHint() const override { return {0, fontMetrics().lineSpacing()}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        return (fontMetrics().horizontalAdvance(text()) > width ? 2 : 1) *
               fontMetrics().lineSpacing();
    }

protected:
    // Paints the text without QLabel's own drawing, which has no way to leave out the head of a
    // text and keep its last two lines. Font and colour still come from the label, so setFont()
    // and setPalette() work as usual.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(palette().color(QPalette::WindowText));
        const QRect area = contentsRect();
        const QFontMetrics metrics = fontMetrics();
        const QString all = text();
        const int line = metrics.lineSpacing();
        const auto draw = [&](int row, const QString& piece) {
            painter.drawText(QRect(area.left(), area.top() + row * line, area.width(), line),
                             Qt::AlignRight | Qt::AlignVCenter, piece);
        };
        if (metrics.horizontalAdvance(all) <= area.width()) return draw(0, all);
        // The last line holds as much of the end as fits; the first the rest.
        qsizetype tail = 0;
        // Tries ever longer endings, one character at a time, so the break can fall inside a
        // folder's name. Where 40 characters fit and the path has 100, tail stops at 40 and the
        // first line gets the other 60, cut at their head. The loop stops before the whole text,
        // which was found too wide above, so the first line is not left empty.
        while (tail < all.size() && metrics.horizontalAdvance(all.right(tail + 1)) <= area.width())
            ++tail;
        draw(0, metrics.elidedText(all.left(all.size() - tail), Qt::ElideLeft, area.width()));
        draw(1, all.right(tail));
    }

private:
    static int maximumLineWidth() { return 330; }
};

// Fine enough to pass for continuous: the stored value is the number at the
// handle's position (0.999 can be set), shown to two decimals.
constexpr int sliderSteps = 1'000'000;

// The files of an application panel: folders to walk and applications.
class ApplicationFilesOnly : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    // The row counts in the source model, so the file is looked up there and not through the
    // proxy. With a source that is no file system model nothing is filtered out.
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        if (!files) return true;
        return preferencesListsAsApplication(files->fileInfo(files->index(row, 0, parent)));
    }
};

// A folder in grey, or a padlock in the amber for a folder that cannot be read.
std::string_view locationSymbol(bool locked) {
    // Rows also store this name as a property on their icon label, so the picture and the property
    // have to come from the same function.
    return locked ? "lock.fill" : "folder";
}
QPixmap locationIcon(bool locked) {
    return QPixmap::fromImage(platform::qt::symbolImage(
        locationSymbol(locked), 14,
        locked ? PreferencesView::accent() : toneColor(PreferenceTone::secondary, QPalette()), 2));
}

// The pictures of a pop-up label that names no application: a dashed
// application for the system's default, the amber warning triangle for a
// chosen application that cannot be found.
std::string_view menuSymbolName(PreferenceRow::MenuLabel::Symbol symbol) {
    // Gives the dashed application for any symbol but notInstalled, so callers have to sort out
    // none and thisApplication beforehand: menuLabelIcon() does it for the picture and
    // labelledMenu() for the property.
    return symbol == PreferenceRow::MenuLabel::Symbol::notInstalled ? "exclamationmark.triangle"
                                                                    : "app.dashed";
}
// The ink colours the dashed application; the warning triangle stays amber whatever ink is passed.
QPixmap menuSymbol(PreferenceRow::MenuLabel::Symbol symbol, const QColor& ink) {
    const bool missing = symbol == PreferenceRow::MenuLabel::Symbol::notInstalled;
    return QPixmap::fromImage(platform::qt::symbolImage(
        menuSymbolName(symbol), 16, missing ? QColor::fromRgbF(1.0f, 0.7f, 0.0f, 1.0f) : ink, 2));
}

// The publishing status line's shield in its tone.
QPixmap shieldSymbol(std::string_view name, const QColor& ink) {
    return QPixmap::fromImage(platform::qt::symbolImage(name, 14, ink, 2));
}

// A pane row's icon: its symbol, 11 points high, centred in a 20-point square
// with rounded corners, black at 20 % on the selected row and white at 8 % on
// the others; the symbol is black when selected, secondary otherwise.
QIcon paneIcon(std::string_view symbol, bool selected) {
    // The pixmap has 40 by 40 pixels at a ratio of 2, so the painter works in a 20-point square.
    // The ratio has to be set before the painter opens on the pixmap, which takes its scale from
    // it, and the fill is needed because a new pixmap's content is undefined.
    QPixmap pixmap(QSize(20, 20) * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(selected ? QColor(0, 0, 0, 51) : QColor(255, 255, 255, 20));
    painter.drawRoundedRect(QRectF(0, 0, 20, 20), 5, 5);
    const QColor ink =
        selected ? QColor(Qt::black) : toneColor(PreferenceTone::secondary, QPalette());
    // An 11-point symbol in a 20-point square leaves (20 - 11) / 2 = 4.5 on each side.
    platform::qt::paintSymbol(painter, QRectF(4.5, 4.5, 11, 11), symbol, ink);
    // Painting has to end before the pixmap is copied into the icon, or the copy would be made
    // from a pixmap still in use.
    painter.end();
    return QIcon(pixmap);
}

// The label's 16-point picture with 3 transparent points on its right: the
// tool button puts 2 more between icon and text, 5 in all.
constexpr int menuLabelGap = 3;
QIcon withTextGap(const QIcon& icon) {
    // A null icon is passed on, so a label without a picture does not get a blank one that would
    // indent its text.
    if (icon.isNull()) return icon;
    // 19 by 16 points, drawn on 38 by 32 pixels; the icon takes the left 16 points and the last 3
    // stay transparent. labelledMenu() sets the same 19 by 16 as the button's icon size, and with
    // a smaller size the picture would be scaled down.
    QPixmap pixmap(QSize(16 + menuLabelGap, 16) * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    icon.paint(&painter, QRect(0, 0, 16, 16));
    painter.end();
    return QIcon(pixmap);
}

QIcon menuLabelIcon(const PreferenceRow::MenuLabel& label, const QColor& ink) {
    using Symbol = PreferenceRow::MenuLabel::Symbol;
    // The application comes first, so a symbol set beside it has no effect. labelledMenu() keeps
    // to the same order when it decides on the symbol property.
    if (label.application) return QIcon(platform::qt::ApplicationIcons::icon(*label.application, 16));
    if (label.symbol == Symbol::thisApplication) return QApplication::windowIcon();
    if (label.symbol == Symbol::none) return QIcon();
    return QIcon(menuSymbol(label.symbol, ink));
}

// The confirmation before sync is turned on: bullets filled in as the
// measurements arrive; true for "Turn On".
bool confirmSyncEnable(SyncEnableConfirmation confirmation, QWidget* parent) {
    QDialog ask(parent);
    ask.setObjectName("syncEnableConfirmation");
    ask.setWindowModality(Qt::WindowModal);
    ask.setWindowTitle(qs(confirmation.title()));
    ask.setFixedWidth(460);
    auto* column = new QVBoxLayout(&ask);
    column->setSpacing(14);
    column->setContentsMargins(20, 20, 20, 20);
    // Sizes in pixels, on the scale of the settings list.
    const auto sized = [](QLabel* label, int pixels, bool bold = false) {
        // Starts from the label's own font, so family and style are kept, and returns the label so
        // that the call can wrap its creation.
        QFont font = label->font();
        font.setPixelSize(pixels);
        font.setBold(bold);
        label->setFont(font);
        return label;
    };
    // The upload symbol in the accent and the question, centred.
    auto* head = new QHBoxLayout();
    head->setSpacing(12);
    head->addStretch(1);
    auto* symbol = new QLabel(&ask);
    symbol->setObjectName("confirmationSymbol");
    // A pixmap does not carry the name of the symbol it was drawn from, so the name is kept on the
    // label as a property.
    symbol->setProperty("symbol", QStringLiteral("icloud.and.arrow.up"));
    symbol->setPixmap(QPixmap::fromImage(platform::qt::symbolImage(
        "icloud.and.arrow.up", 34, PreferencesView::accent(), ask.devicePixelRatioF())));
    head->addWidget(symbol);
    auto* title = sized(new QLabel(qs(confirmation.title()), &ask), 17, true);
    title->setObjectName("confirmationTitle");
    head->addWidget(title);
    head->addStretch(1);
    column->addLayout(head);
    auto* bullets = new QVBoxLayout();
    bullets->setSpacing(8);
    column->addLayout(bullets);
    auto* warning = sized(new QLabel(&ask), 10);
    warning->setObjectName("confirmationWarning");
    warning->setWordWrap(true);
    QPalette orange = warning->palette();
    orange.setColor(QPalette::WindowText, toneColor(PreferenceTone::orange, orange));
    warning->setPalette(orange);
    column->addWidget(warning);
    const auto fill = [&] {
        // takeAt() hands over a layout item but leaves its widget on the dialog, so the labels are
        // deleted one by one; otherwise the old bullets would stay visible beneath the new ones. A
        // row is itself a layout: its cells are emptied first, then the row is deleted.
        while (QLayoutItem* item = bullets->takeAt(0)) {
            if (auto* row = item->layout())
                while (QLayoutItem* cell = row->takeAt(0)) {
                    delete cell->widget();
                    delete cell;
                }
            delete item;
        }
        for (const auto& bullet : confirmation.bullets()) {
            auto* row = new QHBoxLayout();
            row->setSpacing(8);
            auto* dot = sized(new QLabel(QStringLiteral("\u2022"), &ask), 12);
            row->addWidget(dot, 0, Qt::AlignTop);
            auto* text = sized(new QLabel(qs(bullet), &ask), 12);
            text->setObjectName("confirmationBullet");
            text->setWordWrap(true);
            row->addWidget(text, 1, Qt::AlignTop);
            bullets->addLayout(row);
            // Made on an open sheet they would stay hidden, and unmeasured.
            dot->show();
            text->show();
        }
        const auto shown = confirmation.accountWarning();
        warning->setText(shown ? qs(*shown) : QString());
        // A hidden label takes no room in the layout, so the dialog closes up when there is no
        // warning.
        warning->setVisible(bool(shown));
        // As tall as the wrapped bullets need at the sheet's width, also when
        // they change while it is open (a size hint's width would cut them).
        ask.resize(ask.width(), ask.heightForWidth(ask.width()));
    };
    fill();
    // The bullets are filled once by hand before this, so the dialog has its content and height
    // when it opens. The callback refers to this call's local variables, the dialog among them,
    // and so must not run after the function has returned.
    confirmation.start(fill);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(trq("Cancel"), &ask);
    auto* turnOn = new QPushButton(trq("Turn On"), &ask);
    turnOn->setDefault(true);
    platform::qt::makeProminent(*turnOn, PreferencesView::accent());
    buttons->addWidget(cancel);
    buttons->addWidget(turnOn);
    column->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, &ask, &QDialog::reject);  // Escape too
    QObject::connect(turnOn, &QPushButton::clicked, &ask, &QDialog::accept);
    // exec() runs an event loop of its own, in which new measurements can still reach the bullets.
    // Cancel, Escape and closing the dialog's window all end as rejected and give false.
    return ask.exec() == QDialog::Accepted;
}

// A row of the pane list: 9 and 6 of padding, the 20-point icon, 8, the
// title in as many lines as it needs, then a flexible space after another 8;
// the rounded rectangle is amber and the text black when selected.
class PaneRowButton final : public QPushButton {
public:
    using QPushButton::QPushButton;

    // The sizes are shared by the measuring and the painting below, which have to agree or the
    // title would be cut or run into the icon.
    static constexpr int paddingX = 9, paddingY = 6, iconSide = 20, spacing = 8;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // A title of one 15-pixel line is lower than the icon, so the row is 20 + 12 = 32 high;
        // two such lines make it 30 + 12 = 42.
        return std::max(iconSide, titleRect(width).height()) + 2 * paddingY;
    }
    QSize sizeHint() const override {
        // The title's height depends on the width, so the hint answers for the width the button
        // has now. The lower bound of 1 covers a button that has no width yet.
        const int width = std::max(this->width(), 1);
        return {width, heightForWidth(width)};
    }
    // The width is that of the icon and its padding, 2 * 9 + 20 = 38. At width 1 the title has
    // next to no room and wraps at each space, so the minimum height is that of its tallest form.
    QSize minimumSizeHint() const override { return {2 * paddingX + iconSide, heightForWidth(1)}; }

protected:
    void paintEvent(QPaintEvent*) override {
        // Nothing is drawn by the widget style, so the checked state is the one state that changes
        // the look; hovering, pressing and focus leave no trace.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isChecked()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(PreferencesView::accent());
            painter.drawRoundedRect(QRectF(rect()), 7, 7);
        }
        const int iconTop = (height() - iconSide) / 2;
        icon().paint(&painter, QRect(paddingX, iconTop, iconSide, iconSide));
        painter.setFont(font());
        painter.setPen(isChecked() ? QColor(Qt::black)
                                   : toneColor(PreferenceTone::secondary, palette()));
        // titleRect() puts the title at the top. It is moved down by half the height left over, as
        // the icon is, so that both stay centred when the title wraps.
        QRect title = titleRect(width());
        title.moveTop((height() - title.height()) / 2);
        painter.drawText(title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text());
    }

private:
    // The space for the title at a given width. In the 150-point list with margins of 8 a button
    // is 134 wide: the title starts at 9 + 20 + 8 = 37 and has 134 - 37 - 8 - 9 = 80 to wrap in.
    // The height of 10000 is just a bound that a title does not reach, and the room is kept at 1
    // or more for narrow widths.
    QRect titleRect(int width) const {
        const int left = paddingX + iconSide + spacing;
        const int room = std::max(1, width - left - spacing - paddingX);
        return fontMetrics().boundingRect(QRect(left, 0, room, 10000),
                                          Qt::AlignLeft | Qt::TextWordWrap, text());
    }
};

// A row of the pane list, drawn selected or not.
void stylePaneButton(QAbstractButton& button, std::string_view symbol, bool selected) {
    // The button must be checkable for this to work. A click has already toggled it by the time
    // selectPane() gets here, so a second click on the selected row has unchecked it, and this
    // call checks it again.
    button.setChecked(selected);
    button.setIcon(paneIcon(symbol, selected));
    QFont font = button.font();
    font.setPixelSize(12);  // 12 points at the list's scale
    font.setWeight(selected ? QFont::DemiBold : QFont::Normal);
    button.setFont(font);
    // The heavier title of a selected row can wrap into more lines than the normal one, so the
    // layout has to ask for the height again.
    button.updateGeometry();
}

}  // namespace

QColor PreferencesView::accent() {
    return QColor::fromRgbF(1.0f, 0.7f, 0.0f, 1.0f);
}

PreferencesView::PreferencesView(PreferencesServices services, QWidget* parent)
    : QWidget(parent) {
    // Copied before the services are moved into the model, as the parameter can't be relied on
    // after the move.
    auto observe = services.observeChanges;
    model_ = std::make_unique<PreferencesPaneModel>(std::move(services));
    setFixedSize(640, 480);
    QPalette palette = this->palette();
    // The amber goes into this widget's palette and not the application's, which is how
    // toneColor() can still read the desktop's accent from the application palette.
    palette.setColor(QPalette::Highlight, accent());
    palette.setColor(QPalette::HighlightedText, Qt::black);
    setPalette(palette);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* list = new QWidget(this);
    list->setAutoFillBackground(true);
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(8, 8, 8, 8);
    listLayout->setSpacing(2);
    // One button is added for each entry and in the same order, so paneButtons_[i] belongs to
    // preferencesPanes[i]. selectPane() pairs them by index and depends on that.
    for (const auto& info : preferencesPanes) {
        auto* button = new PaneRowButton(trq(info.title), list);
        button->setFocusPolicy(Qt::NoFocus);
        button->setFlat(true);
        button->setCheckable(true);
        button->setIconSize(QSize(20, 20));
        const PreferencesPane pane = info.pane;
        connect(button, &QPushButton::clicked, this, [this, pane] { selectPane(pane); });
        listLayout->addWidget(button);
        paneButtons_.push_back(button);
    }
    listLayout->addStretch(1);
    list->setFixedWidth(150);
    row->addWidget(list);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    row->addWidget(divider);

    auto* right = new QVBoxLayout();
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    title_ = new QLabel(this);
    title_->setObjectName("paneTitle");
    QFont titleFont = title_->font();
    titleFont.setPixelSize(15);  // 15 points at the list's scale
    titleFont.setBold(true);
    title_->setFont(titleFont);
    title_->setContentsMargins(18, 14, 18, 0);
    right->addWidget(title_);
    scroll_ = new QScrollArea(this);
    // The content is kept at the width of the viewport, so long texts wrap within it; with the
    // horizontal bar switched off, anything wider could not be reached.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    right->addWidget(scroll_, 1);
    row->addLayout(right, 1);

    if (auto sync = model_->services().sync) {
        // Into idle from another state refreshes the estimate; any change redraws.
        QPointer<PreferencesView> self = this;
        model_->syncStatusChanged(sync->isIdle());
        // Each appearance measures the library again.
        model_->refreshEstimate();
        // The callback checks its weak pointer before it touches the view, so a late call does
        // nothing. The model hears of the new state before the redraw, which then shows rows that
        // already take it into account.
        subscriptions_.push_back(sync->observeChanges([self, sync] {
            if (!self) return;
            self->model().syncStatusChanged(sync->isIdle());
            self->redraw();
        }));
    }
    if (observe) {
        QPointer<PreferencesView> self = this;
        for (auto& subscription : observe([self] {
                 if (self) self->redraw();
             }))
            subscriptions_.push_back(std::move(subscription));
    }
    // Has to come last: it styles the buttons and fills the title and the scroll area, so all of
    // them must exist. Without it the view would open with an empty column.
    selectPane(PreferencesPane::cloud);
}

PreferencesView::~PreferencesView() = default;

void PreferencesView::selectPane(PreferencesPane pane) {
    // Worked out before pane_ is overwritten. A click on Open With while it is shown gives true
    // and keeps the list of applications; coming from another pane gives false and has it read
    // again.
    const bool openWithShown = pane_ == PreferencesPane::openWith && pane_ == pane;
    pane_ = pane;
    for (std::size_t i = 0; i < paneButtons_.size(); ++i)
        stylePaneButton(*paneButtons_[i], preferencesPanes[i].symbol,
                        preferencesPanes[i].pane == pane);
    // Unlike the applications of Open With, the estimate is refreshed on each click on the cloud
    // pane, also when that pane is already shown.
    if (pane == PreferencesPane::cloud) model_->refreshEstimate();
    // Each appearance of Open With lists the installed applications anew.
    if (pane == PreferencesPane::openWith && !openWithShown) model_->refreshCandidates();
    redraw();
}

void PreferencesView::redraw() {
    // The pane's enum value serves as the index here, so preferencesPanes must list the panes in
    // the order of the enum.
    title_->setText(trq(preferencesPanes[static_cast<std::size_t>(pane_)].title));
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(18, 4, 18, 14);
    column->setSpacing(8);
    // The rows live until the end of this call, while the widgets made from them stay. Handlers
    // therefore copy what they need out of a row and must not keep a reference to it.
    const auto rows = model_->rows(pane_);
    QVBoxLayout* into = column;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // A run of grouped rows shares one block with 6 between its rows instead of the column's
        // 8. The first grouped row opens the block and the next ungrouped one points back at the
        // column: an ungrouped row, two grouped ones and another ungrouped row give the column
        // three widgets, the middle one holding two rows.
        if (!rows[i].grouped) {
            into = column;
        } else if (into == column) {
            auto* block = new QWidget();
            into = new QVBoxLayout(block);
            into->setContentsMargins(0, 0, 0, 0);
            into->setSpacing(6);
            column->addWidget(block);
        }
        // The storage figures carry their Refresh button under them.
        if (rows[i].kind == PreferenceRowKind::labelled && i + 1 < rows.size() &&
            rows[i + 1].control == PreferenceControl::refreshEstimate) {
            into->addWidget(labelledRow(rows[i], rowButton(rows[i + 1], laterRedraw())));
            // The button's row has just been drawn under the figures; without this step it would
            // appear a second time as a row of its own.
            ++i;
            continue;
        }
        // "Add Folder…" and the button that excludes the open folder share a row.
        if (rows[i].control == PreferenceControl::addExcludedFolder) {
            auto* holder = new QWidget();
            auto* line = new QHBoxLayout(holder);
            line->setContentsMargins(0, 0, 0, 0);
            line->addWidget(rowButton(rows[i], laterRedraw()));
            // The index moves on inside the call, so the next row is used here and then passed
            // over by the loop. The bounds test comes first because "Add Folder…" can be the last
            // row.
            if (i + 1 < rows.size() && rows[i + 1].control == PreferenceControl::excludeOpenFolder)
                line->addWidget(rowButton(rows[++i], laterRedraw()));
            line->addStretch(1);
            into->addWidget(holder);
            continue;
        }
        // Rows without a special place become one widget each. What gets past this test is the
        // first of a run of excluded folders.
        if (rows[i].control != PreferenceControl::removeExcludedFolder) {
            into->addWidget(rowWidget(rows[i]));
            continue;
        }
        // The excluded folders scroll within 120 points.
        auto* list = new QWidget();
        auto* entries = new QVBoxLayout(list);
        entries->setContentsMargins(0, 0, 0, 0);
        entries->setSpacing(2);
        // Takes the whole run of excluded folders and stops at the first row after it, so the
        // index then goes back by one to make up for the outer loop's own step. With folders at 5,
        // 6 and 7 it stops at 8 and returns to 7, and row 8 is drawn next.
        for (; i < rows.size() && rows[i].control == PreferenceControl::removeExcludedFolder; ++i)
            entries->addWidget(rowWidget(rows[i]));
        --i;
        auto* area = new QScrollArea();
        area->setObjectName("excludedFolders");
        area->setWidgetResizable(true);
        area->setFrameShape(QFrame::NoFrame);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        area->setWidget(list);
        // Three entries 20 high need 3 * 20 + 2 * 2 = 64 and get just that; ten would need 218 and
        // get 120 with a scroll bar.
        area->setFixedHeight(std::min(120, list->sizeHint().height()));
        into->addWidget(area);
    }
    // Takes up the height left over, so the rows of a short pane stay together at the top instead
    // of being spread out.
    column->addStretch(1);
    scroll_->setWidget(content);  // deletes the previous rows
}

QWidget* PreferencesView::labelledMenu(const PreferenceRow& row, PreferenceControl control,
                                       std::function<void()> later) {
    using Symbol = PreferenceRow::MenuLabel::Symbol;
    // The row must have a menu label, which menuRow() tests before it calls this. The button's
    // face comes from that label and not from the selected option, so it can show something that
    // is no entry of the menu, such as an application that cannot be found.
    const auto& label = *row.menuLabel;
    auto* box = new QWidget();
    box->setFixedWidth(220);
    auto* inside = new QHBoxLayout(box);
    inside->setContentsMargins(0, 0, 0, 0);
    auto* button = new QToolButton();
    button->setAutoRaise(true);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setIconSize(QSize(16 + menuLabelGap, 16));
    const QColor secondary = toneColor(PreferenceTone::secondary, button->palette());
    button->setIcon(withTextGap(menuLabelIcon(label, secondary)));
    // The property is set just where menuLabelIcon() draws one of the two symbols, so it does not
    // name a symbol that isn't shown.
    if (!label.application &&
        (label.symbol == Symbol::systemDefault || label.symbol == Symbol::notInstalled))
        button->setProperty("symbol", qs(std::string(menuSymbolName(label.symbol))));
    button->setText(qs(label.text));
    if (label.symbol == Symbol::notInstalled) {
        QPalette palette = button->palette();
        palette.setColor(QPalette::ButtonText, secondary);
        button->setPalette(palette);
    }
    auto* menu = new QMenu(button);
    // Turns the control into a family by its distance from the images control: that one gives 0,
    // the next one 1. The Open With controls must therefore be numbered in the same order as the
    // families, and a change to one enum needs the same change in the other.
    const auto family = static_cast<OpenWithFamily>(int(control) - int(PreferenceControl::openWithImages));
    // The last option is the one that opens the file panel; the others go to the model by their
    // index. A row without options would make this wrap round to a huge number, but then the loop
    // below makes no action that could use it.
    const std::size_t other = row.options.size() - 1;
    for (std::size_t i = 0; i < row.options.size(); ++i) {
        // Separators are entries of the menu but not of the options. As i counts the options, the
        // index later given to the model is not shifted by them.
        if (std::ranges::find(row.separatorsBefore, i) != row.separatorsBefore.end())
            menu->addSeparator();
        // The list of applications may be shorter than the options, or empty, and an option beyond
        // its end counts as having none. The conditional yields a temporary, which the reference
        // keeps alive for this turn of the loop.
        const auto& application =
            i < row.optionApplications.size() ? row.optionApplications[i] : std::nullopt;
        QAction* action = application
                              ? menu->addAction(QIcon(platform::qt::ApplicationIcons::icon(*application, 16)),
                                                qs(row.options[i]))
                              : menu->addAction(qs(row.options[i]));
        connect(action, &QAction::triggered, this, [this, control, family, i, other, later] {
            if (i == other) {
                QFileDialog panel(this, trq("Choose an Application"),
                                  QStringLiteral("/usr/share/applications"));
                panel.setFileMode(QFileDialog::ExistingFile);
                panel.setAcceptMode(QFileDialog::AcceptOpen);
                panel.setLabelText(QFileDialog::Accept, trq("Choose"));
                // Only applications can be chosen: the panel lists folders,
                // desktop entries and executable files.
                panel.setOption(QFileDialog::DontUseNativeDialog);
                // The filter is consulted by Qt's own dialog and not by a native one, hence the
                // option set just before. The panel is its parent and deletes it.
                panel.setProxyModel(new ApplicationFilesOnly(&panel));
                // The tests run from left to right: a cancelled panel ends at the first, and the
                // model is asked once there is a file. The beep thus sounds when the model turns
                // down the chosen file, and not when the user cancels.
                if (panel.exec() == QDialog::Accepted && !panel.selectedFiles().isEmpty() &&
                    !model_->chooseOtherApplication(family, panel.selectedFiles().front().toStdString()))
                    QApplication::beep();
            } else {
                (void)model_->choose(control, i);
            }
            later();
        });
    }
    button->setMenu(menu);
    inside->addWidget(button, 0, Qt::AlignRight | Qt::AlignVCenter);
    return box;
}

QWidget* PreferencesView::toggleRow(const PreferenceRow& row, const std::function<void()>& later) {
    const auto control = row.control;
    auto* box = new QCheckBox(qs(row.text));
    box->setChecked(row.on);
    box->setEnabled(row.enabled);
    // clicked comes from the user and not from setChecked(), so giving the box its starting state
    // does not write to the model.
    connect(box, &QCheckBox::clicked, this, [this, control, later](bool on) {
        // Turning sync on asks first, while turning it off goes straight to the model. The box is
        // already ticked while the question is open; if the user cancels, the model is left alone
        // and the redraw brings back the box as the model has it.
        if (control == PreferenceControl::syncEnabled && on) {
            if (confirmSyncEnable(model_->syncConfirmation(), this)) model_->confirmSyncEnable();
        } else {
            (void)model_->setToggle(control, on);
        }
        later();
    });
    return box;
}

QWidget* PreferencesView::menuRow(const PreferenceRow& row, const std::function<void()>& later) {
    const auto control = row.control;
    auto* holder = new QWidget();
    auto* line = new QHBoxLayout(holder);
    line->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(qs(row.text));
    label->setWordWrap(true);
    if (row.tone == PreferenceTone::warning) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, accent());
        label->setPalette(palette);
    }
    if (row.detail.empty()) {
        line->addWidget(label, 1);
    } else {
        // The title over its subtitle, 1 apart: the subtitle a caption of at
        // most two lines.
        auto* texts = new QVBoxLayout();
        texts->setSpacing(1);
        texts->addWidget(label);
        auto* subtitle = captionLabel(qs(row.detail), PreferenceTone::secondary, nullptr);
        subtitle->setObjectName("menuSubtitle");
        // Word wrap alone would let the caption grow with its text; with this limit anything after
        // the second line is cut off.
        subtitle->setMaximumHeight(2 * subtitle->fontMetrics().lineSpacing());
        texts->addWidget(subtitle);
        line->addLayout(texts, 1);
    }
    // A row with a label of its own gets the tool button and ends here; the others go on to a
    // plain combo box that shows the selected option.
    if (row.menuLabel) {
        // 8 apart, and a flexible space of at least 12 between the texts and
        // the menu: 8 + 12 + 8 (the layout spaces the spacer on one side).
        line->setSpacing(8);
        line->addSpacing(12 + 8);
        line->addWidget(labelledMenu(row, control, later), 0, Qt::AlignVCenter);
        return holder;
    }
    auto* box = new QComboBox();
    for (std::size_t i = 0; i < row.options.size(); ++i) {
        const auto& application =
            i < row.optionApplications.size() ? row.optionApplications[i] : std::nullopt;
        if (application)
            box->addItem(QIcon(platform::qt::ApplicationIcons::icon(*application, 16)),
                         qs(row.options[i]));
        else
            box->addItem(qs(row.options[i]));
    }
    if (!row.optionApplications.empty()) box->setIconSize(QSize(16, 16));
    // An index of -1 leaves the box blank when the model names no selected option.
    box->setCurrentIndex(row.selected ? int(*row.selected) : -1);
    box->setEnabled(row.enabled);
    box->setMinimumWidth(150);
    // activated is sent for a choice by the user, not for setCurrentIndex(). Its index can go to
    // the model as it is, because the box holds exactly one item for each option and no
    // separators.
    connect(box, &QComboBox::activated, this, [this, control, later](int index) {
        (void)model_->choose(control, std::size_t(index));
        later();
    });
    line->addWidget(box);
    return holder;
}

void PreferencesView::chooseFoldersToExclude() {
    // A panel that leaves the window usable, for several folders at once,
    // each excluded in the panel's order when it ends with "Exclude".
    auto* panel = new QFileDialog(this, trq("Folders to leave out of the cloud library"));
    panel->setObjectName("excludeFoldersPanel");
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setOption(QFileDialog::DontUseNativeDialog);  // the only one that takes several folders
    panel->setOption(QFileDialog::ShowDirsOnly);
    panel->setFileMode(QFileDialog::Directory);
    panel->setLabelText(QFileDialog::Accept, trq("Exclude"));
    // The Directory mode lets the user mark one folder, so the selection mode is changed in the
    // panel's own views. These belong to Qt's own dialog, so the option that asks for it has to be
    // set before they are looked up.
    for (auto* list : panel->findChildren<QAbstractItemView*>())
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    QPointer<PreferencesView> self = this;
    // Sent when the panel is accepted; a cancelled panel sends nothing and so changes nothing.
    connect(panel, &QFileDialog::filesSelected, this, [self](const QStringList& folders) {
        if (!self) return;
        for (const auto& folder : folders)
            (void)self->model_->press(PreferenceControl::addExcludedFolder, folder.toStdString());
        // The button's own redraw came while the panel was still open, so the new folders need
        // another one. It can run directly, since the signal comes from the panel, a child of the
        // view, and not from one of the rows it deletes.
        self->redraw();
    });
    panel->setModal(false);
    // Returns at once, with the panel still open, so whatever depends on the chosen folders
    // belongs in the handler above and not after this call.
    panel->show();
}

// The button is made without a parent and gets one from the layout the caller puts it in. Apart
// from buttonRow(), redraw() calls this directly to place a button under the storage figures or
// beside another button.
QPushButton* PreferencesView::rowButton(const PreferenceRow& row,
                                        const std::function<void()>& later) {
    const auto control = row.control;
    auto* button = new QPushButton(qs(row.text));
    button->setEnabled(row.enabled);
    connect(button, &QPushButton::clicked, this, [this, control, later] {
        // The scan takes a callback of its own, because the redraw at the end of this handler may
        // come before the results. The view can be gone when the callback runs, so it is held
        // weakly.
        if (control == PreferenceControl::scanPlugins) {
            QPointer<PreferencesView> view = this;
            (void)model_->scanPlugins([view] {
                if (view) view->redraw();
            });
        } else if (control == PreferenceControl::addExcludedFolder) {
            chooseFoldersToExclude();
        } else {
            (void)model_->press(control);
        }
        later();
    });
    if (!row.detail.empty()) button->setToolTip(qs(row.detail));
    // The storage figures' button and the excluded folders' buttons are small.
    if (control == PreferenceControl::refreshEstimate ||
        control == PreferenceControl::addExcludedFolder ||
        control == PreferenceControl::excludeOpenFolder) {
        QFont small = button->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        button->setFont(small);
    }
    return button;
}

QWidget* PreferencesView::buttonRow(const PreferenceRow& row, const std::function<void()>& later) {
    auto* holder = new QWidget();
    auto* line = new QHBoxLayout(holder);
    line->setContentsMargins(0, 0, 0, 0);
    auto* button = rowButton(row, later);
    // "Reset Ink Intensities" stands at the trailing edge.
    const bool trailing = row.control == PreferenceControl::resetInks;
    // The stretch takes up the spare width, so the side it is added on decides the edge at which
    // the button stands, and the button keeps its natural width.
    if (trailing) line->addStretch(1);
    line->addWidget(button);
    if (!trailing) line->addStretch(1);
    return holder;
}

QWidget* PreferencesView::sliderRow(const PreferenceRow& row, const std::function<void()>& later) {
    const auto control = row.control;
    auto* holder = new QWidget();
    auto* line = new QHBoxLayout(holder);
    line->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(qs(row.text));
    label->setMinimumWidth(100);
    line->addWidget(label);
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setRange(0, sliderSteps);
    // Keys and the wheel move a hundredth of the range.
    slider->setSingleStep(sliderSteps / 100);
    slider->setPageStep(sliderSteps / 10);
    // Copied out for the handler below, which outlives the row. The maximum must be above the
    // minimum, as the span is a divisor in the next step.
    const double minimum = row.minimum, span = row.maximum - row.minimum;
    // Maps the value onto the slider's whole steps. With a range from 0 to 2 a value of 0.5
    // becomes 0.5 / 2 * 1,000,000 = 250,000, and the handler turns that position back into 0.5.
    slider->setValue(int(std::lround((row.value - minimum) / span * sliderSteps)));
    line->addWidget(slider, 1);
    auto* value = new QLabel(qs(row.detail));
    value->setFont(monospaced(value->font().pointSizeF()));
    // A fixed width keeps the slider from changing its length as the digits change during a drag.
    value->setFixedWidth(44);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    line->addWidget(value);
    QToolButton* reset = nullptr;
    if (row.resettable) {
        reset = new QToolButton();
        reset->setAutoRaise(true);
        reset->setProperty("symbol", QStringLiteral("arrow.counterclockwise"));
        // Dimmed while disabled, in the palette's disabled text colour.
        QIcon arrow;
        for (const auto& [mode, group] : {std::pair{QIcon::Normal, QPalette::Active},
                                          std::pair{QIcon::Disabled, QPalette::Disabled}})
            arrow.addPixmap(QPixmap::fromImage(platform::qt::symbolImage(
                                "arrow.counterclockwise", 13,
                                palette().color(group, QPalette::WindowText), devicePixelRatioF())),
                            mode);
        reset->setIcon(arrow);
        reset->setToolTip(trq("Reset to 1.00"));
        reset->setEnabled(row.resetEnabled);
        line->addWidget(reset);
        connect(reset, &QToolButton::clicked, this, [this, control, later] {
            (void)model_->reset(control);
            later();
        });
    }
    // Connected after the starting position has been set, so building the row does not write a
    // rounded value back to the model.
    connect(slider, &QSlider::valueChanged, this,
            [this, control, value, reset, minimum, span](int position) {
                // The span is a double and the multiplication comes first, so there is no integer
                // division that would drop the fraction.
                const double v = minimum + span * position / sliderSteps;
                (void)model_->setValue(control, v);
                // The number and the reset button are changed in place during a drag, because a
                // redraw would delete the slider while the user is holding it.
                value->setText(qs(formatTwoDecimals(v)));
                // The comparison is exact. With a range from 0 to 2 the middle position, 500,000,
                // gives exactly 1.0 and disables the button, while the position next to it enables
                // it even though the number still reads 1.00.
                if (reset) reset->setEnabled(v != 1.0);
            });
    // The end of a drag brings the full redraw. Keys and the wheel send no release, so for them
    // the in-place changes above are what keeps the row up to date.
    connect(slider, &QSlider::sliderReleased, this, later);
    return holder;
}

QWidget* PreferencesView::labelledRow(const PreferenceRow& row, QWidget* under) {
    auto* holder = new QWidget();
    auto* line = new QHBoxLayout(holder);
    line->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(qs(row.text));
    label->setEnabled(row.enabled);
    line->addWidget(label);
    line->addStretch(1);
    QLabel* value = nullptr;
    // A detail that begins with a slash is taken for a path and gets the label that keeps its end
    // in view; other text, such as a size, gets a wrapping label in the row's tone. An empty
    // detail takes the second way.
    if (row.detail.starts_with('/')) {
        value = new TwoLineHeadLabel(qs(row.detail));
        value->setObjectName("pathValue");
        value->setFont(monospaced(pathPoints));
        value->setToolTip(qs(row.detail));
        // This label paints its own text and offers no selection, so copying goes through a
        // context menu. The action copies the full path, also when the label shows it shortened.
        value->setContextMenuPolicy(Qt::ActionsContextMenu);
        auto* copy = new QAction(trq("Copy"), value);
        connect(copy, &QAction::triggered, value,
                [path = qs(row.detail)] { QGuiApplication::clipboard()->setText(path); });
        value->addAction(copy);
        QPalette palette = value->palette();
        palette.setColor(QPalette::WindowText, toneColor(row.tone, palette));
        value->setPalette(palette);
    } else {
        value = row.captionValue ? captionLabel(qs(row.detail), row.tone, nullptr)
                                 : toneLabel(qs(row.detail), row.tone, nullptr);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    if (!under) {
        // The value gets three parts of the spare width to the stretch's one, which gives a long
        // text room to wrap before it comes close to the title.
        line->addWidget(value, 3);
        return holder;
    }
    auto* column = new QVBoxLayout();
    column->setSpacing(2);
    // The figures take the column's width, their lines set to its right: at a
    // narrower width of their own the height given them would cut lines.
    column->addWidget(value);
    column->addWidget(under, 0, Qt::AlignRight);
    line->addLayout(column, 3);
    return holder;
}

QWidget* PreferencesView::statusRow(const PreferenceRow& row) {
    auto* holder = new QWidget();
    auto* line = new QHBoxLayout(holder);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    line->addWidget(new QLabel(qs(row.text)));
    line->addStretch(1);
    // A busy row has the spinner in the symbol's place, so its symbol and tone are not used until
    // a redraw finds it no longer busy.
    if (row.busy) {
        auto* spinner = new platform::qt::Spinner(12);
        spinner->setObjectName("statusSpinner");
        line->addWidget(spinner, 0, Qt::AlignVCenter);
    } else {
        auto* symbol = new QLabel();
        symbol->setObjectName("statusSymbol");
        symbol->setProperty("symbol", qs(row.symbol));
        const QColor ink = toneColor(row.tone, symbol->palette());
        // The colour is kept beside the name for the same reason: neither can be read back from
        // the finished picture.
        symbol->setProperty("ink", ink);
        symbol->setPixmap(QPixmap::fromImage(
            platform::qt::symbolImage(row.symbol, 15, ink, devicePixelRatioF())));
        line->addWidget(symbol, 0, Qt::AlignVCenter);
    }
    auto* value = new QLabel(qs(row.detail));
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line->addWidget(value);
    return holder;
}

QWidget* PreferencesView::locationRow(const PreferenceRow& row) {
    auto* holder = new QWidget();
    auto* line = new QHBoxLayout(holder);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    // The warning tone is what marks a folder that cannot be read; the row has no separate flag
    // for it here.
    const bool locked = row.tone == PreferenceTone::warning;
    // The icon and the trailing text stand on the title's line.
    auto* title = new QLabel(qs(row.text));
    const int titleLine = title->sizeHint().height();
    auto* icon = new QLabel();
    // The label is as high as the title's line and aligned to the top, so the icon stays centred
    // on the title when a path below makes the row taller.
    icon->setFixedSize(14, titleLine);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(locationIcon(locked));
    icon->setProperty("symbol", qs(std::string(locationSymbol(locked))));
    line->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(1);
    texts->addWidget(title);
    // A location whose title is already its path gets no second line that would repeat it.
    if (row.detail != row.text) {
        // Cut at its head to the room the row gives it, so its end stays in view.
        auto* path = new platform::qt::ElidedLabel(Qt::ElideLeft);
        QPalette palette = path->palette();
        palette.setColor(QPalette::WindowText, toneColor(PreferenceTone::secondary, palette));
        path->setPalette(palette);
        path->setFont(monospaced(pathPoints));
        path->setText(qs(row.detail));
        path->setToolTip(qs(row.detail));
        texts->addWidget(path);
    }
    line->addLayout(texts, 1);
    if (!row.trailing.empty()) {
        auto* trailing = captionLabel(qs(row.trailing), PreferenceTone::secondary, nullptr);
        // As high as the title and set at the top, so the smaller caption is centred on the
        // title's line like the icon.
        trailing->setFixedHeight(titleLine);
        line->addWidget(trailing, 0, Qt::AlignTop);
    }
    return holder;
}

QWidget* PreferencesView::excludedFolderRow(const PreferenceRow& row,
                                            const std::function<void()>& later) {
    const auto control = row.control;
    auto* holder = new QWidget();
    auto* line = new QHBoxLayout(holder);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    // The row is in the caption font, its two symbols too.
    const QFont caption = captionFont(font());
    // QFontInfo gives the pixel size of the font really used. The font itself was sized in points
    // and would report -1.
    const int side = QFontInfo(caption).pixelSize();
    auto* icon = new QLabel();
    icon->setPixmap(QPixmap::fromImage(platform::qt::symbolImage(
        locationSymbol(false), side, toneColor(PreferenceTone::secondary, QPalette()),
        devicePixelRatioF())));
    icon->setProperty("symbol", qs(std::string(locationSymbol(false))));
    line->addWidget(icon, 0, Qt::AlignVCenter);
    // One line, its middle left out where the row has no room for it; the
    // whole path in the tooltip.
    auto* path = new platform::qt::ElidedLabel(Qt::ElideMiddle);
    path->setFont(caption);
    path->setText(qs(row.text));
    path->setToolTip(qs(row.detail));
    line->addWidget(path, 1, Qt::AlignVCenter);
    auto* remove = new QToolButton();
    remove->setAutoRaise(true);
    remove->setProperty("symbol", QStringLiteral("minus.circle"));
    remove->setIcon(QIcon(QPixmap::fromImage(platform::qt::symbolImage(
        "minus.circle", side, palette().color(QPalette::WindowText), devicePixelRatioF()))));
    remove->setIconSize(QSize(side, side));
    remove->setToolTip(trq("Stop excluding this folder"));
    // The model is given the full path from the detail, since the label's text need not be the
    // same. It is copied because the row no longer exists when the button is clicked.
    const std::string folder = row.detail;
    connect(remove, &QToolButton::clicked, this, [this, control, folder, later] {
        (void)model_->press(control, folder);
        later();
    });
    line->addWidget(remove, 0, Qt::AlignVCenter);
    return holder;
}

std::function<void()> PreferencesView::laterRedraw() {
    // The returned function can be called by a handler as its last act, and it may outlive the
    // view: the view is both the timer's context, which drops the call when the view is destroyed,
    // and tested again before the redraw. A delay of 0 means the next turn of the event loop.
    QPointer<PreferencesView> self = this;
    return [self] {
        // Rebuilding inside a control's own signal would delete it under its feet.
        QTimer::singleShot(0, self, [self] {
            if (self) self->redraw();
        });
    };
}

QWidget* PreferencesView::rowWidget(const PreferenceRow& row) {
    // Made once for each row and handed to the rows that have controls; the others change nothing
    // and don't need it. The widgets come back without a parent, and the layout in redraw() takes
    // them over.
    const std::function<void()> later = laterRedraw();
    switch (row.kind) {
        case PreferenceRowKind::header: {
            auto* label = new QLabel(qs(row.text));
            QFont font = label->font();
            font.setBold(true);
            label->setFont(font);
            return label;
        }
        case PreferenceRowKind::caption: {
            // Without a symbol the text is set in the smaller caption font; with one it keeps the
            // regular font and shares a line with its symbol, whose tone is separate from the
            // text's.
            if (row.symbol.empty()) return captionLabel(qs(row.text), row.tone, nullptr);
            // A status line in the regular font: the symbol, then the text 6 points on.
            auto* text = toneLabel(qs(row.text), row.tone, nullptr);
            auto* holder = new QWidget();
            auto* line = new QHBoxLayout(holder);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(6);
            auto* symbol = new QLabel();
            symbol->setObjectName("captionSymbol");
            symbol->setProperty("symbol", qs(row.symbol));
            symbol->setPixmap(
                shieldSymbol(row.symbol, toneColor(row.symbolTone, symbol->palette())));
            line->addWidget(symbol, 0, Qt::AlignVCenter);
            line->addWidget(text, 1);
            return holder;
        }
        case PreferenceRowKind::divider: {
            auto* line = new QFrame();
            line->setFrameShape(QFrame::HLine);
            line->setFrameShadow(QFrame::Plain);
            return line;
        }
        case PreferenceRowKind::toggle:
            return toggleRow(row, later);
        case PreferenceRowKind::menu:
            return menuRow(row, later);
        case PreferenceRowKind::button:
            return buttonRow(row, later);
        case PreferenceRowKind::slider:
            return sliderRow(row, later);
        case PreferenceRowKind::labelled:
            return labelledRow(row);
        case PreferenceRowKind::status:
            return statusRow(row);
        case PreferenceRowKind::location:
            // Two sorts of row share this kind, and the control tells them apart: an excluded
            // folder can be removed and needs the redraw, a plain location just shows text.
            if (row.control == PreferenceControl::removeExcludedFolder)
                return excludedFolderRow(row, later);
            return locationRow(row);
        case PreferenceRowKind::report: {
            auto* text = new QPlainTextEdit(qs(row.detail));
            text->setReadOnly(true);
            text->setFont(monospaced(9));
            // The bar is there at all times, so the width left for the text does not depend on the
            // height. If it came and went, the lines could wrap anew and change the height that
            // had just been set.
            text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            // As tall as the report's lines as laid out, at most 220: a
            // longer one scrolls.
            const auto fit = [text](const QSizeF& size) {
                // A plain text document gives its height in lines and not in pixels, so it is
                // multiplied by the line spacing. With a spacing of 14, a frame of 1 and a margin
                // of 4, five lines need 5 * 14 + 10 = 80, while twenty would need 290 and are held
                // at 220. An empty report still gets one line.
                const int lines = std::max(1, int(std::ceil(size.height())));
                const int margins =
                    2 * (text->frameWidth() + int(text->document()->documentMargin()));
                text->setFixedHeight(
                    std::min(220, lines * text->fontMetrics().lineSpacing() + margins));
            };
            auto* layout = text->document()->documentLayout();
            // The line count changes when the widget gets its real width and the text wraps anew,
            // so the height is worked out again then. The edit is the connection's context, which
            // ends the connection along with it.
            connect(layout, &QAbstractTextDocumentLayout::documentSizeChanged, text, fit);
            // The signal reports changes only, so the first height is set by hand.
            fit(layout->documentSize());
            return text;
        }
    }
    // Keeps the result from being null for a kind outside the cases, since redraw() adds it to a
    // layout without a test.
    return new QWidget();
}

}  // namespace quillmarsh
