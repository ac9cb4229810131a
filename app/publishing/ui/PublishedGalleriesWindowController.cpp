/*
 * Builds the window of published galleries and keeps it in step with the store and the view model.
 * The controller's constructor makes the model first, then the window with a GalleriesView in it,
 * and last makes itself a child of that window. A change in the store or the model schedules a
 * rebuild, which replaces the rows with new ones drawn from model.row. A click or menu choice
 * travels the other way, from the row through a zero timer to model.perform. The open controller
 * sits in one static slot that show fills and the window's close event clears.
 */
#include "app/publishing/ui/PublishedGalleriesWindowController.hpp"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app/log/BufferedLogger.hpp"
#include "app/publishing/CloudKitPublishService.hpp"
#include "app/publishing/PublishedGalleryStore.hpp"
#include "app/publishing/ui/ShareAlertBox.hpp"
#include "app/publishing/ui/ShareStyle.hpp"
#include "platform/L10n.hpp"
#include "platform/Workspace.hpp"
#include "platform/qt/ElidedLabel.hpp"
#include "platform/qt/Spinner.hpp"

namespace quillmarsh {

namespace {

const QColor orange{255, 149, 0};

QString qText(const std::string& text) {
    return QString::fromStdString(text);
}

// The weight counts for the proportional font; the monospaced one is the system's fixed font,
// taken with the weight it has.
QFont sized(int pixelSize, QFont::Weight weight = QFont::Normal, bool monospaced = false) {
    if (!monospaced) return shareFont(pixelSize, weight);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixelSize);
    return font;
}

// A gallery's link on one line, cut in its middle with "…"; its context
// menu is the row's.
class LinkLabel final : public ShareLinkLabel {
public:
    // The Preferred width lets the layout squeeze the label below its hint, where the base class
    // cuts the link; the Fixed height keeps it at one line.
    LinkLabel(const QString& link, QWidget* parent) : ShareLinkLabel(1, parent) {
        setObjectName("link");
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setLink(link);
    }

protected:
    // A label with selectable text would open its own copy menu here. Ignoring the event passes it
    // to the parent widget, so the right click reaches GalleryRow::contextMenuEvent.
    void contextMenuEvent(QContextMenuEvent* event) override { event->ignore(); }
};

// A gallery's kind: its text at 9 points, 5 and 1 of padding, over a rounded
// rectangle stroked half a point wide in the badge's colour at half opacity.
class KindBadge final : public QWidget {
public:
    KindBadge(const QString& text, const QColor& color, QWidget* parent)
        : QWidget(parent), text_(text), color_(color) {
        setObjectName("badge");
        setFont(sized(9, QFont::Medium));
        setAccessibleName(text);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    const QString& text() const { return text_; }
    QColor color() const { return color_; }
    static constexpr double lineWidth = 0.5;
    QSize sizeHint() const override {
        // Measured with the widget's own font, so the constructor's setFont has to agree with what
        // paintEvent draws. A text 40 wide and 11 high gives a badge of 50 by 13.
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text_) + 10, metrics.height() + 2};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor border = color_;
        border.setAlphaF(0.5f);
        painter.setPen(QPen(border, lineWidth));
        painter.setBrush(Qt::NoBrush);
        // A pen is centred on its path, so half of it would fall outside the widget and be
        // clipped. Moving each edge in by 0.25 keeps the whole stroke visible.
        const double inset = lineWidth / 2;
        painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 3, 3);
        painter.setPen(color_);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text_);
    }

private:
    QString text_;
    QColor color_;
};

QFrame* divider(QWidget* parent, double opacity) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    QColor color = palette.color(QPalette::Mid);
    color.setAlphaF(static_cast<float>(opacity));
    palette.setColor(QPalette::Window, color);
    line->setPalette(palette);
    return line;
}

// Passed to model.row as a function, which leaves the format of dates to this view.
std::string formatDate(platform::Date date) {
    return platform::L10n::abbreviatedDateTime(date);
}

// One gallery: its lines on the left, its status or buttons on the right,
// its failure under them; the context menu offers the row's items. Actions
// run after the click returns, on `guard`, since they may rebuild the rows.
class GalleryRow final : public QWidget {
public:
    // `content_` is worked out once, here, and the widgets below are made from it. A row doesn't
    // follow later changes: a new state needs a new row, which GalleriesView::rebuild makes.
    GalleryRow(const PublishedGalleryEntry& entry, PublishedGalleriesViewModel& model,
               QObject* guard, QWidget* parent)
        : QWidget(parent),
          entry_(entry),
          model_(model),
          guard_(guard),
          content_(model.row(entry, formatDate)) {
        setObjectName(qText("row-" + entry.id));
        // The link label may cut the link to the row's width; the tooltip has it whole.
        setToolTip(qText(content_.link));
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(14, 8, 14, 8);
        outer->setSpacing(4);
        auto* main = new QHBoxLayout;
        main->setSpacing(10);
        outer->addLayout(main);

        auto* lines = new QVBoxLayout;
        lines->setSpacing(2);
        auto* titleLine = new QHBoxLayout;
        titleLine->setSpacing(6);
        auto* title = new platform::qt::ElidedLabel(Qt::ElideRight, this);
        title->setText(qText(content_.title));
        title->setFont(sized(12, QFont::Medium));
        titleLine->addWidget(title);
        if (content_.badge) titleLine->addWidget(badge(*content_.badge));
        titleLine->addStretch(1);
        lines->addLayout(titleLine);
        auto* summary = new QLabel(qText(content_.summary), this);
        summary->setFont(sized(11));
        setShareTextColor(*summary, shareSecondaryColor(*this));
        lines->addWidget(summary);
        auto* link = new LinkLabel(qText(content_.link), this);
        link->setFont(sized(10, QFont::Normal, true));
        setShareTextColor(*link, shareSecondaryColor(*this));
        lines->addWidget(link);
        main->addLayout(lines, 1);
        // The flexible space of at least 8, with the row's spacing on both sides.
        main->addSpacing(8 + main->spacing());

        auto* status = new QHBoxLayout;
        status->setSpacing(6);
        // The busy text and the buttons are independent here: whatever the model puts in the
        // content is shown, the spinner and its text to the left of the buttons.
        if (content_.busyText) {
            auto* spinner = new platform::qt::Spinner(16, this);  // the small size
            spinner->setObjectName("busySpinner");
            status->addWidget(spinner);
            auto* text = new QLabel(qText(*content_.busyText), this);
            text->setFont(sized(11));
            setShareTextColor(*text, shareSecondaryColor(*this));
            status->addWidget(text);
        }
        for (const auto& item : content_.buttons) {
            auto* button = new QPushButton(qText(item.title), this);
            button->setFont(sized(11));
            // The least width holds the button's size, and with it the place of its neighbours,
            // when a rebuild gives it another title that needs no more than 76 pixels.
            if (item.action == PublishedGalleryAction::copyLink) button->setMinimumWidth(76);
            QObject::connect(button, &QPushButton::clicked, this,
                             [this, action = item.action] { forward(action); });
            status->addWidget(button);
        }
        main->addLayout(status);

        // The failure goes into the outer layout, under both columns, so it can wrap over the
        // row's full width. The sign is aligned to the top to stay beside the first line of a
        // wrapped text.
        if (content_.error) {
            auto* line = new QHBoxLayout;
            line->setSpacing(5);
            auto* sign = new QLabel(this);
            sign->setObjectName("errorSymbol");
            sign->setPixmap(shareSymbol(*sign, "exclamationmark.triangle.fill", 11, orange));
            line->addWidget(sign, 0, Qt::AlignTop);
            auto* text = new QLabel(qText(*content_.error), this);
            text->setFont(sized(11));
            text->setWordWrap(true);
            setShareTextColor(*text, orange);
            line->addWidget(text, 1);
            outer->addLayout(line);
        }
    }

    // The menu is a child of the row, so a rebuild while it is open deletes it together with the
    // row. Its choices take the same path as the buttons, through forward.
    QMenu* makeMenu() {
        auto* menu = new QMenu(this);
        for (const auto& item : content_.menu) {
            if (item.dividerBefore) menu->addSeparator();
            QAction* action = menu->addAction(qText(item.title));
            action->setEnabled(item.enabled);
            QObject::connect(action, &QAction::triggered, this,
                             [this, chosen = item.action] { forward(chosen); });
        }
        return menu;
    }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override {
        QMenu* menu = makeMenu();
        // popup returns at once, so nothing here can delete the menu afterwards. Without this
        // attribute each right click would leave one more menu behind until the row goes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
    }

private:
    QWidget* badge(const PublishedGalleryRowContent::Badge& badge) {
        return new KindBadge(qText(badge.text), badge.warning ? orange : shareSecondaryColor(*this),
                             this);
    }

    // Performing the action may change the store or the model and so lead to the deletion of this
    // row. The timer's function therefore captures the model's address and copies of the entry and
    // the action, but not `this`. With `guard_` as its context, it is dropped if the view goes
    // before it runs.
    void forward(PublishedGalleryAction action) {
        QTimer::singleShot(0, guard_, [model = &model_, entry = entry_, action] {
            model->perform(action, entry);
        });
    }

    // A copy, because the list that rebuild reads the entries from is local to it and gone when a
    // click comes.
    PublishedGalleryEntry entry_;
    PublishedGalleriesViewModel& model_;
    // The GalleriesView that holds the rows: it outlives each of them, while a row may be gone by
    // the next turn of the event loop.
    QObject* guard_;
    PublishedGalleryRowContent content_;
};

// The list with its footer, or the empty state; rebuilt (once per turn of
// the event loop) when the store or the model changes.
class GalleriesView final : public QWidget {
public:
    GalleriesView(PublishedGalleryStore& store, PublishedGalleriesViewModel& model, QWidget* parent)
        : QWidget(parent), store_(store), model_(model) {
        setMinimumSize(520, 300);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        pages_ = new QStackedWidget(this);
        layout->addWidget(pages_);

        auto* empty = new QWidget(pages_);
        auto* emptyLayout = new QVBoxLayout(empty);
        emptyLayout->setContentsMargins(24, 24, 24, 24);
        emptyLayout->setSpacing(8);
        emptyLayout->addStretch();
        auto* symbol = new QLabel(empty);
        symbol->setObjectName("emptySymbol");
        symbol->setPixmap(
            shareSymbol(*this, "photo.on.rectangle.angled", 34, shareSecondaryColor(*this)));
        symbol->setAlignment(Qt::AlignCenter);
        emptyLayout->addWidget(symbol);
        auto* heading = new QLabel(publishingText("No published galleries"), empty);
        heading->setFont(sized(13, QFont::Medium));
        heading->setAlignment(Qt::AlignCenter);
        emptyLayout->addWidget(heading);
        auto* hint = new QLabel(
            publishingText(
                "Select photos and choose Share ▸ Publish Photos Online… (Shift+Ctrl+P)."),
            empty);
        hint->setFont(sized(11));
        hint->setWordWrap(true);
        hint->setAlignment(Qt::AlignCenter);
        setShareTextColor(*hint, shareSecondaryColor(*this));
        emptyLayout->addWidget(hint);
        emptyLayout->addStretch();
        // This is page 0 and the list, added further down, page 1. rebuild chooses between them by
        // these numbers, so the order of the two calls matters.
        pages_->addWidget(empty);

        auto* list = new QWidget(pages_);
        auto* listLayout = new QVBoxLayout(list);
        listLayout->setContentsMargins(0, 0, 0, 0);
        listLayout->setSpacing(0);
        scroll_ = new QScrollArea(list);
        // The rows take the viewport's width, and with the horizontal bar off a long title or link
        // is cut instead of scrolled sideways.
        scroll_->setWidgetResizable(true);
        scroll_->setFrameShape(QFrame::NoFrame);
        scroll_->setVerticalScrollBarPolicy(
            Qt::ScrollBarAsNeeded);  // shown while the rows overflow
        scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        listLayout->addWidget(scroll_, 1);
        listLayout->addWidget(divider(list, 1.0));
        auto* footer = new QHBoxLayout;
        footer->setContentsMargins(14, 8, 14, 8);
        count_ = new QLabel(list);
        count_->setObjectName("count");
        count_->setFont(sized(10));
        setShareTextColor(*count_, shareSecondaryColor(*this));
        footer->addWidget(count_);
        footer->addStretch();
        auto* permanent = new QLabel(publishingText("Unpublishing is permanent."), list);
        permanent->setFont(sized(10));
        setShareTextColor(*permanent, shareSecondaryColor(*this));
        footer->addWidget(permanent);
        listLayout->addLayout(footer);
        pages_->addWidget(list);

        // One generic function serves all five subscriptions, whose values differ in type. It
        // ignores the value, since rebuild reads the state again, and the QPointer turns a
        // notification after the view's end into nothing.
        const auto changed = [self = QPointer<GalleriesView>(this)](const auto&) {
            if (self) self->scheduleRebuild();
        };
        // With skipCurrent, subscribing doesn't report the present value, which would schedule a
        // needless second rebuild. The direct call to rebuild below fills the view before the
        // constructor returns.
        subscriptions_.push_back(store.entries.subscribe(changed, {.skipCurrent = true}));
        subscriptions_.push_back(model.unpublishingIDs.subscribe(changed, {.skipCurrent = true}));
        subscriptions_.push_back(model.republishing.subscribe(changed, {.skipCurrent = true}));
        subscriptions_.push_back(model.errors.subscribe(changed, {.skipCurrent = true}));
        subscriptions_.push_back(model.copiedID.subscribe(changed, {.skipCurrent = true}));
        rebuild();
    }

    // Makes all rows anew instead of comparing old and new. `pending_` is cleared first, so that a
    // change arriving during the work schedules another rebuild and isn't lost. With no entries,
    // the count and an empty rows widget are still made behind the empty page.
    void rebuild() {
        pending_ = false;
        const auto entries = store_.entries.get();
        pages_->setCurrentIndex(entries.empty() ? 0 : 1);
        count_->setText(qText(galleryCountText(static_cast<int>(entries.size()))));
        auto* rows = new QWidget;
        auto* layout = new QVBoxLayout(rows);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        for (const auto& entry : entries) {
            layout->addWidget(new GalleryRow(entry, model_, this, rows));
            layout->addWidget(divider(rows, 0.35));
        }
        // The scroll area stretches the widget to at least the viewport's height; the stretch
        // takes up the surplus, so a few rows stay at the top at their own height.
        layout->addStretch();
        // The offset must be read before the old rows go, since the bar's range follows the
        // widget. The bar limits the value set afterwards to its new range: an offset of 300 with
        // a new maximum of 180 ends at 180.
        const int offset = scroll_->verticalScrollBar()->value();
        // takeWidget hands the old rows over to the caller, so they must be deleted here; on the
        // first rebuild it returns null and the delete does nothing. The rows go at once, not
        // later, which is why a row defers its actions.
        delete scroll_->takeWidget();
        scroll_->setWidget(rows);
        scroll_->verticalScrollBar()->setValue(offset);
    }

private:
    // Joins the changes of one turn: of three notifications the first sets `pending_` and starts
    // the timer, the other two return. The timer has the view as its context and is dropped with
    // it.
    void scheduleRebuild() {
        if (pending_) return;
        pending_ = true;
        QTimer::singleShot(0, this, [this] { rebuild(); });
    }

    PublishedGalleryStore& store_;
    PublishedGalleriesViewModel& model_;
    QStackedWidget* pages_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QLabel* count_ = nullptr;
    bool pending_ = false;
    std::vector<platform::Subscription> subscriptions_;
};

// Returned by reference, so that callers can set and clear it. The pointer owns nothing: the
// controller belongs to its window, and the slot must be cleared before the window deletes it.
PublishedGalleriesWindowController*& sharedSlot() {
    static PublishedGalleriesWindowController* controller = nullptr;
    return controller;
}

}  // namespace

void PublishedGalleriesWindowController::show() {
    show(PublishedGalleryStore::shared(), CloudKitPublishService::shared());
}

void PublishedGalleriesWindowController::show(PublishedGalleryStore& store,
                                              PublishGalleryRemoval& service) {
    auto*& controller = sharedSlot();
    // The arguments count only when a controller is made here; an open window keeps the store and
    // service it was opened with.
    if (!controller) controller = new PublishedGalleriesWindowController(store, service);
    QWidget* window = controller->window_;
    window->show();
    window->raise();
    window->activateWindow();
}

PublishedGalleriesWindowController* PublishedGalleriesWindowController::shared() {
    return sharedSlot();
}

QWidget* PublishedGalleriesWindowController::window() {
    return sharedSlot() ? sharedSlot()->window_.data() : nullptr;
}

PublishedGalleriesWindowController::PublishedGalleriesWindowController(
    PublishedGalleryStore& store, PublishGalleryRemoval& service) {
    PublishedGalleriesViewModelPorts ports;
    ports.copyText = [](const std::string& text) {
        QGuiApplication::clipboard()->setText(qText(text));
    };
    ports.log = [](const std::string& line) { BufferedLogger::log(line); };
    ports.openURL = [](const platform::URL& url) { platform::Workspace::openURLs({url}); };
    viewModel_ = std::make_unique<PublishedGalleriesViewModel>(store, service, std::move(ports));

    auto* window = new QWidget(nullptr, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(publishingText("Published Galleries"));
    window->resize(600, 380);
    // Comes after resize: 600 by 380 is the size as long as none is saved under the name, and a
    // saved one replaces it.
    placeRememberedWindow(*window, "PublishedGalleriesWindow", platform::UserDefaults::standard());
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new GalleriesView(store, *viewModel_, window));
    window_ = window;
    // If the window is gone when an alert comes, the QPointer is null and presentShareAlert runs
    // the box application-modal instead.
    viewModel_->setAlertPresenter(
        [window = QPointer<QWidget>(window)](const ShareAlert& alert, auto answer) {
            presentShareAlert(alert, window, std::move(answer));
        });
    window->installEventFilter(this);
    setParent(window);  // the controller and its model go with the window
}

// The window is deleted some time after its close event. Clearing the slot already here makes a
// show in between open a new window instead of raising the closing one. The comparison with `this`
// keeps a late close event of an old window from clearing a newer controller's slot. Returning
// false lets the close go on.
bool PublishedGalleriesWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Close && sharedSlot() == this)
        sharedSlot() = nullptr;
    return false;
}

}  // namespace quillmarsh
