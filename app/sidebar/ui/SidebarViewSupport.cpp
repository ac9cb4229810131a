/*
 * Holds the building blocks a sidebar section is put together from. A section calls replaceContent
 * for an empty stack, places a header from makeSectionHeader in it and folds what lies below with
 * animateHeights. CoalescedAction ties this to changing data by running many requests as one
 * action on the main queue.
 */
#include "app/sidebar/ui/SidebarViewSupport.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/DispatchQueue.hpp"
#include "platform/L10n.hpp"
#include "platform/qt/Symbols.hpp"

namespace quillmarsh {

QString localizedText(std::string_view text) {
    return QString::fromStdString(platform::L10n::text(text, text));
}

const QColor& sidebarAccentColor() {
    static const QColor color = QColor::fromRgbF(198.0 / 255.0, 0.4, 0.2);
    return color;
}

// Takes the larger of the two scales, so the image covers the area and may hang over it: 52 x 104
// in 26 x 26 gives max(0.5, 0.25) = 0.5, hence 26 x 52, centred. An empty image returns the area
// itself, which avoids a division by zero.
QRectF aspectFillRect(const QRectF& area, double width, double height) {
    if (width <= 0 || height <= 0) return area;
    const double scale = std::max(area.width() / width, area.height() / height);
    const double w = width * scale, h = height * scale;
    return {area.center().x() - w / 2, area.center().y() - h / 2, w, h};
}

namespace {

// A flat button as tall as its row of labels; a click anywhere on it counts.
class SectionHeaderButton final : public QPushButton {
public:
    using QPushButton::QPushButton;
    // Both sizes come from the layout, so one must be installed before a size is asked for;
    // makeSectionHeader does that right after construction.
    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }

protected:
    void paintEvent(QPaintEvent*) override {}
};

}  // namespace

QPushButton* makeSectionHeader(const QString& title, bool expanded, QWidget* parent, int spacing) {
    auto* header = new SectionHeaderButton(parent);
    header->setAccessibleName(title);
    header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(spacing);
    const QColor grey(128, 128, 128);
    auto* chevron = new QLabel(header);
    chevron->setObjectName("SectionChevron");
    chevron->setPixmap(QPixmap::fromImage(
        platform::qt::symbolImage(expanded ? "chevron.down" : "chevron.right", sectionChevronSide,
                                  grey, header->devicePixelRatioF())));
    row->addWidget(chevron);
    auto* name = new QLabel(title, header);
    name->setObjectName("SectionTitle");
    QFont font = name->font();
    font.setPixelSize(13);
    font.setWeight(QFont::Medium);
    name->setFont(font);
    row->addWidget(name);
    row->addStretch(1);
    for (QLabel* label : {chevron, name}) label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return header;
}

QVBoxLayout* replaceContent(QVBoxLayout& layout, QWidget*& content, QWidget* owner) {
    if (content) {
        layout.removeWidget(content);
        // Deletion waits for the event loop, because the call may come from a handler of a widget
        // inside the old content. The caller adds the new content to the layout itself.
        content->deleteLater();
    }
    content = new QWidget(owner);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    return stack;
}

void animateHeights(QObject* owner, QPointer<QAbstractAnimation>& running,
                    const std::vector<QWidget*>& widgets, bool opening,
                    std::function<void()> done) {
    // Stopping makes the earlier group run its done callback right here, before the new heights
    // are measured.
    if (running) running->stop();  // the last toggle lands at once
    auto* group = new QParallelAnimationGroup(owner);
    std::vector<QPointer<QWidget>> targets;
    for (QWidget* widget : widgets) {
        if (!widget) continue;
        targets.emplace_back(widget);
        auto* grow = new QPropertyAnimation(widget, "maximumHeight", group);
        grow->setDuration(toggleAnimationMilliseconds);
        grow->setEasingCurve(QEasingCurve::InOutQuad);
        // Opening grows to the height the area or section will take.
        const int full = std::max({widget->height(), widget->sizeHint().height(), 1});
        grow->setStartValue(opening ? 0 : full);
        grow->setEndValue(opening ? full : 0);
        // Applied before the start, so the widget does not show at full height first.
        if (opening) widget->setMaximumHeight(0);
        group->addAnimation(grow);
    }
    // Listens to stateChanged because finished is not emitted when stop() ends the group early.
    // The guarded pointers skip widgets deleted in the meantime, and lifting the maximum lets the
    // layout size the rest again.
    QObject::connect(group, &QAbstractAnimation::stateChanged, owner,
                     [targets, done](QAbstractAnimation::State state) {
                         if (state != QAbstractAnimation::Stopped) return;
                         for (const auto& widget : targets)
                             if (widget) widget->setMaximumHeight(QWIDGETSIZE_MAX);
                         if (done) done();
                     });
    running = group;
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

// Three calls in one turn run the action once. The flag is cleared before the action, so the
// action can schedule another run, and the expired weak pointer stops a queued block whose object
// is gone.
void CoalescedAction::schedule() {
    if (scheduled_) return;
    scheduled_ = true;
    std::weak_ptr<int> weak = alive_;
    platform::DispatchQueue::main().async([this, weak] {
        if (!weak.lock()) return;
        scheduled_ = false;
        action_();
    });
}

}  // namespace quillmarsh
