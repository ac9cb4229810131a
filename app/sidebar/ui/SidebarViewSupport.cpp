#include "app/sidebar/ui/SidebarViewSupport.hpp"

#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/DispatchQueue.hpp"
#include "platform/L10n.hpp"

namespace quillmarsh {

QString localizedText(std::string_view text) {
    return QString::fromStdString(platform::L10n::text(text, text));
}

const QColor& sidebarAccentColor() {
    static const QColor color = QColor::fromRgbF(198.0 / 255.0, 0.4, 0.2);
    return color;
}

QRectF aspectFillRect(const QRectF& area, double width, double height) {
    if (width <= 0 || height <= 0) return area;
    const double scale = std::max(area.width() / width, area.height() / height);
    const double w = width * scale, h = height * scale;
    return {area.center().x() - w / 2, area.center().y() - h / 2, w, h};
}

QPushButton* makeSectionHeader(const QString& title, bool expanded, QWidget* parent) {
    auto* header =
        new QPushButton(QString::fromUtf8(expanded ? "\u25BE  " : "\u25B8  ") + title, parent);
    header->setFlat(true);
    header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    header->setStyleSheet(
        "QPushButton { text-align: left; padding: 6px 12px; border: none; font-weight: 500; }");
    return header;
}

QVBoxLayout* replaceContent(QVBoxLayout& layout, QWidget*& content, QWidget* owner) {
    if (content) {
        layout.removeWidget(content);
        content->deleteLater();
    }
    content = new QWidget(owner);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    return stack;
}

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
