// The Paste Special panel: pastes the checked families of the develop
// clipboard onto the images the panel was opened for. One panel at a time,
// window-modal to its host window; main thread only.
#pragma once

#include <QPointer>
#include <vector>

#include "platform/URL.hpp"

class QDialog;
class QWidget;

namespace cameraraw {

class PasteSpecialController {
public:
    PasteSpecialController() = delete;

    // Opens the panel over `keyOrMainWindow` for `actionSelection`, with the
    // clipboard as it is now. Beeps without a window, without images or while
    // a panel is already open.
    static void present(QWidget* keyOrMainWindow, std::vector<platform::URL> actionSelection);

    // The open panel, or null.
    static QDialog* openPanel();

private:
    static QPointer<QDialog> panel_;
};

}  // namespace cameraraw
