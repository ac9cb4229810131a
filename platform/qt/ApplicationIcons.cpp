/*
 * Turns an application's path into a pixmap through a process-wide memo: a hit returns at once,
 * while a miss resolves the icon, falls back to the generic one, renders it and stores the result.
 */
#include "platform/qt/ApplicationIcons.hpp"

#include <fmt/format.h>

#include <QIcon>
#include <map>
#include <mutex>

#include "platform/Applications.hpp"
#include "platform/FileSystem.hpp"

namespace platform::qt {

// One decimal is kept, so sizes 16 and 16.04 share the entry ending in "@16.0".
std::string ApplicationIcons::key(const URL& application, double size) {
    return application.path() + "@" + fmt::format("{:.1f}", size);
}

QPixmap ApplicationIcons::icon(const URL& application, double size) {
    static std::mutex lock;
    static std::map<std::string, QPixmap> memo;
    const std::string memoKey = key(application, size);
    {
        std::lock_guard guard(lock);
        if (auto found = memo.find(memoKey); found != memo.end()) return found->second;
    }
    QIcon icon;
    if (application.path().ends_with(".desktop")) {
        if (const auto name = Applications::iconName(application)) {
            const QString text = QString::fromStdString(*name);
            // A named file is opened only when it is a regular one: "Icon="
            // naming a FIFO would hold the window for good.
            if (!text.startsWith('/'))
                icon = QIcon::fromTheme(text);
            else if (FileSystem::checkRegularFile(name->c_str()))
                icon = QIcon(text);
        }
    }
    // Executables, entries without an icon name and named files that fail the check all end up
    // here.
    if (icon.isNull()) icon = QIcon::fromTheme(QStringLiteral("application-x-executable"));
    const int pixels = int(size + 0.5);
    QPixmap pixmap = icon.isNull() ? QPixmap() : icon.pixmap(QSize(pixels, pixels));
    std::lock_guard guard(lock);
    // A null pixmap is stored too, so a failed lookup is not tried again.
    memo[memoKey] = pixmap;
    return pixmap;
}

}  // namespace platform::qt
