// A picture drawn into a square with rounded corners. Main thread.
#pragma once

#include <QImage>
#include <QPixmap>

namespace platform::qt {

// `image` scaled into a `side`-pixel square by `mode` (filling it or fitting
// inside it), centred, clipped to corners of `radius`; drawn for
// `devicePixelRatio`, transparent where the picture leaves the square empty.
QPixmap roundedPicture(const QImage& image, int side, double radius, double devicePixelRatio,
                       Qt::AspectRatioMode mode);

}  // namespace platform::qt
