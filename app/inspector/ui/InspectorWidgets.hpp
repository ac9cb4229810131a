// Small pieces the inspector's panes share: a scrolling column that makes its
// rows as they scroll into view, cards, and texts styled by the panes'
// conventions. Main thread.
#pragma once

#include <QPalette>
#include <QPixmap>
#include <QScrollArea>
#include <QString>
#include <QVBoxLayout>
#include <functional>
#include <optional>
#include <string_view>

#include "app/cache/BitmapImage.hpp"
#include "platform/Subscription.hpp"
#include "platform/URL.hpp"

class QFrame;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace quillmarsh {

class SelectionManager;

// A vertically scrolling column of `count` rows; rows are made by `makeRow`
// in batches as the view nears the end of those already made.
class InspectorLazyColumn : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int batch = 40;

    InspectorLazyColumn(int count, std::function<QWidget*(int index, QWidget* parent)> makeRow,
                        int spacing, QMargins padding, QWidget* parent = nullptr);
    int madeRows() const { return made_; }
    // Makes rows up to `index` (used by tests and by scrolling).
    void makeRowsThrough(int index);

private:
    void makeMoreIfNeeded();
    std::function<QWidget*(int, QWidget*)> makeRow_;
    QVBoxLayout* column_ = nullptr;
    int count_ = 0;
    int made_ = 0;
};

// The pane's one child: a frameless vertical scroll area filling it.
QScrollArea* inspectorPaneScrollArea(QWidget* pane);
// Calls `reload` on the main thread after each change of the selected image,
// and after a listing that starts or stops listing it, while `receiver` lives.
[[nodiscard]] platform::Subscription inspectorFollowSelectedImage(SelectionManager& selection,
                                                                  QObject* receiver,
                                                                  std::function<void()> reload);
// The selected image file's URL; none when the selection's source lists no
// such file.
std::optional<platform::URL> inspectorSelectedFileURL(const SelectionManager& selection);

QString inspectorText(std::string_view key, std::string_view english);
// A size of the panes' design (in points) on the inspector's scale: every
// size keeps its proportion to the others.
constexpr double inspectorPoints(double designPoints) {
    return designPoints * 0.75;
}
// The platform's control background colour, as the sidebar's rows draw it.
constexpr QPalette::ColorRole inspectorControlBackground = QPalette::Base;
// A flexible gap of at least `minimum` between the row's last item and the
// next: the row's spacing stays on both of its sides.
void inspectorAddGap(QHBoxLayout* row, int minimum);
// The panes' font: point size, weight and monospace on request.
QFont inspectorFont(double pointSize, bool monospace = false, QFont::Weight weight = QFont::Normal);
// A label: point size, weight, monospace and the secondary colour on request.
QLabel* inspectorLabel(const QString& text, double pointSize, QWidget* parent,
                       bool secondary = false, bool monospace = false,
                       QFont::Weight weight = QFont::Normal);
// The rounded card of the EXIF and XMP data panes (white at 4 %), or the
// header card on the control background.
QFrame* inspectorCard(QWidget* parent, bool controlBackground = false);
// A section title: upper case, 10 pt semibold, spaced, with a divider along
// its top edge (the Cloud and Publish tabs) or under it (the Thumbnails tab).
enum class InspectorHeaderDivider { top, under };
QWidget* inspectorSectionHeader(const QString& title, QWidget* parent,
                                InspectorHeaderDivider divider = InspectorHeaderDivider::top);
// A wrapping label of at most `lines` lines (its property "lines"); the last
// line drawn ends in "…" where the text goes on.
QLabel* inspectorLinesLabel(const QString& text, int lines, double pointSize, QWidget* parent,
                            bool secondary = false);
// `text` broken into lines `width` pixels wide in `font`, cut after `lines`
// lines with "…"; the lines joined with "\n".
QString inspectorCutAfterLines(const QString& text, const QFont& font, int width, int lines);
// A horizontal line.
QFrame* inspectorDivider(QWidget* parent);
// A pane's redraw: takes the old `content` out of `host` (deleted once idle),
// makes a fresh one under `parent` with a margin-free column of `spacing`, and
// answers that column. The caller puts `content` into `host` when it is filled.
QVBoxLayout* renewInspectorContent(QLayout* host, QWidget*& content, QWidget* parent, int spacing);
// `image` filling a `side`-point square from its centre, its aspect ratio
// kept, clipped to corners of `radius` points; drawn for `devicePixelRatio`.
QPixmap inspectorRoundedPicture(const QImage& image, int side, double radius,
                                double devicePixelRatio);
// A 28-point square of the picture, filled from its centre with corners of 5;
// a dim rounded square without one.
QLabel* inspectorSquareThumbnail(const std::optional<BitmapImage>& thumb, QWidget* parent);
// An 8-point round status dot of the colour given ("#rrggbb").
QLabel* inspectorDot(const char* colour, QWidget* parent);
// A labelled row added to `column`: the label 74 wide, aligned trailing, then
// whatever the caller adds.
QHBoxLayout* inspectorRow(QVBoxLayout* column, QWidget* parent, const QString& label);
// The named symbol `side` pixels square in `ink`, or in the secondary colour
// without one; the label's object name is the symbol's.
QLabel* inspectorSymbol(std::string_view name, double side, QWidget* parent,
                        std::optional<QColor> ink = std::nullopt);
// A centred column for an empty pane: a large symbol and its texts.
QWidget* inspectorEmptyState(std::string_view symbol, const QStringList& texts, QWidget* parent);

}  // namespace quillmarsh
