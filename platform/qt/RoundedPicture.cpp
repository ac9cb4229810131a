#include "platform/qt/RoundedPicture.hpp"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace platform::qt {

QPixmap roundedPicture(const QImage& image, int side, double radius, double devicePixelRatio,
                       Qt::AspectRatioMode mode) {
    const int pixels = int(std::ceil(side * devicePixelRatio));
    const QImage scaled = image.scaled(pixels, pixels, mode, Qt::SmoothTransformation);
    QPixmap picture(pixels, pixels);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath corners;
    corners.addRoundedRect(QRectF(0, 0, pixels, pixels), radius * devicePixelRatio,
                           radius * devicePixelRatio);
    painter.setClipPath(corners);
    painter.drawImage(QPointF((pixels - scaled.width()) / 2.0, (pixels - scaled.height()) / 2.0),
                      scaled);
    painter.end();
    picture.setDevicePixelRatio(devicePixelRatio);
    return picture;
}

}  // namespace platform::qt
