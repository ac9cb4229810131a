/*
 * Draws the sidebar's section headers, group rows and folder rows by hand, and turns clicks,
 * context menus and tooltips on them into the callbacks they were built with. Each widget keeps
 * the values given at construction and paints from them, consuming its area from the left while
 * the right-hand pieces are reserved before the text is elided. For folder rows a single layout
 * function feeds painting, the placing of a thumbnail child and the tooltip's hit test, so these
 * three agree. The height is computed separately from the same fonts and spacings, and both must
 * change together. Pieces such as the badge are a size with a paint function, which the layout
 * places without knowing what they draw.
 */
#include "app/sidebarsections/ui/SidebarRowViews.hpp"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <utility>

#include "app/sidebarsections/SharedContentTexts.hpp"
#include "platform/qt/Symbols.hpp"

namespace quillmarsh {

namespace {

// Sizes are points, drawn one point to a logical pixel as on the rest of the
// sidebar.
QFont sidebarFont(double size, QFont::Weight weight = QFont::Normal) {
    // Adding a half before the cut rounds to the nearest pixel: 10.4 gives 10 and 10.5 gives 11.
    QFont font;
    font.setPixelSize(int(size + 0.5));
    font.setWeight(weight);
    return font;
}

QColor secondaryColor(const QWidget& widget) {
    return widget.palette().color(QPalette::PlaceholderText);
}

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(float(alpha));
    return color;
}

QPainterPath roundedPath(const QRectF& rect, double radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// Draws `text` elided to `width` with the given mode; answers the width used.
int drawLine(QPainter& painter, const QRect& area, const QString& text, Qt::TextElideMode mode,
             int flags = Qt::AlignVCenter | Qt::AlignLeft) {
    // Measured with the painter's current font, so callers must set the font first.
    const QFontMetrics metrics(painter.font());
    const QString shown = metrics.elidedText(text, mode, area.width());
    painter.drawText(area, flags, shown);
    return metrics.horizontalAdvance(shown);
}

// Runs the builder at each opening, so the menu reflects the state of that moment. A missing
// builder or one that adds nothing shows no menu. `exec` returns when the menu has closed.
void openMenu(QWidget& owner, const SidebarMenuBuilder& build, const QPoint& at) {
    if (!build) return;
    QMenu menu(&owner);
    build(menu);
    if (!menu.isEmpty()) menu.exec(at);
}

// Space left free around a group row's rounded fill. Painting and click testing both derive the
// same target from these insets; there is none at the bottom, so stacked rows are 2 apart.
constexpr int groupRowInsetX = 8;
constexpr int groupRowInsetTop = 2;

}  // namespace

// In 8-bit terms this is red 198, green 102, blue 51. It is opaque; callers that want it
// translucent apply their own alpha.
QColor sidebarSelectionFill() {
    return QColor::fromRgbF(198.0f / 255.0f, 0.4f, 0.2f, 1.0f);
}

QColor desktopAccent() {
    return QGuiApplication::palette().color(QPalette::Highlight);
}

// Places the symbol at the left edge of `area`, centred vertically, and answers its width rounded
// up, so a caller moving a whole-pixel rectangle never overlaps it: a side of 11.5 answers 12.
int paintSidebarSymbol(QPainter& painter, const QRectF& area, std::string_view name, double side,
                       const QColor& ink) {
    platform::qt::paintSymbol(
        painter, QRectF(area.left(), area.center().y() - side / 2, side, side), name, ink);
    return int(std::ceil(side));
}

// Leaves 8 free on each side of the row; a row narrower than 16 gets an empty capsule instead of a
// negative width. The radius of half the height makes the ends round.
void paintSidebarInsertionLine(QPainter& painter, const QRect& row, int top) {
    const QRectF capsule(row.left() + 8, top, std::max(0, row.width() - 16),
                         sidebarInsertionLineHeight);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(roundedPath(capsule, capsule.height() / 2), sidebarSelectionFill());
    painter.restore();
}

void paintFolderMirrorThumbnail(QPainter& painter, const QRectF& square, const QImage& mosaic,
                                std::string_view fallbackSymbol, const QColor& fallbackColor,
                                bool outlined) {
    // The width alone sets the corner radius and the scaling, so `square` must really be square.
    const double side = square.width();
    const auto shape = roundedPath(square, side * 0.18);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Replaces the caller's clip until the `restore` at the end brings it back.
    painter.setClipPath(shape);
    // Shows behind the fallback symbol and through transparent parts of a mosaic.
    painter.fillPath(shape, QColor(0, 0, 0, 71));
    if (!mosaic.isNull()) {
        // Scaled to fill; the clip crops what stands out.
        const double scale = std::max(side / mosaic.width(), side / mosaic.height());
        const QSizeF drawn(mosaic.width() * scale, mosaic.height() * scale);
        const QRectF target(square.center().x() - drawn.width() / 2,
                            square.center().y() - drawn.height() / 2, drawn.width(),
                            drawn.height());
        painter.drawImage(target, mosaic);
    } else {
        const double symbol = sidebarSymbolSide(side * 0.4);
        platform::qt::paintSymbol(painter,
                                  QRectF(square.center().x() - symbol / 2,
                                         square.center().y() - symbol / 2, symbol, symbol),
                                  fallbackSymbol, fallbackColor);
    }
    // The outline is drawn unclipped, and its path is moved in by half a pixel so that the line,
    // one pixel wide, lies inside the square.
    painter.setClipping(false);
    if (outlined) {
        painter.setPen(QPen(QColor(255, 255, 255, 31), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(roundedPath(square.adjusted(0.5, 0.5, -0.5, -0.5), side * 0.18));
    }
    painter.restore();
}

// ---- Section header ----

SidebarSectionHeader::SidebarSectionHeader(std::string_view systemImage, QString title,
                                           std::int64_t count, bool expanded,
                                           std::function<void(bool)> onToggle, QWidget* parent)
    : QWidget(parent),
      symbol_(systemImage),
      title_(std::move(title)),
      count_(count),
      expanded_(expanded),
      onToggle_(std::move(onToggle)) {
    // The height comes from `sizeHint` alone, which depends on the font and not on title or count.
    // That is why the setters below need a repaint but no new layout.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::ArrowCursor);
}

QSize SidebarSectionHeader::sizeHint() const {
    return {120, 6 + QFontMetrics(sidebarFont(11, QFont::DemiBold)).height() + 6};
}

void SidebarSectionHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(secondaryColor(*this));
    // `area` is the space still free. The helpers below draw at its left edge and then move that
    // edge past what they drew plus a spacing of 6, so the order of the calls is the order on
    // screen.
    QRect area = rect().adjusted(12, 6, -12, -6);
    const auto item = [&](const QString& text, const QFont& font) {
        painter.setFont(font);
        const int used = drawLine(painter, area, text, Qt::ElideRight);
        area.setLeft(area.left() + used + 6);
    };
    const QColor ink = secondaryColor(*this);
    const auto symbol = [&](std::string_view name, double points) {
        area.setLeft(area.left() +
                     paintSidebarSymbol(painter, area, name, sidebarSymbolSide(points), ink) + 6);
    };
    symbol(expanded_ ? "chevron.down" : "chevron.right", 9);
    symbol(symbol_, 10);
    painter.setFont(sidebarFont(10));
    // The count is drawn before the title because its width decides how much room the title has: a
    // count 20 wide takes 32 from the right, and a long title is elided in the rest.
    const QString count = QString::fromStdString(sidebarRowCountText(count_));
    const int countWidth = QFontMetrics(painter.font()).horizontalAdvance(count);
    painter.drawText(area, Qt::AlignVCenter | Qt::AlignRight, count);
    // The row's spacing on both sides of the flexible space.
    area.setRight(area.right() - countWidth - 6 - 6);
    item(title_, sidebarFont(11, QFont::DemiBold));
}

// Does not call `onToggle_`, so an owner can bring the header in line with its own state without
// being called back.
void SidebarSectionHeader::setExpanded(bool expanded) {
    if (expanded == expanded_) return;
    expanded_ = expanded;
    update();
}

void SidebarSectionHeader::setCount(std::int64_t count) {
    if (count == count_) return;
    count_ = count;
    update();
}

// Qt sends the release to the widget that was pressed even when the pointer has left it, so
// letting go outside cancels the click. The new state is stored first and then reported; the
// callback comes last, and no member is used after it.
void SidebarSectionHeader::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    expanded_ = !expanded_;
    update();
    if (onToggle_) onToggle_(expanded_);
}

// ---- Group row ----

SidebarGroupRow::SidebarGroupRow(std::string_view systemImage, QString name, std::int64_t count,
                                 bool isSelected, std::function<void()> onTap,
                                 SidebarMenuBuilder menu, QWidget* parent)
    : QWidget(parent),
      symbol_(systemImage),
      name_(std::move(name)),
      count_(count),
      selected_(isSelected),
      onTap_(std::move(onTap)),
      menu_(std::move(menu)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// With a font height of 14 this is 2 + 4 + 14 + 4 = 24.
QSize SidebarGroupRow::sizeHint() const {
    return {120, groupRowInsetTop + 4 + QFontMetrics(sidebarFont(11, QFont::DemiBold)).height() + 4};
}

void SidebarGroupRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect target = rect().adjusted(groupRowInsetX, groupRowInsetTop, -groupRowInsetX, 0);
    if (selected_) painter.fillPath(roundedPath(target, 14), sidebarSelectionFill());
    const QColor foreground = selected_ ? QColor(Qt::black) : secondaryColor(*this);
    QRect area = target.adjusted(6, 4, -6, -4);
    painter.setPen(foreground);
    // Set before the count is measured, as the width must come from the font the count is drawn
    // in.
    painter.setFont(sidebarFont(10));
    area.setLeft(area.left() +
                 paintSidebarSymbol(painter, area, symbol_, sidebarSymbolSide(10), foreground) + 6);
    const QString count = QString::fromStdString(sidebarRowCountText(count_));
    const int countWidth = QFontMetrics(painter.font()).horizontalAdvance(count);
    painter.setPen(selected_ ? withAlpha(Qt::black, 0.6) : secondaryColor(*this));
    painter.drawText(area, Qt::AlignVCenter | Qt::AlignRight, count);
    // The name gets what is left between symbol and count. It is shortened in the middle, which
    // keeps both its beginning and its end readable.
    area.setRight(area.right() - countWidth - 6 - 6);
    painter.setPen(foreground);
    painter.setFont(sidebarFont(11, QFont::DemiBold));
    drawLine(painter, area, name_, Qt::ElideMiddle);
}

void SidebarGroupRow::mouseReleaseEvent(QMouseEvent* event) {
    // Must match the target in `paintEvent`: a click in the margin beside or above the fill does
    // nothing. The context menu, in contrast, opens anywhere on the row.
    const QRect target = rect().adjusted(groupRowInsetX, groupRowInsetTop, -groupRowInsetX, 0);
    if (event->button() == Qt::LeftButton && target.contains(event->position().toPoint()) && onTap_)
        onTap_();
}

void SidebarGroupRow::contextMenuEvent(QContextMenuEvent* event) {
    openMenu(*this, menu_, event->globalPos());
}

// ---- Folder row ----

namespace {
constexpr int folderRowPadX = 8;
constexpr int folderRowPadY = 5;
constexpr int folderRowSpacing = 10;
constexpr int folderRowAccessoryGap = 4;
constexpr int folderRowLineGap = 2;
constexpr double folderRowRadius = 14;

QFont folderRowTitleFont() {
    return sidebarFont(12, QFont::Medium);
}

QFont folderRowSubtitleFont() {
    return sidebarFont(10);
}
}  // namespace

// Thumbnail at the left, accessories packed against the right edge, texts in between. Take a row
// 200 wide at 0 with a thumbnail of 32 and accessories of 30 and 20. The content runs from 8 to
// 192, the accessories start at 138 and 172, and the texts run from 50 to 114. Without accessories
// the texts would reach 178.
SidebarFolderRowLayout sidebarFolderRowLayout(const QRect& row,
                                              const SidebarFolderRowValues& values) {
    const QRect content =
        row.adjusted(folderRowPadX, folderRowPadY, -folderRowPadX, -folderRowPadY);
    const auto centred = [&](int left, QSize size) {
        return QRect(left, content.top() + (content.height() - size.height()) / 2, size.width(),
                     size.height());
    };
    SidebarFolderRowLayout layout;
    layout.thumbnail = centred(content.left(), values.thumbnail.size);
    int width = 0;
    for (const auto& accessory : values.accessories)
        width += accessory.size.width() + folderRowAccessoryGap;
    // `QRect::right()` is the last pixel inside, hence the + 1 for the edge. The sum counted a gap
    // after each accessory, including the last, so one gap is added back to let the last one end
    // at the content's edge.
    int left = content.right() + 1 - width + folderRowAccessoryGap;
    for (const auto& accessory : values.accessories) {
        layout.accessories.push_back(centred(left, accessory.size));
        left += accessory.size.width() + folderRowAccessoryGap;
    }
    // The texts, the row's spacing, a flexible gap of at least 4 and, when
    // there is one, the spacing before the accessory.
    const int right = layout.accessories.empty()
                          ? content.right() + 1 - folderRowSpacing - folderRowAccessoryGap
                          : layout.accessories.front().left() - folderRowSpacing -
                                folderRowAccessoryGap - folderRowSpacing;
    const int textLeft = layout.thumbnail.right() + 1 + folderRowSpacing;
    const int titleHeight = QFontMetrics(folderRowTitleFont()).height();
    const int subtitleHeight = QFontMetrics(folderRowSubtitleFont()).height();
    // Title and subtitle are centred as one block, so a title without a subtitle sits in the
    // middle of the row.
    const int block = titleHeight + (values.subtitle ? folderRowLineGap + subtitleHeight : 0);
    const int top = content.top() + (content.height() - block) / 2;
    // A row too narrow for its pieces gives texts of zero width instead of a negative one.
    const int textWidth = std::max(0, right - textLeft);
    layout.title = QRect(textLeft, top, textWidth, titleHeight);
    // Without a subtitle the rectangle stays null and contains no point.
    if (values.subtitle)
        layout.subtitle =
            QRect(textLeft, top + titleHeight + folderRowLineGap, textWidth, subtitleHeight);
    return layout;
}

// The tallest of the text block, the thumbnail and the accessories decides, plus 5 above and
// below. Texts of 15 + 2 + 12 = 29 beside a thumbnail of 32 give 42. Uses the fonts and gaps of
// `sidebarFolderRowLayout`; if one of them changed alone, the pieces would no longer fit the
// height.
int sidebarFolderRowHeight(const SidebarFolderRowValues& values) {
    int content = QFontMetrics(folderRowTitleFont()).height();
    if (values.subtitle)
        content += folderRowLineGap + QFontMetrics(folderRowSubtitleFont()).height();
    content = std::max(content, values.thumbnail.size.height());
    for (const auto& accessory : values.accessories)
        content = std::max(content, accessory.size.height());
    return folderRowPadY * 2 + content;
}

void paintSidebarFolderRow(QPainter& painter, const QRect& row,
                           const SidebarFolderRowValues& values, const QPalette& palette,
                           bool withThumbnail) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF whole = QRectF(row).adjusted(0.5, 0.5, -0.5, -0.5);
    const auto shape = roundedPath(whole, folderRowRadius);
    // The drop target is tested first for the fill, the selection first for the texts.
    QColor fill = palette.color(QPalette::Base);
    if (values.isDropTargeted)
        fill = withAlpha(sidebarSelectionFill(), 0.8);
    else if (values.isSelected)
        fill = sidebarSelectionFill();
    painter.fillPath(shape, fill);
    // The outline is stroked on the row's own edge and clipped with the rest,
    // so its inner half shows.
    painter.setClipPath(shape, Qt::IntersectClip);
    // Of the pen's width of 2, the clip leaves 1 visible.
    if (values.isDropTargeted) {
        painter.setPen(QPen(Qt::white, 2));
        painter.drawPath(shape);
    }
    // Set after the fill and the outline, so dimming fades the thumbnail, accessories and texts
    // but not the background. Multiplying keeps an opacity the caller has already set.
    painter.setOpacity(painter.opacity() * (values.isDimmed ? 0.45 : 1.0));

    const SidebarFolderRowLayout layout = sidebarFolderRowLayout(row, values);
    if (withThumbnail && values.thumbnail.paint) values.thumbnail.paint(painter, layout.thumbnail);
    for (std::size_t k = 0; k < values.accessories.size(); ++k)
        if (values.accessories[k].paint)
            values.accessories[k].paint(painter, layout.accessories[k]);

    const QColor secondary = palette.color(QPalette::PlaceholderText);
    // A row both selected and targeted by a drop therefore has black texts on the translucent
    // fill.
    const QColor titleColor = values.isSelected       ? QColor(Qt::black)
                              : values.isDropTargeted ? QColor(Qt::white)
                                                      : palette.color(QPalette::Text);
    const QFont titleFont = folderRowTitleFont();
    const QFontMetrics titleMetrics(titleFont);
    painter.setFont(titleFont);
    painter.setPen(titleColor);
    // The title and its suffix are one text, shortened at its end.
    const QString text = titleMetrics.elidedText(values.title + values.titleSuffix, Qt::ElideRight,
                                                 layout.title.width());
    // Splits the shortened text where the title ends, to colour the two parts differently. With
    // the title "Photos" and a suffix, "Photos…" gives "Photos" in the title's colour and "…" in
    // the suffix's, while "Pho…" is shorter than the title and is drawn wholly in the title's
    // colour.
    const QString title = text.left(values.title.size());
    painter.drawText(layout.title, Qt::AlignVCenter | Qt::AlignLeft, title);
    if (text.size() > title.size()) {
        const QColor suffixColor = values.isSelected       ? withAlpha(Qt::black, 0.55)
                                   : values.isDropTargeted ? withAlpha(Qt::white, 0.8)
                                                           : secondary;
        painter.setPen(suffixColor);
        // The suffix starts where the title's drawn width ends, in the same font, so the two parts
        // read as one line.
        painter.drawText(layout.title.adjusted(titleMetrics.horizontalAdvance(title), 0, 0, 0),
                         Qt::AlignVCenter | Qt::AlignLeft, text.mid(title.size()));
    }
    if (values.subtitle) {
        const QColor subtitleColor = values.isSelected       ? withAlpha(Qt::black, 0.6)
                                     : values.isDropTargeted ? withAlpha(Qt::white, 0.8)
                                                             : secondary;
        painter.setFont(folderRowSubtitleFont());
        painter.setPen(subtitleColor);
        drawLine(painter, layout.subtitle, *values.subtitle, Qt::ElideRight);
    }
    painter.restore();
}

SidebarFolderRow::SidebarFolderRow(SidebarFolderRowValues values, std::function<void()> onTap,
                                   SidebarMenuBuilder menu, QWidget* parent)
    : QWidget(parent), values_(std::move(values)), onTap_(std::move(onTap)), menu_(std::move(menu)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Reads `values_`, as the parameter has been moved from by now. The factory may answer none,
    // and then the row paints the thumbnail itself.
    if (values_.thumbnailView) thumbnailView_ = values_.thumbnailView(this);
    // Lets clicks, context menus and tooltips over the thumbnail reach the row.
    if (thumbnailView_) thumbnailView_->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The thumbnail child has no layout manager; its place is computed again here at each change of
// size.
void SidebarFolderRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (thumbnailView_)
        thumbnailView_->setGeometry(sidebarFolderRowLayout(rect(), values_).thumbnail);
}

QSize SidebarFolderRow::sizeHint() const {
    return {160, sidebarFolderRowHeight(values_)};
}

QRect SidebarFolderRow::subtitleRect() const {
    return sidebarFolderRowLayout(rect(), values_).subtitle;
}

// The thumbnail is left out when a child widget shows it, or it would be drawn twice.
void SidebarFolderRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintSidebarFolderRow(painter, rect(), values_, palette(), !thumbnailView_);
}

void SidebarFolderRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_)
        onTap_();
}

void SidebarFolderRow::contextMenuEvent(QContextMenuEvent* event) {
    openMenu(*this, menu_, event->globalPos());
}

// Shows the help text just over the subtitle. Passing the subtitle's rectangle makes Qt hide the
// tip once the pointer leaves it. Elsewhere on the row, tooltip events take Qt's default path.
bool SidebarFolderRow::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip && values_.subtitleHelp) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QRect subtitle = subtitleRect();
        if (subtitle.contains(help->pos())) {
            QToolTip::showText(help->globalPos(), *values_.subtitleHelp, this, subtitle);
            return true;
        }
    }
    return QWidget::event(event);
}

// The size is the text plus 5 on each side and 2 above and below: a text of 40 by 11 makes a badge
// of 50 by 15. The paint function captures text, font and selection by value, so it stays valid
// after this call; a row whose selection changes needs a new badge.
SidebarRowPiece sidebarReadOnlyBadge(const QString& text, bool rowSelected) {
    const QFont font = sidebarFont(9, QFont::Medium);
    const QFontMetrics metrics(font);
    const QSize size(metrics.horizontalAdvance(text) + 10, metrics.height() + 4);
    return {size, [text, rowSelected, font](QPainter& painter, const QRect& area) {
                painter.save();
                painter.setRenderHint(QPainter::Antialiasing);
                // Read at each painting, not captured, so the badge follows a change of the
                // application's palette.
                const QColor secondary = QGuiApplication::palette().color(QPalette::PlaceholderText);
                painter.fillPath(roundedPath(area, 4), withAlpha(secondary, 0.18));
                painter.setFont(font);
                painter.setPen(rowSelected ? withAlpha(Qt::black, 0.7) : secondary);
                painter.drawText(area, Qt::AlignCenter, text);
                painter.restore();
            }};
}

}  // namespace quillmarsh
