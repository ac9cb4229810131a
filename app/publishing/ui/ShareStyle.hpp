// The few styles the sharing and publishing windows share: fonts by pixel
// size, the secondary text colour, text colours, and where a window opens.
// Main thread.
#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPixmap>
#include <string_view>

#include "platform/UserDefaults.hpp"

class QWidget;

namespace quillmarsh {

// A text of the publishing windows, looked up by its English text.
QString publishingText(std::string_view english);
QFont shareFont(int pixelSize, QFont::Weight weight = QFont::Normal);
QColor shareSecondaryColor(const QWidget& widget);
void setShareTextColor(QWidget& widget, const QColor& color);
// One of the program's drawn symbols, `side` pixels square in `ink`, at the
// widget's pixel ratio.
QPixmap shareSymbol(const QWidget& widget, std::string_view name, double side, const QColor& ink);

// Gives a new window the size last saved under `name`, keeps saving its frame
// there, and centres it on its screen: every window of the name opens centred.
void placeRememberedWindow(QWidget& window, std::string_view name,
                           platform::UserDefaults& defaults);

// A link on at most `lines` lines (one or two), selectable. One that does not
// fit loses its middle to "…" (again at each resize); on two lines it fills
// the first line and the rest loses its middle. A copy of a selection that
// takes in the cut gives the whole link; one that runs over the line break,
// the link without it.
class ShareLinkLabel : public QLabel {
public:
    ShareLinkLabel(int lines, QWidget* parent);
    void setLink(const QString& link);
    const QString& link() const { return link_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void fit();

    int lines_;
    QString link_;
};

}  // namespace quillmarsh
