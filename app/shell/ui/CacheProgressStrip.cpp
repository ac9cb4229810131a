/*
 * Builds a row of spinner and elided label, fills it once from the monitor's current line, and
 * then lets a subscription push later lines through the same showLine. That method sets the text
 * and hides the whole strip when the line is empty.
 */
#include "app/shell/ui/CacheProgressStrip.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>

#include "app/shell/CacheActivityMonitor.hpp"
#include "platform/qt/ElidedLabel.hpp"
#include "platform/qt/Spinner.hpp"

namespace quillmarsh {

CacheProgressStrip::CacheProgressStrip(CacheActivityMonitor& activity, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 5, 12, 5);
    row->setSpacing(6);
    row->setAlignment(Qt::AlignVCenter);
    spinner_ = new platform::qt::Spinner(12, this);
    text_ = new platform::qt::ElidedLabel(Qt::ElideMiddle, this);
    QFont small = font();
    small.setPixelSize(11);  // on the sidebar's pixel scale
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
    // The current line was already shown above, so the subscription skips it. The callback tests
    // the QPointer, so a delivery after the strip is destroyed does nothing.
    subscription_ = activity.stripText.subscribe(
        [self](const std::string& line) {
            if (self) self->showLine(QString::fromStdString(line));
        },
        {.skipCurrent = true, .deliverOnMain = true});
}

QString CacheProgressStrip::textShown() const {
    // isHidden() reads the strip's own flag, so the text is still reported while the window around
    // it is not on screen.
    return isHidden() ? QString() : text_->text();
}

void CacheProgressStrip::showLine(const QString& text) {
    text_->setText(text);
    setVisible(!text.isEmpty());
}

}  // namespace quillmarsh
