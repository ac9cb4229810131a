// The start-up benchmark's anchor: a bare Qt program that opens a window
// listing a folder (each entry's name and stat, sorted by name, in a list
// view) and prints the listed-frame line once the first frame showing that
// listing has been painted, as the program does. Without a folder the window
// is empty and its first frame is the listed one. Runs until it is ended.
#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <QApplication>
#include <QEvent>
#include <QListView>
#include <QMainWindow>
#include <QScreen>
#include <QStringListModel>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Milliseconds since the spawn the starter passed in QUILLMARSH_LAUNCH_START.
double sinceStart() {
    const char* given = std::getenv("QUILLMARSH_LAUNCH_START");
    return given ? (nowSeconds() - std::strtod(given, nullptr)) * 1000.0 : 0.0;
}

struct Entry {
    std::string name;
    off_t size = 0;
    time_t modified = 0;
};

std::vector<Entry> listFolder(const char* folder) {
    std::vector<Entry> entries;
    DIR* dir = opendir(folder);
    if (!dir) return entries;
    const int fd = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        struct stat info{};
        if (fstatat(fd, entry->d_name, &info, 0) != 0) continue;
        entries.push_back({entry->d_name, info.st_size, info.st_mtime});
    }
    closedir(dir);
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return entries;
}

class FrameMark final : public QObject {
public:
    FrameMark(QObject* parent, int items) : QObject(parent), items_(items) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !printed_) {
            printed_ = true;
            // Printed once the frame has been painted and handed to the screen.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    std::printf("launch-mark listed-frame items=%d at=%.1f\n", items_,
                                sinceStart());
                    std::fflush(stdout);
                },
                Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    int items_;
    bool printed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    auto* view = new QListView(&window);
    auto* model = new QStringListModel(&window);
    QStringList rows;
    if (argc > 1) {
        for (const Entry& entry : listFolder(argv[1])) {
            char when[32];
            tm local{};
            localtime_r(&entry.modified, &local);
            std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &local);
            rows << QString::fromStdString(entry.name) + "  " + QString::number(entry.size) +
                        "  " + when;
        }
    }
    model->setStringList(rows);
    view->setModel(model);
    window.setCentralWidget(view);
    view->viewport()->installEventFilter(new FrameMark(&window, int(rows.size())));
    if (QScreen* screen = QGuiApplication::primaryScreen())
        window.setGeometry(screen->availableGeometry());
    window.show();
    return app.exec();
}
