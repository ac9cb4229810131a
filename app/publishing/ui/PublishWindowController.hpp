// The one publish window of the process, for a list of photos and a
// destination: it owns the sheet's model and view, and cancels a running
// upload when the user closes it. Main thread; needs a QApplication.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "app/publishing/PublishDestination.hpp"
#include "app/publishing/PublishViewModel.hpp"
#include "app/publishing/ui/PublishView.hpp"
#include "platform/URL.hpp"
#include "platform/UserDefaults.hpp"

namespace quillmarsh {

// What each new publish window is made with; the window layer installs it at
// launch, tests install their own.
struct PublishWindowEnvironment {
    std::function<PublishSheetService&()> service;
    std::function<PublishViewModelPorts()> modelPorts;
    PublishViewEnvironment view;
    std::function<platform::UserDefaults&()> defaults;
    std::function<void()> beep;
    std::function<void(const std::string&)> log;

    // The shared publishing service and content gate, the clipboard, the
    // browser, the standard defaults, the alert sound and the program log;
    // the content filter's texts are the window layer's.
    static PublishWindowEnvironment standard();
    static void install(PublishWindowEnvironment environment);
    static const PublishWindowEnvironment& installed();
};

class PublishWindowController final : public QObject {
    Q_OBJECT
public:
    // Nothing for an empty list. While the open window publishes, the request
    // is refused with the alert sound and that window comes to the front; an
    // idle window for the same destination comes to the front keeping its
    // photos; one for the other destination is closed and replaced.
    static void present(const std::vector<platform::URL>& urls, PublishDestination destination);

    // The open controller, or null.
    static PublishWindowController* current();

    ~PublishWindowController() override;

    PublishDestination destination() const { return model_->destination(); }
    const std::vector<platform::URL>& urls() const { return model_->urls(); }
    PublishViewModel& model() const { return *model_; }
    PublishView* view() const { return view_; }
    QWidget* window() const { return window_; }

private:
    PublishWindowController(std::vector<platform::URL> urls, PublishDestination destination);
    bool eventFilter(QObject* watched, QEvent* event) override;
    void bringToFront();
    void closeWindow();

    std::unique_ptr<PublishViewModel> model_;
    QPointer<QWidget> window_;
    PublishView* view_ = nullptr;
};

}  // namespace quillmarsh
