// A small picture as PNG bytes, for preset thumbnails in the menu tests.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include "platform/FileSystem.hpp"

namespace cameraraw::testing {

inline platform::Data solidPNG(int width, int height) {
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return {png.begin(), png.end()};
}

}  // namespace cameraraw::testing
