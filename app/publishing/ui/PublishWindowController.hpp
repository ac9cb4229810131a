// The one publish window of the process, for a list of photos and a
// destination. Main thread; needs a QApplication. Until the cloud service
// exists here, the window lists the photos and says that publishing needs
// the cloud service; its "Publish" button stays disabled.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <vector>

#include "app/publishing/PublishDestination.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class PublishWindowController final : public QObject {
    Q_OBJECT
public:
    // Nothing for an empty list. The open window for the same destination
    // comes to the front (keeping its photos); one for the other destination
    // is closed and replaced.
    static void present(const std::vector<platform::URL>& urls, PublishDestination destination);

    // The open controller, or null.
    static PublishWindowController* current();

    PublishDestination destination() const { return destination_; }
    const std::vector<platform::URL>& urls() const { return urls_; }
    QWidget* window() const { return window_; }

private:
    PublishWindowController(std::vector<platform::URL> urls, PublishDestination destination);
    bool eventFilter(QObject* watched, QEvent* event) override;
    void bringToFront();

    std::vector<platform::URL> urls_;
    PublishDestination destination_;
    QPointer<QWidget> window_;
};

}  // namespace quillmarsh
