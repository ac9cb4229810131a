// The pieces the shared-content sections are built from: the foldable
// section header, the compact group row, the two-line folder row and the
// rounded preview square of a mirrored folder. They hold only the values
// their section passes in and hand clicks back through callbacks; the section
// makes them anew on every change. Main thread; sizes in points.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QMenu;

namespace quillmarsh {

// The sidebar's selection fill: sRGB 198/255, 0.4, 0.2.
QColor sidebarSelectionFill();
// The desktop's accent colour (the application palette's highlight), in
// which the rows' symbols stand out.
QColor desktopAccent();
// Draws the program's symbol `name` `side` pixels square at the leading edge
// of `area`, vertically centred, in `ink`; answers the width it takes.
int paintSidebarSymbol(QPainter& painter, const QRectF& area, std::string_view name, double side,
                       const QColor& ink);
// The square side of a symbol standing beside text of `points`.
constexpr double sidebarSymbolSide(double points) {
    return points * 1.25;
}

// The mark where a drop inserts: a capsule 3 high in the selection fill, as
// wide as `row` less 8 on each side, its top edge at `top`.
void paintSidebarInsertionLine(QPainter& painter, const QRect& row, int top);
constexpr int sidebarInsertionLineHeight = 3;

// The rounded square of a mirrored folder: its mosaic filling it, else the
// fallback symbol at 40 % of the side. Corner radius 0.18 x side; `outlined`:
// with a faint white edge (an application icon's placeholder has none).
void paintFolderMirrorThumbnail(QPainter& painter, const QRectF& square, const QImage& mosaic,
                                std::string_view fallbackSymbol, const QColor& fallbackColor,
                                bool outlined = true);

// A piece of a folder row drawn by its section: the thumbnail or the accessory.
struct SidebarRowPiece {
    QSize size;
    std::function<void(QPainter&, const QRect&)> paint;
};

// Adds a context menu's items; none: no menu.
using SidebarMenuBuilder = std::function<void(QMenu&)>;

class SidebarSectionHeader : public QWidget {
    Q_OBJECT
public:
    // `onToggle` receives the negation of `expanded`.
    SidebarSectionHeader(std::string_view systemImage, QString title, std::int64_t count,
                         bool expanded, std::function<void(bool)> onToggle,
                         QWidget* parent = nullptr);
    QSize sizeHint() const override;
    bool isExpanded() const { return expanded_; }
    std::int64_t count() const { return count_; }
    // For a header that stays while its section changes; both redraw it.
    void setExpanded(bool expanded);
    void setCount(std::int64_t count);

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::string symbol_;
    QString title_;
    std::int64_t count_;
    bool expanded_;
    std::function<void(bool)> onToggle_;
};

class SidebarGroupRow : public QWidget {
    Q_OBJECT
public:
    SidebarGroupRow(std::string_view systemImage, QString name, std::int64_t count,
                    bool isSelected, std::function<void()> onTap, SidebarMenuBuilder menu = {},
                    QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    std::string symbol_;
    QString name_;
    std::int64_t count_;
    bool selected_;
    std::function<void()> onTap_;
    SidebarMenuBuilder menu_;
};

struct SidebarFolderRowValues {
    QString title;
    // Drawn right after the title in the second colour (a photo's ".jpg");
    // the two are one text, shortened at its end. Empty: none.
    QString titleSuffix;
    std::optional<QString> subtitle;
    std::optional<QString> subtitleHelp;  // the subtitle line's tooltip
    bool isSelected = false;
    bool isDropTargeted = false;
    bool isDimmed = false;
    SidebarRowPiece thumbnail;
    // Side by side in this order, 4 apart, the last at the trailing edge.
    std::vector<SidebarRowPiece> accessories;
    QString accessoryText;  // the words the accessory draws; empty for a symbol or none
    // The thumbnail as a view of its own, made by the row and standing where
    // the thumbnail's painting would go; none: painted.
    std::function<QWidget*(QWidget* parent)> thumbnailView;
};

// Where a folder row drawn in `row` puts its pieces: the content padded 8
// and 5, the thumbnail first, the accessories last, between them the title
// and the subtitle 2 apart, centred together, 10 after the thumbnail and 4
// before the first accessory.
struct SidebarFolderRowLayout {
    QRect thumbnail;
    QRect title;
    QRect subtitle;  // empty without a subtitle
    std::vector<QRect> accessories;
};
SidebarFolderRowLayout sidebarFolderRowLayout(const QRect& row,
                                              const SidebarFolderRowValues& values);
// The height a folder row needs for its texts, thumbnail and accessories.
int sidebarFolderRowHeight(const SidebarFolderRowValues& values);
// Draws a folder row into `row`: its fill (the selection colour at 0.8 when
// a drop is over it, the selection colour when selected, else the palette's
// base), the white outline of a drop over it, then, at 0.45 when dimmed, the
// thumbnail (unless `withThumbnail` is false: a view of its own stands
// there), the accessories and the texts; all clipped to corners of 14. Also
// serves rows that are items of a list and the pictures of dragged rows.
void paintSidebarFolderRow(QPainter& painter, const QRect& row,
                           const SidebarFolderRowValues& values, const QPalette& palette,
                           bool withThumbnail = true);

class SidebarFolderRow : public QWidget {
    Q_OBJECT
public:
    SidebarFolderRow(SidebarFolderRowValues values, std::function<void()> onTap,
                     SidebarMenuBuilder menu = {}, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    const SidebarFolderRowValues& values() const { return values_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRect subtitleRect() const;

    SidebarFolderRowValues values_;
    QWidget* thumbnailView_ = nullptr;
    std::function<void()> onTap_;
    SidebarMenuBuilder menu_;
};

// The "Read-only" badge of a read-only shared folder.
SidebarRowPiece sidebarReadOnlyBadge(const QString& text, bool rowSelected);

}  // namespace quillmarsh
