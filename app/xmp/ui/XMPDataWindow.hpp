// The XMP data window: a header with the image's file name over the image's
// raw XMP as selectable monospaced text, filled once from XMPDataWindowModel.
// Main thread only.
#pragma once

#include <QWidget>
#include <memory>

#include "app/xmp/XMPDataWindowModel.hpp"
#include "platform/URL.hpp"

class QLabel;
class QMessageBox;
class QPlainTextEdit;

namespace quillmarsh {

// The content: built from the image URL alone, offers no actions.
class XMPDataWindowView : public QWidget {
    Q_OBJECT
public:
    explicit XMPDataWindowView(const platform::URL& imageURL, QWidget* parent = nullptr);

    QString titleText() const;
    QString fileNameText() const;
    QString xmpText() const;

private:
    QLabel* title_ = nullptr;
    QLabel* fileName_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
};

// The top-level window holding one view, open until the user closes it; it
// frees itself when closed.
class XMPDataWindowController : public QWidget {
    Q_OBJECT
public:
    explicit XMPDataWindowController(const platform::URL& imageURL);

    XMPDataWindowView* view() const { return view_; }

private:
    XMPDataWindowView* view_ = nullptr;
};

// The "No XMP Data" alert, informational, with the one button "OK".
std::unique_ptr<QMessageBox> makeNoXMPDataAlert(QWidget* parent = nullptr);

// What the "Show XMP Data" command does for the selected image: opens a new
// centred window (none is reused) and returns it, or runs the alert modally
// and returns null.
XMPDataWindowController* showXMPDataWindow(const platform::URL& imageURL,
                                           QWidget* alertParent = nullptr);

}  // namespace quillmarsh
