// What the sidebar's views share: localised texts as Qt strings, the accent
// colour, the aspect-fill rectangle of a picture, the foldable section header
// and a redraw coalesced to one turn of the main queue. Main thread.
#pragma once

#include <QColor>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

class QAbstractAnimation;
class QObject;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace quillmarsh {

QString localizedText(std::string_view text);
// sRGB 198/255, 0.4, 0.2.
const QColor& sidebarAccentColor();
// The rectangle that fills `area` with a picture of `width` x `height`, centred, cut by the caller.
QRectF aspectFillRect(const QRectF& area, double width, double height);
// A section's header button: the grey chevron (down while expanded) at 10,
// `spacing` points, the title at 13 in medium weight, then free room, in
// padding 12 left and right and 6 above and below. What its layout gets
// after that sits at the far end.
inline constexpr int sectionChevronSide = 10;
QPushButton* makeSectionHeader(const QString& title, bool expanded, QWidget* parent,
                               int spacing = 4);

// Replaces `content` (in `layout` of `owner`) with a new empty widget and
// answers its vertical stack, without margins or spacing.
QVBoxLayout* replaceContent(QVBoxLayout& layout, QWidget*& content, QWidget* owner);

// How long an area or a section takes to open or close (ease in and out).
inline constexpr int toggleAnimationMilliseconds = 200;
// Grows the widgets' heights from nothing (opening) or shrinks them to
// nothing over toggleAnimationMilliseconds, ease in and out, then runs
// `done`; the animation in `running` (owned by `owner`) ends at once first.
void animateHeights(QObject* owner, QPointer<QAbstractAnimation>& running,
                    const std::vector<QWidget*>& widgets, bool opening, std::function<void()> done);

// Runs `action` once on the next turn of the main queue however often it is
// scheduled before then; nothing after the owner is gone.
class CoalescedAction {
public:
    explicit CoalescedAction(std::function<void()> action) : action_(std::move(action)) {}
    ~CoalescedAction() { alive_.reset(); }
    void schedule();

private:
    std::function<void()> action_;
    bool scheduled_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace quillmarsh
