// The main window. Empty for now: the browser's columns are placed in it as
// they are built.
#pragma once

#include <QMainWindow>

namespace quillmarsh {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
};

// A dark palette for the whole application (Fusion style).
void applyDarkAppearance();

}  // namespace quillmarsh
