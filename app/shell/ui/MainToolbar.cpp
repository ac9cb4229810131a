/*
 * Builds the main window's toolbar once as a fixed row of widgets and then changes them in place.
 * update() turns the inputs into a MainToolbarLayout and copies that onto the widgets, so the
 * decisions about what shows are taken there and not in the widgets. In the other direction, the
 * user's clicks and drags go to the FolderManager or to the callbacks in Actions. Because writing
 * to a control can fire the same signal as the user does, update() raises updatingControls_ and
 * the checkbox and slider handlers return while it is set. The count area is the exception to
 * changing in place: its content is deleted and made again when its identity string changes.
 */
#include "app/shell/ui/MainToolbar.hpp"

#include <fmt/format.h>

#include <QAction>
#include <QCheckBox>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QSlider>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "app/browser/ui/GridGroupMenu.hpp"
#include "app/folders/FolderManager.hpp"
#include "app/shell/BTUpdater.hpp"
#include "platform/qt/ElidedLabel.hpp"
#include "platform/qt/Symbols.hpp"

namespace quillmarsh {
namespace {

QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

const QColor orange(0xff, 0x95, 0x00);

// The widget's own text colour at 55% opacity, so it follows light and dark palettes.
QColor secondaryColor(const QWidget* widget) {
    QColor colour = widget->palette().color(QPalette::WindowText);
    colour.setAlphaF(0.55);
    return colour;
}

constexpr double buttonSymbolSize = 16;

// Rendered for the widget's pixel ratio, so that `side` is in logical pixels and the symbol stays
// sharp on a dense screen.
QPixmap symbolPixmap(const QWidget* widget, std::string_view name, double side, const QColor& ink) {
    return QPixmap::fromImage(
        platform::qt::symbolImage(name, side, ink, widget->devicePixelRatioF()));
}

// The symbol in the text colour, paler while the button is disabled.
QIcon buttonSymbol(const QWidget* widget, std::string_view name) {
    // Both modes are supplied because Qt would otherwise derive the disabled picture from the
    // normal one instead of using the palette's disabled text colour.
    QIcon icon;
    const QPalette& palette = widget->palette();
    icon.addPixmap(symbolPixmap(widget, name, buttonSymbolSize,
                                palette.color(QPalette::Active, QPalette::ButtonText)),
                   QIcon::Normal);
    icon.addPixmap(symbolPixmap(widget, name, buttonSymbolSize,
                                palette.color(QPalette::Disabled, QPalette::ButtonText)),
                   QIcon::Disabled);
    return icon;
}

QToolButton* navigationButton(QWidget* parent, std::string_view symbol) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(buttonSymbol(parent, symbol));
    button->setIconSize(QSize(int(buttonSymbolSize), int(buttonSymbolSize)));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

// Takes the font by value, so the caller's font keeps its size. `points` must be above zero, as Qt
// rejects other sizes.
QFont scaled(QFont font, double points) {
    font.setPointSizeF(points);
    return font;
}

// Rounds to the nearest whole step counted from the minimum, not from zero: a value 2.4 steps
// above the minimum becomes 2 steps, and one 2.5 steps above becomes 3. The clamp matters when the
// range is not a whole number of steps, where rounding up could pass the maximum.
double snappedThumbnailSize(int value) {
    using L = MainToolbarLayout;
    const double steps = std::round((value - L::thumbnailSizeMin) / L::thumbnailSizeStep);
    return std::clamp(L::thumbnailSizeMin + steps * L::thumbnailSizeStep, L::thumbnailSizeMin,
                      L::thumbnailSizeMax);
}

}  // namespace

// Widgets appear in the order in which they are added to the row. The members of `factories` and
// `actions` may be empty; they are tested before each call. `folderManager` is used by the click
// handlers and must outlive the toolbar.
MainToolbar::MainToolbar(FolderManager& folderManager, Factories factories, Actions actions,
                         QWidget* parent)
    : QWidget(parent),
      folderManager_(folderManager),
      factories_(std::move(factories)),
      actions_(std::move(actions)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);

    auto* navigation = new QWidget(this);
    auto* navRow = new QHBoxLayout(navigation);
    navRow->setContentsMargins(0, 0, 0, 0);
    navRow->setSpacing(4);
    back_ = navigationButton(navigation, MainToolbarLayout::backSymbol);
    forward_ = navigationButton(navigation, MainToolbarLayout::forwardSymbol);
    up_ = navigationButton(navigation, MainToolbarLayout::upSymbol);
    auto* divider = new QFrame(navigation);
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedHeight(16);
    back_->setObjectName("back");
    forward_->setObjectName("forward");
    up_->setObjectName("up");
    navRow->addWidget(back_);
    navRow->addWidget(forward_);
    navRow->addWidget(divider);
    navRow->addWidget(up_);
    navigation->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    row->addWidget(navigation);
    connect(back_, &QToolButton::clicked, this, [this] { folderManager_.goBack(); });
    connect(forward_, &QToolButton::clicked, this, [this] { folderManager_.goForward(); });
    connect(up_, &QToolButton::clicked, this, [this] { folderManager_.goToParentFolder(); });

    title_ = new QWidget(this);
    title_->setObjectName("title");
    auto* titleRow = new QHBoxLayout(title_);
    titleRow->setContentsMargins(0, 0, 0, 0);
    sparkles_ = new QLabel(title_);
    sparkles_->setObjectName("sparkles");
    // As large as the letters of an 11-point system font.
    sparkles_->setPixmap(symbolPixmap(this, MainToolbarLayout::sparklesSymbol,
                                      std::round(QFontMetricsF(scaled(font(), 11)).height()),
                                      orange));
    // The title text has the stretch in its row, so it takes the spare width and is cut with an
    // ellipsis at the right when space runs short, while the labels beside it have none.
    titleText_ = new platform::qt::ElidedLabel(Qt::ElideRight, title_);
    QFont headline = font();
    headline.setBold(true);
    titleText_->setFont(headline);
    titleText_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    updating_ = new QLabel(title_);
    // Scales by 10/13, so a 13-point font gives 10 points. A font set in pixels reports a point
    // size of -1, which would give about -0.77; the lower bound of 1 keeps the size valid.
    updating_->setFont(scaled(font(), std::max(1.0, font().pointSizeF() * 10.0 / 13.0)));
    QPalette secondary = updating_->palette();
    secondary.setColor(QPalette::WindowText, secondaryColor(this));
    updating_->setPalette(secondary);
    titleRow->addWidget(sparkles_);
    titleRow->addWidget(titleText_, 1);
    titleRow->addWidget(updating_);
    title_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    row->addWidget(title_, 0);

    row->addSpacing(8);
    // The stretch takes the free width, which holds the controls added after it at the right edge.
    row->addStretch(1);

    subfolders_ = new QWidget(this);
    subfolders_->setObjectName("subfolders");
    auto* subRow = new QHBoxLayout(subfolders_);
    subRow->setContentsMargins(0, 0, 0, 0);
    subRow->setSpacing(spacing);
    subfolderToggle_ = new QCheckBox(subfolders_);
    subfolderToggle_->setFont(scaled(font(), std::max(1.0, font().pointSizeF() * 10.0 / 13.0)));
    groupMenu_ = new GridGroupMenu(subfolders_);
    subRow->addWidget(subfolderToggle_);
    subRow->addWidget(groupMenu_);
    subfolders_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    row->addWidget(subfolders_);
    // toggled also fires when update() calls setChecked(), hence the guard: without it, showing a
    // new state would write the setting back and refresh the folder. The setting is stored before
    // the refresh so that the refresh can use it.
    connect(subfolderToggle_, &QCheckBox::toggled, this, [this](bool on) {
        if (updatingControls_) return;
        folderManager_.setIncludeSubfolders(on);
        folderManager_.refreshCurrentFolder();
    });
    connect(groupMenu_, &GridGroupMenu::groupingChosen, this,
            [this](GridGrouping grouping) { folderManager_.setGridGrouping(grouping); });

    sizeControl_ = new QWidget(this);
    sizeControl_->setObjectName("sizeControl");
    auto* sizeRow = new QHBoxLayout(sizeControl_);
    sizeRow->setContentsMargins(0, 0, 0, 0);
    sizeRow->setSpacing(6);
    auto* photo = new QLabel(sizeControl_);
    photo->setObjectName("sizeSymbol");
    photo->setPixmap(symbolPixmap(this, MainToolbarLayout::thumbnailSizeSymbol,
                                  std::round(QFontMetricsF(subfolderToggle_->font()).height()),
                                  secondaryColor(this)));
    sizeSlider_ = new QSlider(Qt::Horizontal, sizeControl_);
    sizeSlider_->setRange(int(MainToolbarLayout::thumbnailSizeMin),
                          int(MainToolbarLayout::thumbnailSizeMax));
    // These steps govern the keyboard and clicks in the groove. Dragging can still stop at any
    // whole number, which is why the handler below snaps the value.
    sizeSlider_->setSingleStep(int(MainToolbarLayout::thumbnailSizeStep));
    sizeSlider_->setPageStep(int(MainToolbarLayout::thumbnailSizeStep));
    sizeSlider_->setFixedWidth(100);
    sizeRow->addWidget(photo);
    sizeRow->addWidget(sizeSlider_);
    sizeControl_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    row->addWidget(sizeControl_);
    connect(sizeSlider_, &QSlider::valueChanged, this, [this](int value) {
        if (updatingControls_) return;
        // The snapped size goes to the callback while the handle stays where the user put it; a
        // later update() places it. Neighbouring slider values can snap to one size, so the
        // callback may receive the same size several times during a drag.
        const double size = snappedThumbnailSize(value);
        if (actions_.setThumbnailSize) actions_.setThumbnailSize(size);
    });

    count_ = new QWidget(this);
    count_->setObjectName("count");
    countRow_ = new QHBoxLayout(count_);
    countRow_->setContentsMargins(0, 0, 0, 0);
    countRow_->setSpacing(4);
    count_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    row->addWidget(count_);

    // The factory may be absent or return null; the row then simply has no search field.
    if (factories_.searchField) {
        search_ = factories_.searchField(this);
        if (search_) row->addWidget(search_);
    }

    more_ = new QToolButton(this);
    more_->setObjectName("more");
    more_->setAutoRaise(true);
    // InstantPopup opens the menu on press, so the button needs no click handler. The style sheet
    // below removes the arrow Qt draws on a button with a menu, which would crowd the 24-pixel
    // width.
    more_->setPopupMode(QToolButton::InstantPopup);
    more_->setIcon(buttonSymbol(this, MainToolbarLayout::moreSymbol));
    more_->setIconSize(QSize(int(buttonSymbolSize), int(buttonSymbolSize)));
    more_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    more_->setStyleSheet("QToolButton::menu-indicator { image: none; width: 0px; }");
    more_->setFixedWidth(24);
    auto* menu = new QMenu(more_);
    // Both items start without text and get their titles from update(), since these can change
    // while the program runs.
    updatesItem_ = menu->addAction(QString());
    logItem_ = menu->addAction(QString());
    more_->setMenu(menu);
    row->addWidget(more_);
    // A supplied callback replaces the shared updater; the two are not both run.
    connect(updatesItem_, &QAction::triggered, this, [this] {
        if (actions_.checkForUpdates)
            actions_.checkForUpdates();
        else
            BTUpdater::shared().checkForUpdates();
    });
    connect(logItem_, &QAction::triggered, this, [this] {
        if (actions_.toggleLog) actions_.toggleLog();
    });

    // Must stay last: it writes to the widgets made above, and gives the labels, tool tips and
    // visibility their first values.
    update(MainToolbarInputs{});
}

// The guard spans all the writes to the controls. An early return added between setting and
// clearing it would leave the checkbox and the slider ignoring the user.
void MainToolbar::update(const MainToolbarInputs& inputs) {
    layout_ = mainToolbarLayout(inputs);
    const MainToolbarLayout& l = layout_;
    updatingControls_ = true;

    back_->setEnabled(l.back.enabled);
    forward_->setEnabled(l.forward.enabled);
    up_->setEnabled(l.up.enabled);
    up_->setToolTip(qt(l.up.help));

    applyTitle(l.title);

    subfolders_->setVisible(l.showsSubfolderGroup);
    subfolderToggle_->setChecked(l.includeSubfolders);
    subfolderToggle_->setText(qt(l.subfolderLabel));
    subfolderToggle_->setToolTip(qt(l.subfolderHelp));
    groupMenu_->setShowsLabel(l.groupMenuShowsLabel);
    groupMenu_->setGrouping(l.gridGrouping);

    sizeControl_->setVisible(l.showsThumbnailSize);
    // Rounding NaN or infinity to an integer has no defined result, so the slider then keeps its
    // position. A finite size outside the range is clamped by QSlider.
    if (std::isfinite(l.thumbnailSize))
        sizeSlider_->setValue(static_cast<int>(std::lround(l.thumbnailSize)));
    sizeSlider_->setToolTip(qt(l.thumbnailSizeHelp));

    applyCount(l);

    more_->setToolTip(qt(l.moreHelp));
    updatesItem_->setText(qt(l.checkForUpdatesTitle));
    logItem_->setText(qt(l.logItemTitle));
    updatingControls_ = false;
}

// Hidden labels take no room in the row, so the spacing set at the end applies between the visible
// ones. It depends on the kind of title: 6 for a catalog, 5 for a search and 0 otherwise. The
// leading inset loses its fraction, so 7.8 becomes 7.
void MainToolbar::applyTitle(const MainToolbarLayout::Title& title) {
    title_->setVisible(title.kind != MainToolbarLayout::TitleKind::none);
    sparkles_->setVisible(title.sparkles);
    titleText_->setText(qt(title.text));
    updating_->setText(qt(title.updatingText));
    updating_->setVisible(!title.updatingText.empty());
    title_->setToolTip(qt(title.help));
    const int spacingBetween = title.kind == MainToolbarLayout::TitleKind::catalog
                                   ? 6
                                   : (title.kind == MainToolbarLayout::TitleKind::search ? 5 : 0);
    title_->layout()->setSpacing(spacingBetween);
    title_->layout()->setContentsMargins(int(title.leadingInset), 0, 0, 0);
}

void MainToolbar::applyCount(const MainToolbarLayout& l) {
    using Count = MainToolbarLayout::CountKind;
    count_->setVisible(l.countKind != Count::none);
    // Set on every pass, so a label's tool tip does not linger once another kind of count takes
    // its place.
    count_->setToolTip(l.countKind == Count::label ? qt(l.countHelp) : QString());

    // A text key for what the count shows; nullopt stands for nothing. The prefix keeps the kinds
    // apart: 3 of 12 gives "zelko:3/12". For labels the mark after each part records its colour,
    // so "12" in grey and "2 new" in orange give "label:12|2 new!", and a change of colour alone
    // also causes a rebuild.
    std::optional<std::string> identity;
    switch (l.countKind) {
        case Count::none:
            break;
        case Count::suiteApp:
            identity = "suite:" + l.suiteAppKey;
            break;
        case Count::zelko:
            identity = fmt::format("zelko:{}/{}", l.zelkoShown, l.zelkoTotal);
            break;
        case Count::label:
            identity = "label:";
            for (const ToolbarTextPart& part : l.countParts)
                *identity += part.text + (part.role == ToolbarColorRole::orange ? "!" : "|");
            break;
    }
    // Made again only when what it shows changed.
    if (identity != countIdentity_) {
        // The old content goes before the new is made, and also when the count becomes none. While
        // the identity is unchanged the widget survives, along with any state it holds.
        if (countContent_) {
            countRow_->removeWidget(countContent_);
            delete countContent_;
            countContent_ = nullptr;
        }
        // Stored before the content is made, so when a factory is missing or returns null, later
        // updates with the same identity do not try again.
        countIdentity_ = identity;
        if (l.countKind == Count::suiteApp && factories_.suiteCount) {
            countContent_ = factories_.suiteCount(l.suiteAppKey, count_);
        } else if (l.countKind == Count::zelko && factories_.zelkoCount) {
            countContent_ = factories_.zelkoCount(l.zelkoShown, l.zelkoTotal, count_);
        } else if (l.countKind == Count::label) {
            countContent_ = new QWidget(count_);
            auto* parts = new QHBoxLayout(countContent_);
            parts->setContentsMargins(0, 0, 0, 0);
            parts->setSpacing(4);
            // The part labels share one object name, so finding them takes findChildren() and
            // their order.
            for (const ToolbarTextPart& part : l.countParts) {
                auto* label = new QLabel(qt(part.text), countContent_);
                QPalette palette = label->palette();
                palette.setColor(QPalette::WindowText, part.role == ToolbarColorRole::orange
                                                           ? orange
                                                           : secondaryColor(this));
                label->setPalette(palette);
                label->setObjectName("countPart");
                parts->addWidget(label);
            }
        }
        // Null when there is nothing to show or a factory gave nothing. A child created under a
        // parent that is already visible starts hidden, hence the explicit show().
        if (countContent_) {
            countRow_->addWidget(countContent_);
            countContent_->show();
        }
    }
}

}  // namespace quillmarsh
