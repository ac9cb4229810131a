// The clickable path bar: a row of crumbs from the volume down to the given
// item; a click on a folder crumb calls onNavigate with its URL. Main thread.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "app/sidebar/PathBarCrumbs.hpp"
#include "platform/URL.hpp"

class QHBoxLayout;

namespace quillmarsh {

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

private:
    void rebuild();
    void open(const Crumb& crumb);

    std::optional<platform::URL> url_;
    std::vector<Crumb> crumbs_;
    QHBoxLayout* row_ = nullptr;
};

}  // namespace quillmarsh
