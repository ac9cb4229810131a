#include "raw-editor/ui/MenuThumbnails.hpp"

#include <QAction>
#include <QMenu>
#include <QPixmap>
#include <algorithm>

namespace cameraraw {

QIcon menuThumbnail(const std::string& path) {
    const QPixmap picture(QString::fromStdString(path));
    if (picture.isNull()) return {};
    return QIcon(picture.scaledToHeight(menuThumbnailHeight, Qt::SmoothTransformation));
}

void fitMenuIconsToThumbnails(QMenu& menu) {
    int side = 0;
    for (const QAction* action : menu.actions())
        for (const QSize size : action->icon().availableSizes())
            side = std::max(side, size.width());
    if (side == 0) return menu.setStyleSheet({});
    menu.setStyleSheet(
        QString("QMenu { icon-size: %1px; }").arg(std::max(side, menuThumbnailHeight)));
}

}  // namespace cameraraw
