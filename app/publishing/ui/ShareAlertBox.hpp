// Shows alert values of sharing and publishing as message boxes: blocking on
// a parent, or begun on a visible window (window-modal, answering later) and
// otherwise run application-modal. Main thread.
#pragma once

#include <functional>
#include <string>

#include "app/publishing/ShareAlert.hpp"

class QMessageBox;
class QWidget;

namespace quillmarsh {

// The alert as a message box, its buttons in the alert's order, its text
// field when it has one; not shown.
QMessageBox* makeShareAlertBox(const ShareAlert& alert, QWidget* parent);
// Runs the alert modally on `parent`; the index of the pressed button, -1 for none.
int runShareAlert(const ShareAlert& alert, QWidget* parent);

// The pressed button's index (-1 for none) and the field's text.
using ShareAlertAnswer = std::function<void(int button, const std::string& field)>;
// On `window` as a window-modal box when it is visible, answering when it
// closes; otherwise application-modal, answering before it returns.
void presentShareAlert(const ShareAlert& alert, QWidget* window, ShareAlertAnswer answer);

}  // namespace quillmarsh
