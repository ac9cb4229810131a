// The clickable path bar: a row of crumbs from the volume down to the given
// item; a click on a folder crumb calls onNavigate with its URL. Main thread.
#pragma once

#include <QAbstractButton>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "app/sidebar/PathBarCrumbs.hpp"
#include "platform/URL.hpp"

class QHBoxLayout;
class QMenu;

namespace quillmarsh {

// One crumb: its 16 x 16 icon and its name one line high side by side, 5
// apart, inside 4 points of padding left and right and 2 above and below,
// drawn without a bezel; the whole rectangle takes clicks.
class PathBarCrumbButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int iconSide = 16;
    static constexpr int iconGap = 5;
    static constexpr int horizontalPadding = 4;
    static constexpr int verticalPadding = 2;

    using QAbstractButton::QAbstractButton;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // Where the icon and the name are drawn, in the button's coordinates.
    QRect iconRect() const;
    QRect textRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class PathBarView : public QWidget {
    Q_OBJECT
public:
    using Crumb = PathBarCrumb;
    static constexpr int barHeight = 26;

    explicit PathBarView(QWidget* parent = nullptr);

    // Rebuilds the crumbs when the URL differs from the shown one.
    void setURL(std::optional<platform::URL> url);
    const std::optional<platform::URL>& url() const { return url_; }
    const std::vector<Crumb>& crumbs() const { return crumbs_; }

    std::function<void(const platform::URL&)> onNavigate;
    // A crumb's context menu: reveal it, copy its path.
    void fillCrumbMenu(QMenu& menu, const Crumb& crumb);

private:
    void rebuild();
    void open(const Crumb& crumb);

    std::optional<platform::URL> url_;
    std::vector<Crumb> crumbs_;
    QHBoxLayout* row_ = nullptr;
};

}  // namespace quillmarsh
