// The standalone "Settings" window and the preferences content it shares with
// the sheet on the main window. The content holds the Open With choice of
// each family. Main thread; needs a QApplication.
#pragma once

#include <functional>

class QWidget;

namespace quillmarsh {

// The preferences with a "Done" bar; `close` ends the presentation.
QWidget* makePreferencesContent(std::function<void()> close, QWidget* parent = nullptr);

// Activates the program and shows the settings window, made on first use and
// kept for the rest of the run.
void showSettingsWindow();

// The settings window once made; null before.
QWidget* settingsWindow();

}  // namespace quillmarsh
