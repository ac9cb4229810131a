#include "app/shell/ui/MossgardenerApp.hpp"

#include <QApplication>
#include <QTimer>
#include <cstdlib>

#include "app/shell/AppDelegate.hpp"
#include "app/shell/ui/MainWindow.hpp"
#include "platform/qt/QtMainExecutor.hpp"

namespace quillmarsh {

int runApplication(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Quillmarsh");
    platform::qt::QtMainExecutor::install();

    AppDelegate::runMigrations();
    AppDelegate delegate;

    MainWindow window;
    applyDarkAppearance();
    delegate.launchServices();
    window.show();

    QObject::connect(&app, &QCoreApplication::aboutToQuit,
                     [&delegate] { delegate.flushBeforeTermination(); });

    // Headless checks: save the window as a PNG once it is shown, then quit.
    if (const char* shot = std::getenv("QUILLMARSH_SCREENSHOT"); shot && *shot) {
        QString path = QString::fromLocal8Bit(shot);
        QTimer::singleShot(0, &window, [&window, path] {
            window.grab().save(path, "PNG");
            QCoreApplication::quit();
        });
    }
    return app.exec();
}

}  // namespace quillmarsh
