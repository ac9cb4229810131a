/*
 * Draws the publish sheet: a header with title, size and access, a scrolling list of photo rows,
 * and a footer with the content check, the upload status and the buttons. Controls write the
 * user's choices to the view model or the defaults; the model's published values come back through
 * subscriptions that all run the same full refresh. That refresh needs the widgets to exist, so
 * the constructor builds everything before it subscribes. Rows go through PublishItemModel, which
 * signals what changed, to PublishItemDelegate, which paints them without a widget per photo.
 */
#include "app/publishing/ui/PublishView.hpp"

#include <QAbstractListModel>
#include <QComboBox>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <span>

#include "app/publishing/ui/ShareStyle.hpp"
#include "platform/L10n.hpp"
#include "platform/qt/Spinner.hpp"
#include "platform/qt/Symbols.hpp"

namespace quillmarsh {

namespace {

// Looks up the localized text first and fills its placeholders afterwards, so a translation can
// move them. Numbers must already be strings, even where the placeholder is %lld.
QString sheetFormat(std::string_view english, const std::vector<std::string>& values) {
    return QString::fromStdString(platform::L10n::format(platform::L10n::text(english, english),
                                                         std::span<const std::string>(values)));
}
QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

const QColor orange(0xE0, 0x7B, 0x00);
const QColor red(0xD0, 0x25, 0x25);
const QColor green(0x2E, 0xA0, 0x43);

constexpr int labelWidth = 60;
// The left edge of the fields, 60 + 8 = 68 pixels: the label column plus the grid's horizontal
// spacing. The note and the count line use it to sit under the fields, so a change to that spacing
// has to be made here too.
constexpr int indent = labelWidth + 8;

QString colored(const QColor& color) {
    return QString("color: %1;").arg(color.name());
}

// The sheet's sizes in points, on the scale where its 11-point texts sit
// 1.5 below the base font (a point apart stays a point apart).
QFont sized(QFont font, double points) {
    // With a 13-point base font, 11 gives 13 + 11 - 12.5 = 11.5, which is 1.5 below the base. The
    // floor of 1.0 keeps the size positive, which Qt requires, when the base is tiny or is set in
    // pixels and pointSizeF returns -1.
    font.setPointSizeF(std::max(1.0, font.pointSizeF() + points - 12.5));
    return font;
}

// A secondary text at `points` on the sheet's scale.
QLabel* secondaryText(QWidget* parent, double points, bool wrap = true) {
    auto* label = new QLabel(parent);
    label->setFont(sized(label->font(), points));
    // A palette role rather than a fixed colour, so the text follows a change of the system
    // palette.
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setWordWrap(wrap);
    return label;
}

// The caption font: 10 points.
QLabel* caption(QWidget* parent, bool wrap = true) {
    return secondaryText(parent, 10, wrap);
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// A hidden label leaves no gap behind.
QLabel* indented(QLabel* label, int left) {
    label->setContentsMargins(left, 0, 0, 0);
    return label;
}

using Kind = PublishViewModel::State::Kind;

// The side of the sheet's symbols and spinners, in pixels.
constexpr int symbolSide = 12;

void showSymbol(QLabel* label, std::string_view name, const QColor& ink) {
    label->setFixedSize(symbolSide, symbolSide);
    label->setText({});
    label->setPixmap(shareSymbol(*label, name, symbolSide, ink));
}

}  // namespace

// The photo rows, drawn by the delegate below as the list scrolls.
class PublishItemModel final : public QAbstractListModel {
public:
    enum Role { phaseRole = Qt::UserRole + 1, verdictRole };

    // The environment is kept by reference, not copied, so it must stay alive for as long as the
    // list can ask for a tooltip.
    PublishItemModel(const PublishViewEnvironment& environment, QObject* parent)
        : QAbstractListModel(parent), environment_(environment) {}

    // Takes the full list at each refresh but signals as little as it can. A different number of
    // rows resets the model; with the same number, rows are compared by position and only the
    // changed ones are replaced and repainted. When one photo of 200 goes from 40% to 41%, a
    // single dataChanged goes out and the list keeps its scroll position.
    void setItems(std::vector<PublishViewModel::Item> items) {
        if (items.size() != items_.size()) {
            beginResetModel();
            items_ = std::move(items);
            endResetModel();
            return;
        }
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i] == items_[i]) continue;
            items_[i] = items[i];
            const QModelIndex at = index(static_cast<int>(i));
            Q_EMIT dataChanged(at, at);
        }
    }
    // Throws on a row outside the list. data() checks the range before it calls this; the delegate
    // relies on the view to pass it a valid index.
    const PublishViewModel::Item& item(int row) const { return items_.at(std::size_t(row)); }

    int rowCount(const QModelIndex& parent = {}) const override {
        // A valid parent is one of the rows, and rows have no children, as Qt expects of a flat
        // list.
        return parent.isValid() ? 0 : static_cast<int>(items_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount()) return {};
        const PublishViewModel::Item& row = item(index.row());
        if (role == Qt::DisplayRole) return qs(row.url.lastPathComponent());
        if (role == Qt::ToolTipRole) return toolTip(row);
        return {};
    }

    // Puts the full path first and at most one reason below it. An unverifiable verdict comes
    // before a failed upload, so when a row has both, only the verdict's reason can appear;
    // without a failureText callback such a row shows the path alone.
    QString toolTip(const PublishViewModel::Item& row) const {
        QString text = qs(row.url.path());
        if (row.content && row.content->kind == PublishContentVerdict::Kind::unverifiable) {
            if (environment_.failureText)
                text += "\n" + qs(environment_.failureText(row.content->reason));
        } else if (row.phase.kind == PublishPhase::Kind::failed) {
            text += "\n" + qs(row.phase.message);
        }
        return text;
    }

private:
    const PublishViewEnvironment& environment_;
    std::vector<PublishViewModel::Item> items_;
};

class PublishItemDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The turn of the spinners of rows that are being prepared.
    int spinnerAngle = 0;

    // The 11-point line with 5 points above and below.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width(), QFontMetrics(sized(option.font, 11)).height() + 10};
    }

    // Paints from the right edge inwards and gives the name the space that remains. The save and
    // restore pair keeps the pens, brushes and fonts set here from leaking into the next row.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The cast is unchecked, so the view must use PublishItemModel directly; with a proxy
        // model in between, index.model() would be another type.
        const auto* model = static_cast<const PublishItemModel*>(index.model());
        const PublishViewModel::Item& item = model->item(index.row());
        painter->save();
        const QFont font = sized(option.font, 11);
        painter->setFont(font);
        const QFontMetrics metrics(font);
        // The 5 pixels taken off above and below are the 10 that sizeHint adds to the line height,
        // so the two must change together.
        const QRect area = option.rect.adjusted(14, 5, -14, -5);
        const QColor secondary = option.palette.color(QPalette::PlaceholderText);
        const QColor primary = option.palette.color(QPalette::Text);

        // A verdict other than verified replaces the upload phase on the right side. A row with no
        // verdict yet gets no badge and shows its phase.
        const bool badge =
            item.content && item.content->kind != PublishContentVerdict::Kind::verified;
        const bool dim = badge || item.phase.kind == PublishPhase::Kind::failed;

        // The right side first, so the name takes what is left.
        int right = area.right();
        auto drawRight = [&](const QString& text, const QColor& color, int maxWidth = -1) {
            QString shown =
                maxWidth > 0 ? metrics.elidedText(text, Qt::ElideRight, maxWidth) : text;
            const int width = metrics.horizontalAdvance(shown);
            painter->setPen(color);
            painter->drawText(QRect(right - width, area.top(), width, area.height()),
                              Qt::AlignVCenter | Qt::AlignRight, shown);
            right -= width + 5;
        };
        // The symbol's place if nothing has been drawn yet. Later uses shift it by right -
        // mark.right(), which is how far the free edge has moved since, so a symbol lands just
        // left of the text before it.
        const QRectF mark(right - symbolSide, area.center().y() - symbolSide / 2.0 + 1, symbolSide,
                          symbolSide);
        auto drawSymbol = [&](std::string_view name, const QColor& color) {
            platform::qt::paintSymbol(*painter, mark.translated(right - mark.right(), 0), name,
                                      color);
            right -= symbolSide + 5;
        };
        if (badge) {
            const bool blocked = item.content->kind == PublishContentVerdict::Kind::blocked;
            drawRight(blocked ? publishingText("Blocked by the content filter")
                              : publishingText("Not verified — won't be published"),
                      orange);
            drawSymbol(blocked ? "eye.slash.fill" : "questionmark.circle", orange);
        } else {
            switch (item.phase.kind) {
                case PublishPhase::Kind::waiting:
                    drawRight("—", secondary);
                    break;
                case PublishPhase::Kind::exporting:
                    drawRight(publishingText("Preparing…"), secondary);
                    platform::qt::paintSpinner(*painter, mark.translated(right - mark.right(), 0),
                                               spinnerAngle, secondary);
                    right -= symbolSide + 5;
                    break;
                case PublishPhase::Kind::uploading: {
                    // Clamped so that a fraction outside 0 to 1 can neither print more than 100%
                    // nor draw the bar beyond its track. At 0.4 the text reads 40% and 28 of the
                    // 70 pixels are filled.
                    const double fraction = std::clamp(item.phase.fraction, 0.0, 1.0);
                    {
                        // Right-aligned in a box of its own, digits of one width.
                        constexpr int percentBox = 34;
                        QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
                        digits.setPointSizeF(font.pointSizeF());
                        painter->setFont(digits);
                        painter->setPen(secondary);
                        painter->drawText(
                            QRect(right - percentBox, area.top(), percentBox, area.height()),
                            Qt::AlignVCenter | Qt::AlignRight,
                            QString::number(std::lround(100 * fraction)) + "%");
                        // Back to the row font, since the file name is drawn with the same painter
                        // further down and measured with that font's metrics.
                        painter->setFont(font);
                        right -= percentBox + 5;
                    }
                    const int barWidth = 70;
                    const QRect bar(right - barWidth, area.center().y() - 3, barWidth, 6);
                    painter->setPen(Qt::NoPen);
                    painter->setBrush(secondary.lighter(150));
                    painter->drawRoundedRect(bar, 3, 3);
                    painter->setBrush(option.palette.color(QPalette::Highlight));
                    painter->drawRoundedRect(
                        QRect(bar.left(), bar.top(), int(std::lround(barWidth * fraction)), 6), 3,
                        3);
                    right -= barWidth + 5;
                    break;
                }
                case PublishPhase::Kind::done:
                    drawSymbol("checkmark.circle.fill", green);
                    break;
                case PublishPhase::Kind::failed:
                    // Capped at 200 pixels because a failure message can be long and would push
                    // the name out of the row. The tooltip holds the whole text.
                    drawRight(qs(item.phase.message), orange, 200);
                    drawSymbol("exclamationmark.triangle.fill", orange);
                    break;
            }
        }
        // In a very narrow row the right side may use up all the space; the width then stops at 0
        // instead of turning negative.
        const QRect nameArea(area.left(), area.top(), std::max(0, right - 8 - area.left()),
                             area.height());
        painter->setPen(dim ? secondary : primary);
        // Cut in the middle, so that both the start of the name and its extension stay readable.
        painter->drawText(nameArea, Qt::AlignVCenter | Qt::AlignLeft,
                          metrics.elidedText(qs(item.url.lastPathComponent()), Qt::ElideMiddle,
                                             nameArea.width()));
        painter->setPen(QColor(128, 128, 128, 90));
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->restore();
    }
};

// The model and the defaults are held by reference and must outlive the view, while the
// environment and onClose are moved in and owned by it. The item model refers to the view's own
// environment_, so it has to be built from that member and not from the parameter, which is empty
// after the move.
PublishView::PublishView(PublishViewModel& model, platform::UserDefaults& defaults,
                         PublishViewEnvironment environment, std::function<void()> onClose,
                         QWidget* parent)
    : QWidget(parent),
      model_(model),
      defaults_(defaults),
      environment_(std::move(environment)),
      onClose_(std::move(onClose)) {
    setMinimumSize(460, 380);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(divider(this));
    list_ = new QListView(this);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);  // shown while the rows overflow
    // Lets the list measure one row and reuse the height for the others. This holds because
    // sizeHint does not look at the index; a row with a height of its own would break it.
    list_->setUniformItemSizes(true);
    // The rows only display progress, so they take neither selection nor keyboard focus.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    items_ = new PublishItemModel(environment_, list_);
    list_->setModel(items_);
    delegate_ = new PublishItemDelegate(list_);
    list_->setItemDelegate(delegate_);
    rowSpinnerTimer_ = new QTimer(this);
    rowSpinnerTimer_->setInterval(platform::qt::Spinner::interval);
    // One angle serves all spinning rows, which therefore turn in step. The viewport is repainted
    // directly because no item has changed and the model has nothing to signal.
    connect(rowSpinnerTimer_, &QTimer::timeout, this, [this] {
        delegate_->spinnerAngle = (delegate_->spinnerAngle + platform::qt::Spinner::step) % 360;
        list_->viewport()->update();
    });
    column->addWidget(list_, 1);
    column->addWidget(divider(this));
    column->addWidget(buildFooter());

    // Each subscription skips the current value, since otherwise the six of them would run six
    // refreshes while the view is being built. The single refresh() after them draws the first
    // state.
    auto follow = [this](auto& published) {
        subscriptions_.push_back(
            published.subscribe([this](const auto&) { refresh(); }, {.skipCurrent = true}));
    };
    follow(model_.title);
    follow(model_.linkAccess);
    follow(model_.items);
    follow(model_.state);
    follow(model_.linkWasCopied);
    follow(model_.contentCheck);
    refresh();
}

PublishView::~PublishView() = default;

QLabel* PublishView::linkLine() const {
    return link_;
}

// Read from the defaults at each call instead of being cached, so Publish and Retry use what the
// size box last stored.
PublishSizeOption PublishView::selectedSize() const {
    return sheetSizeOption(defaults_.value(publishSizeOptionKey));
}

QWidget* PublishView::buildHeader() {
    auto* header = new QWidget(this);
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    auto* rows = new QGridLayout();
    rows->setHorizontalSpacing(8);
    rows->setVerticalSpacing(10);  // the header column's spacing
    rows->setColumnMinimumWidth(0, labelWidth);
    auto label = [header](std::string_view text) {
        auto* l = new QLabel(publishingText(text), header);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->setForegroundRole(QPalette::PlaceholderText);
        l->setFixedWidth(labelWidth);
        return l;
    };
    // Decided once, while the header is built. For the web destination size_ and access_ are not
    // created, which is why refreshHeader tests both pointers before it uses them.
    const bool web = model_.destination() == PublishDestination::publicWeb;

    title_ = new QLineEdit(header);
    title_->setPlaceholderText(publishingText("Album title"));
    // textEdited fires only for the user's own typing. The setText in refreshHeader therefore does
    // not write the title back to the model and start another round.
    connect(title_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_.title.set(text.toStdString()); });
    rows->addWidget(label("Album"), 0, 0);
    rows->addWidget(title_, 0, 1);

    rows->addWidget(label("Photos"), 1, 0);
    const QString webSize = sheetFormat("Web — %lld px JPEG", {"2048"});
    if (web) {
        auto* fixed = caption(header, false);
        fixed->setFont(sized(font(), 12));
        fixed->setText(sheetFormat("Web previews — %lld px JPEG", {"2048"}));
        sizeLine_ = fixed;
        rows->addWidget(fixed, 1, 1);
    } else {
        size_ = new QComboBox(header);
        size_->addItem(webSize);
        size_->addItem(publishingText("Full resolution JPEG"));
        size_->setCurrentIndex(selectedSize() == PublishSizeOption::fullRes ? 1 : 0);
        // activated fires on a choice by the user, not on setCurrentIndex. Index 1 means full
        // resolution here and in the line that sets the first selection, so the order of the
        // addItem calls matters.
        connect(size_, &QComboBox::activated, this, [this](int index) {
            const PublishSizeOption chosen =
                index == 1 ? PublishSizeOption::fullRes : PublishSizeOption::web;
            defaults_.set(publishSizeOptionKey.key(), std::string(rawValue(chosen)));
        });
        rows->addWidget(size_, 1, 1, Qt::AlignLeft);

        access_ = new QComboBox(header);
        access_->addItem(publishingText("Anyone with the link"));
        access_->addItem(publishingText("Invited people only"));
        // The order of the two entries is relied on again in refreshHeader, which maps invitedOnly
        // to index 1.
        connect(access_, &QComboBox::activated, this, [this](int index) {
            model_.linkAccess.set(index == 1 ? PublishLinkAccess::invitedOnly
                                             : PublishLinkAccess::anyoneWithLink);
        });
        rows->addWidget(label("Access"), 2, 0);
        rows->addWidget(access_, 2, 1, Qt::AlignLeft);
    }
    column->addLayout(rows);
    note_ = caption(header);
    column->addWidget(indented(note_, indent));
    count_ = caption(header, false);
    column->addWidget(indented(count_, indent));
    return header;
}

QWidget* PublishView::buildFooter() {
    auto* footer = new QWidget(this);
    auto* column = new QVBoxLayout(footer);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    contentSection_ = new QWidget(footer);
    auto* content = new QVBoxLayout(contentSection_);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(3);
    auto* shieldRow = new QHBoxLayout();
    shieldRow->setSpacing(6);
    contentSymbol_ = new QLabel(contentSection_);
    contentSpinner_ = new platform::qt::Spinner(symbolSide, contentSection_);
    contentLine_ = secondaryText(contentSection_, 11);
    shieldRow->addWidget(contentSymbol_, 0, Qt::AlignTop);
    shieldRow->addWidget(contentSpinner_, 0, Qt::AlignVCenter);
    shieldRow->addWidget(contentLine_, 1);
    content->addLayout(shieldRow);
    contentSummary_ = caption(contentSection_);
    content->addWidget(indented(contentSummary_, 22));
    contentNotes_ = caption(contentSection_);
    content->addWidget(indented(contentNotes_, 22));
    // The button sits in a box that carries its indentation. refreshContent shows and hides this
    // box through settings_->parentWidget(), so no empty strip stays behind; moving the button to
    // another parent would make it hide the wrong widget.
    auto* settingsBox = new QWidget(contentSection_);
    auto* settingsRow = new QHBoxLayout(settingsBox);
    settingsRow->setContentsMargins(22, 0, 0, 0);
    settings_ = new QPushButton(publishingText("Open Privacy Settings"), settingsBox);
    settings_->setFont(sized(settings_->font(), 11));  // a small button
    settingsRow->addWidget(settings_);
    settingsRow->addStretch(1);
    connect(settings_, &QPushButton::clicked, this, [this] {
        if (environment_.openPrivacySettings) environment_.openPrivacySettings();
    });
    content->addWidget(settingsBox);
    column->addWidget(contentSection_);

    statusRow_ = new QWidget(footer);
    auto* status = new QHBoxLayout(statusRow_);
    status->setContentsMargins(0, 0, 0, 0);
    status->setSpacing(6);
    statusSymbol_ = new QLabel(statusRow_);
    statusSpinner_ = new platform::qt::Spinner(symbolSide, statusRow_);
    status_ = secondaryText(statusRow_, 11);
    status->addWidget(statusSymbol_, 0, Qt::AlignTop);
    status->addWidget(statusSpinner_, 0, Qt::AlignVCenter);
    status->addWidget(status_, 1);
    column->addWidget(statusRow_);

    doneBlock_ = new QWidget(footer);
    auto* done = new QVBoxLayout(doneBlock_);
    done->setContentsMargins(0, 0, 0, 0);
    done->setSpacing(4);
    auto* doneRow = new QHBoxLayout();
    doneRow->setSpacing(6);
    auto* check = new QLabel(doneBlock_);
    showSymbol(check, "checkmark.circle.fill", green);
    doneLine_ = new QLabel(doneBlock_);
    QFont medium = sized(doneLine_->font(), 11);
    medium.setWeight(QFont::Medium);
    doneLine_->setFont(medium);
    doneRow->addWidget(check);
    doneRow->addWidget(doneLine_, 1);
    done->addLayout(doneRow);
    link_ = new ShareLinkLabel(2, doneBlock_);
    QFont fixedFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The system's fixed-width font has a size of its own, so the size is taken from the label's
    // font to keep the link on the sheet's scale.
    fixedFont.setPointSizeF(sized(link_->font(), 11).pointSizeF());
    link_->setFont(fixedFont);
    link_->setForegroundRole(QPalette::PlaceholderText);
    done->addWidget(link_);
    linkCaption_ = caption(doneBlock_);
    done->addWidget(linkCaption_);
    developmentNote_ = caption(doneBlock_);
    // The style sheet wins over the palette role that caption() has set, so this one note is
    // orange.
    developmentNote_->setStyleSheet(colored(orange));
    developmentNote_->setText(publishingText(
        "Development build: these photos are in the Development database. The link carries "
        "“&env=development” so this page can read them — it is not a link to send to anyone "
        "else."));
    done->addWidget(developmentNote_);
    column->addWidget(doneBlock_);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    buttons->addStretch(1);
    auto button = [&](std::string_view text, auto action) {
        auto* b = new QPushButton(publishingText(text), footer);
        // Inside a dialog a push button is an auto-default one, and Return would press whichever
        // has the focus. Turning that off leaves the choice of the default button to
        // refreshButtons.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, action);
        buttons->addWidget(b);
        return b;
    };
    // Does one of two things, judged at the moment of the click: during publishing it cancels the
    // upload and leaves the sheet open, and in the other states it closes the sheet.
    cancel_ = button("Cancel", [this] {
        if (model_.state.get().kind == Kind::publishing)
            model_.cancelPublishing();
        else if (onClose_)
            onClose_();
    });
    cancel_->setShortcut(QKeySequence(Qt::Key_Escape));
    copyLink_ = button("Copy Link", [this] { model_.copyLink(); });
    openLink_ = button("Open Link", [this] {
        // The entry is fetched at click time, and nothing happens if there is none or if the
        // environment has no openLink callback.
        if (auto entry = model_.publishedEntry(); entry && environment_.openLink)
            environment_.openLink(entry->link);
    });
    retry_ = button("Retry", [this] { model_.publish(selectedSize()); });
    publish_ = button("Publish", [this] { model_.publish(selectedSize()); });
    done_ = button("Done", [this] {
        if (onClose_) onClose_();
    });
    column->addLayout(buttons);
    return footer;
}

// The checks start when the sheet appears and not in the constructor, so a view that is built but
// never shown starts none. A widget can be shown more than once, and startChecks is called each
// time.
void PublishView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_.startChecks();
}

// Redraws everything from the model's current values, whichever of them changed. No step depends
// on what was shown before, so the changes may arrive in any order.
void PublishView::refresh() {
    const auto items = model_.items.get();
    items_->setItems(items);
    const bool preparing = std::ranges::any_of(items, [](const PublishViewModel::Item& item) {
        return item.phase.kind == PublishPhase::Kind::exporting;
    });
    // Calling start() on a running timer begins its interval again. Without the isActive test,
    // refreshes that come faster than the interval would keep the spinners from turning.
    if (preparing && !rowSpinnerTimer_->isActive()) rowSpinnerTimer_->start();
    if (!preparing) rowSpinnerTimer_->stop();
    refreshHeader();
    refreshContent();
    refreshStatus();
    refreshButtons();
}

void PublishView::refreshHeader() {
    const PublishViewModel::State state = model_.state.get();
    // A published entry, not the state kind, decides that the sheet is done. Once it exists, or
    // while publishing runs, the title, size and access can no longer be edited.
    const bool done = model_.publishedEntry().has_value();
    const bool locked = state.kind == Kind::publishing || done;
    const QString title = qs(model_.title.get());
    // setText moves the cursor to the end even if the text is the same. Each keystroke comes back
    // here through the model, so without this test typing in the middle of a title would jump.
    if (title_->text() != title) title_->setText(title);
    title_->setEnabled(!locked);
    const PublishLinkAccess access = model_.linkAccess.get();
    if (size_) size_->setEnabled(!locked);
    if (access_) {
        access_->setCurrentIndex(access == PublishLinkAccess::invitedOnly ? 1 : 0);
        access_->setEnabled(!locked);
    }
    if (model_.destination() == PublishDestination::publicWeb)
        note_->setText(
            publishingText("Anyone with the link opens the gallery in a web browser — no app, no "
                           "account. The photos are stored on the cloud server and the page reads "
                           "them from there. Anyone who finds the link can see them: unpublish "
                           "from Share ▸ Published Galleries…"));
    else if (access == PublishLinkAccess::invitedOnly)
        note_->setText(
            publishingText("Only people you invite with their cloud account can open it. Invite "
                           "them from Share ▸ Published Galleries… once it's published."));
    else
        note_->setText(
            publishingText("Anyone you send the link to can view the photos in Quillmarsh, "
                           "signed in to the same cloud service."));

    const auto photos = [](std::size_t n) {
        return sheetFormat(n == 1 ? "%lld photo" : "%lld photos", {std::to_string(n)});
    };
    // From here on the total is the number of verified photos, not of chosen ones, because the
    // others are not uploaded. With 10 chosen, 8 verified and 3 sent, the line reads "3 of 8
    // photos uploaded". The report is read only after the check has finished; until then the total
    // is 0.
    if (state.kind == Kind::publishing || done) {
        const auto check = model_.contentCheck.get();
        const int verified = check.finished() ? check.report->verifiedCount() : 0;
        count_->setText(sheetFormat(
            "%lld of %@ uploaded",
            {std::to_string(model_.doneCount()), photos(std::size_t(verified)).toStdString()}));
    } else {
        count_->setText(photos(model_.urls().size()));
    }
}

void PublishView::refreshContent() {
    contentSection_->setVisible(!model_.publishedEntry());
    const PublishViewModel::ContentCheck check = model_.contentCheck.get();
    contentSymbol_->setVisible(check.finished());
    contentSpinner_->setVisible(!check.finished());
    // There is no report to read before the check finishes, so the lines that depend on it are
    // hidden and the method returns early.
    if (!check.finished()) {
        contentLine_->setText(
            sheetFormat("Checking the photos for explicit content… %lld / %lld",
                        {std::to_string(check.done), std::to_string(check.total)}));
        contentSummary_->hide();
        contentNotes_->hide();
        settings_->parentWidget()->hide();
        return;
    }
    const PublishContentReport& report = *check.report;
    const int verified = report.verifiedCount();
    const bool all = verified == static_cast<int>(report.urls.size());
    // For ten photos, ten verified give a green shield, eight an orange one and none a red one.
    showSymbol(contentSymbol_, all ? "checkmark.shield.fill" : "exclamationmark.shield.fill",
               all             ? green
               : verified == 0 ? red
                               : orange);
    const std::string summary =
        environment_.contentSummary ? environment_.contentSummary(report) : std::string();
    // The summary moves with the result. If at least one photo passed, it is the main line and the
    // caption under it stays hidden; if none did, a fixed sentence takes the main line and the
    // summary goes to the caption.
    contentLine_->setText(
        verified == 0
            ? publishingText("No photo can be published: none has passed the content filter.")
            : qs(summary));
    QFont font = contentLine_->font();
    font.setWeight(QFont::Medium);
    contentLine_->setFont(font);
    // Only the shield is coloured.
    contentLine_->setForegroundRole(QPalette::WindowText);
    contentSummary_->setText(qs(summary));
    contentSummary_->setVisible(verified == 0 && !report.urls.empty());
    const auto notes = environment_.contentNotes ? environment_.contentNotes(report) : std::nullopt;
    contentNotes_->setText(notes ? qs(*notes) : QString());
    contentNotes_->setVisible(notes.has_value());
    // The button appears only if the whole check was held up by the analysis being switched off,
    // not for the failure of a single photo.
    settings_->parentWidget()->setVisible(report.gateWideReason() ==
                                          PublishContentUnverifiedReason::analysisDisabled);
}

void PublishView::refreshStatus() {
    const PublishViewModel::State state = model_.state.get();
    const auto entry = model_.publishedEntry();
    doneBlock_->setVisible(entry.has_value());
    // Ready needs no message, and once an entry exists the done block takes this row's place.
    statusRow_->setVisible(state.kind != Kind::ready && !entry);
    // Read from the palette at each refresh, because the colour ends up as a fixed value in the
    // label's style sheet.
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    // A symbol, or the spinner when `symbol` is empty, in the message's colour.
    auto show = [this](std::string_view symbol, const QColor& color, const QString& message) {
        statusSpinner_->setVisible(symbol.empty());
        statusSymbol_->setVisible(!symbol.empty());
        if (symbol.empty()) {
            // A style sheet colours the text label; the spinner gets the same colour through its
            // own palette.
            QPalette ink = statusSpinner_->palette();
            ink.setColor(QPalette::WindowText, color);
            statusSpinner_->setPalette(ink);
        } else {
            showSymbol(statusSymbol_, symbol, color);
        }
        status_->setText(message);
        status_->setStyleSheet(colored(color));
    };
    switch (state.kind) {
        case Kind::blocked:
            show("exclamationmark.triangle.fill", orange, qs(state.message));
            break;
        case Kind::checking:
            show({}, secondary, publishingText("Checking your cloud account…"));
            break;
        case Kind::publishing:
            show({}, secondary, publishingText("Publishing… keep this window open."));
            break;
        case Kind::failed:
            show("xmark.octagon.fill", red, qs(state.message));
            break;
        case Kind::ready:
        case Kind::done:
            break;
    }
    // Everything below reads the entry, which is empty until the gallery has been published.
    if (!entry) return;
    doneLine_->setText(model_.linkWasCopied.get()
                           ? publishingText("Published — link copied to the clipboard")
                           : publishingText("Published"));
    link_->setLink(qs(entry->link.absoluteString()));
    // Taken from the entry itself, so the caption describes the gallery that was published.
    const bool web = entry->kind == PublishedGalleryKind::publicWeb;
    if (web)
        linkCaption_->setText(
            publishingText("It's a web page: it opens in any browser, with no app."));
    else if (entry->linkAccess == PublishLinkAccess::invitedOnly)
        linkCaption_->setText(
            publishingText("Invited people only — invite them from Published Galleries."));
    else
        linkCaption_->setText(publishingText("It's a cloud link: it opens in Quillmarsh."));
    developmentNote_->setVisible(web && environment_.isDevelopment && environment_.isDevelopment());
}

void PublishView::refreshButtons() {
    const PublishViewModel::State state = model_.state.get();
    const auto check = model_.contentCheck.get();
    const bool anyVerified = check.finished() && check.report->verifiedCount() > 0;
    // The three states before the first attempt. Publish is visible in all of them but enabled
    // only in ready, and only when at least one photo has passed the content check.
    const bool opening =
        state.kind == Kind::blocked || state.kind == Kind::checking || state.kind == Kind::ready;
    const bool done = state.kind == Kind::done;
    const bool failed = state.kind == Kind::failed;

    cancel_->setVisible(opening || state.kind == Kind::publishing || failed);
    // After a failure nothing is running that could be cancelled, and the same button closes the
    // sheet, so its label says so.
    cancel_->setText(failed ? publishingText("Close") : publishingText("Cancel"));
    publish_->setVisible(opening);
    publish_->setEnabled(state.kind == Kind::ready && anyVerified);
    retry_->setVisible(failed);
    copyLink_->setVisible(done);
    openLink_->setVisible(done);
    done_->setVisible(done);

    // Return presses the default button of the state, when it has one.
    for (QPushButton* b : {cancel_, publish_, retry_, copyLink_, openLink_, done_})
        b->setDefault(false);
    // During publishing there is no such button, and after a failure there is one only if trying
    // again is possible. Retry is still visible after other failures, but it then has to be
    // clicked.
    QPushButton* byReturn = opening                     ? publish_
                            : done                      ? done_
                            : failed && state.retryable ? retry_
                                                        : nullptr;
    // The shortcut is set on one button and taken off the other two in the same pass. Two visible
    // buttons with the same key would make it ambiguous, and Qt would then press neither.
    for (QPushButton* b : {publish_, retry_, done_})
        b->setShortcut(b == byReturn ? QKeySequence(Qt::Key_Return) : QKeySequence());
    if (byReturn) byReturn->setDefault(true);
}

}  // namespace quillmarsh
