#include "app/palettes/ui/MGPaletteControls.hpp"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>

#include "platform/Clock.hpp"
#include "platform/qt/ElidedLabel.hpp"
#include "platform/qt/Symbols.hpp"

namespace quillmarsh {

namespace {

double now() {
    return platform::Clock::shared().uptime();
}

}  // namespace

MGPaletteSlider::MGPaletteSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setFocusPolicy(Qt::NoFocus);
}

void setPaletteSymbol(QAbstractButton* button, std::string_view name, double points,
                      const QColor& ink) {
    const double ratio = button->devicePixelRatioF();
    button->setText(QString());
    button->setIcon(QIcon(QPixmap::fromImage(platform::qt::symbolImage(name, points, ink, ratio))));
    button->setIconSize(QSize(qRound(points), qRound(points)));
}

namespace {

// A line of the palettes' separator colour: white at alpha 0.1.
QWidget* dividerLine(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, QColor::fromRgbF(1, 1, 1, 0.1));
    line->setPalette(palette);
    return line;
}

}  // namespace

QWidget* makePaletteDivider(QWidget* parent) {
    QWidget* line = dividerLine(parent);
    line->setFixedHeight(1);
    line->setMinimumWidth(200);
    return line;
}

QWidget* makePaletteVerticalDivider(int height, QWidget* parent) {
    QWidget* line = dividerLine(parent);
    line->setFixedSize(1, height);
    return line;
}

QLabel* makePaletteSectionLabel(const QString& title, int level, QWidget* parent) {
    auto* label = new platform::qt::ElidedLabel(Qt::ElideRight, parent);
    label->setText(level == 0 ? title : title.toUpper());
    QFont font = label->font();
    font.setPointSizeF(level == 0 ? 11 : 9);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    if (level != 0) label->setForegroundRole(QPalette::PlaceholderText);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

QLineEdit* makePaletteValueField(const QString& text, QWidget* parent) {
    auto* field = new QLineEdit(text, parent);
    QFont font = field->font();
    font.setPointSizeF(11);
    field->setFont(font);
    field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return field;
}

MGPaletteDisclosureTriangle::MGPaletteDisclosureTriangle(QWidget* parent) : QWidget(parent) {
    setFixedSize(9, 9);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

double MGPaletteDisclosureTriangle::angle() const {
    return tween_.angle(now());
}

void MGPaletteDisclosureTriangle::setExpanded(bool expanded, bool animated) {
    const double before = tween_.targetAngle();
    tween_.setExpanded(expanded, animated, now());
    if (animated && before == tween_.targetAngle()) return;
    timer_.reset();
    if (animated) {
        timer_ = std::make_unique<platform::Timer>(platform::DispatchQueue::main(), [this] {
            update();
            if (!tween_.isRunning(now())) timer_->cancel();
        });
        timer_->schedule(1.0 / 60, 1.0 / 60);
        timer_->resume();
    }
    update();
}

void MGPaletteDisclosureTriangle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.translate(width() / 2.0, height() / 2.0);
    p.rotate(angle());
    const double r = std::min(width(), height()) * 0.5 * 0.62;
    QPainterPath path;
    path.moveTo(-0.55 * r, -r);
    path.lineTo(0.85 * r, 0);
    path.lineTo(-0.55 * r, r);
    path.closeSubpath();
    p.fillPath(path, palette().color(QPalette::PlaceholderText));
}

MGPaletteCollapsibleSection::MGPaletteCollapsibleSection(const MGPaletteSectionStack::Path& path,
                                                         int level, bool expanded, QWidget* parent)
    : QWidget(parent),
      level_(level),
      expanded_(expanded),
      triangle_(new MGPaletteDisclosureTriangle(this)) {
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(level * 10 + 6, 8, 6, 2);
    row->setSpacing(5);
    triangle_->setExpanded(expanded, false);
    row->addWidget(triangle_);
    row->addWidget(makePaletteSectionLabel(
                       path.empty() ? QString() : QString::fromStdString(path.back()), level, this),
                   1);
}

void MGPaletteCollapsibleSection::setExpanded(bool expanded, bool animated) {
    expanded_ = expanded;
    triangle_->setExpanded(expanded, animated);
}

void MGPaletteCollapsibleSection::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    setExpanded(!expanded_, true);
    if (onToggle) onToggle();
}

void MGPaletteCollapsibleSection::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void MGPaletteCollapsibleSection::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

void MGPaletteCollapsibleSection::paintEvent(QPaintEvent*) {
    const double alpha = (level_ > 0 ? 0.05 : 0) + (hovered_ ? 0.06 : 0);
    if (alpha <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 3, 3);
    p.fillPath(path, QColor::fromRgbF(1, 1, 1, alpha));
}

MGPaletteStackScrollView::MGPaletteStackScrollView(platform::UserDefaults& defaults,
                                                   std::optional<std::string> key, QWidget* parent)
    : QScrollArea(parent), sections_(defaults, std::move(key)) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(true);
    auto* document = new QWidget;
    stack_ = new QVBoxLayout(document);
    stack_->setContentsMargins(10, 8, 10, 10);
    stack_->setSpacing(4);
    stack_->addStretch();
    setWidget(document);
    sections_.onHiddenChanged = [this](std::size_t entry, bool hidden) {
        views_[entry]->setHidden(hidden);
    };
    sections_.onHeaderSnapped = [this](std::size_t header, bool expanded) {
        if (auto* section = dynamic_cast<MGPaletteCollapsibleSection*>(views_[header]))
            section->setExpanded(expanded, false);
    };
}

MGPaletteCollapsibleSection* MGPaletteStackScrollView::addSection(
    int level, const MGPaletteSectionStack::Path& path) {
    const std::size_t index = sections_.addSection(level, path);
    auto* header =
        new MGPaletteCollapsibleSection(path, level, sections_.entries()[index].expanded);
    header->onToggle = [this, index] { sections_.toggle(index); };
    stack_->insertWidget(stack_->count() - 1, header);
    header->setHidden(sections_.entries()[index].hidden);
    views_.push_back(header);
    return header;
}

void MGPaletteStackScrollView::addRow(QWidget* row, const MGPaletteSectionStack::Path& path) {
    const std::size_t index = sections_.addRow(path);
    stack_->insertWidget(stack_->count() - 1, row);
    row->setHidden(sections_.entries()[index].hidden);
    views_.push_back(row);
}

}  // namespace quillmarsh
