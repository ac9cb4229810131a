#include "app/shell/ui/CacheProgressStrip.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include "app/shell/CacheActivityMonitor.hpp"
#include "app/shell/ui/ElidedLabel.hpp"

namespace quillmarsh {
namespace {

// A small indeterminate progress indicator: an arc turning while shown.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget* parent) : QWidget(parent) {
        setFixedSize(12, 12);
        timer_.setInterval(80);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            angle_ = (angle_ + 30) % 360;
            update();
        });
    }

protected:
    void showEvent(QShowEvent*) override { timer_.start(); }
    void hideEvent(QHideEvent*) override { timer_.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor colour = palette().color(QPalette::WindowText);
        colour.setAlphaF(0.7);
        painter.setPen(QPen(colour, 1.5, Qt::SolidLine, Qt::RoundCap));
        painter.drawArc(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), -angle_ * 16, 270 * 16);
    }

private:
    QTimer timer_;
    int angle_ = 0;
};

}  // namespace

CacheProgressStrip::CacheProgressStrip(CacheActivityMonitor& activity, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 5, 12, 5);
    row->setSpacing(6);
    row->setAlignment(Qt::AlignVCenter);
    spinner_ = new Spinner(this);
    text_ = new ElidedLabel(Qt::ElideMiddle, this);
    QFont small = font();
    small.setPointSizeF(11);
    text_->setFont(small);
    QPalette palette = text_->palette();
    QColor secondary = palette.color(QPalette::WindowText);
    secondary.setAlphaF(0.55);
    palette.setColor(QPalette::WindowText, secondary);
    text_->setPalette(palette);
    text_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(spinner_);
    row->addWidget(text_, 1);

    showLine(QString::fromStdString(activity.stripText.get()));
    QPointer<CacheProgressStrip> self(this);
    subscription_ = activity.stripText.subscribe(
        [self](const std::string& line) {
            if (self) self->showLine(QString::fromStdString(line));
        },
        {.skipCurrent = true, .deliverOnMain = true});
}

QString CacheProgressStrip::textShown() const {
    return isHidden() ? QString() : text_->text();
}

void CacheProgressStrip::showLine(const QString& text) {
    text_->setText(text);
    setVisible(!text.isEmpty());
}

}  // namespace quillmarsh
