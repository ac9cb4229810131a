// The standalone "Settings" window and the preferences content it shares with
// the sheet on the main window. The content is the view of every pane. Main thread; needs a QApplication.
#pragma once

#include <functional>

#include "app/preferences/PreferencesPaneModel.hpp"

class QWidget;

namespace quillmarsh {

// Where new preferences content takes its services (the program's own when
// empty); tests put fakes in place.
void setPreferencesServicesFactory(std::function<PreferencesServices()> factory);

// The preferences with a "Done" bar; `close` ends the presentation.
QWidget* makePreferencesContent(std::function<void()> close, QWidget* parent = nullptr);

// Activates the program and shows the settings window, made on first use and
// kept for the rest of the run.
void showSettingsWindow();

// The settings window once made; null before.
QWidget* settingsWindow();

}  // namespace quillmarsh
