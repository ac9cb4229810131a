// The one window of the user's published galleries: the list in the store's
// order, each row with its kind, summary, link and what can be done with it
// now, and an empty state. Rows draw what PublishedGalleriesViewModel decides
// and forward clicks and menu choices to it; the list follows the store while
// the window is open. Closing the window drops its model; work in flight
// still reaches the list. Main thread; needs a QApplication.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "app/publishing/PublishedGalleriesViewModel.hpp"

namespace quillmarsh {

class PublishedGalleryStore;

class PublishedGalleriesWindowController final : public QObject {
    Q_OBJECT
public:
    // Brings the open window to the front, else opens one over the shared
    // list and the shared publishing service.
    static void show();
    static void show(PublishedGalleryStore& store, PublishGalleryRemoval& service);
    // The open controller, or null.
    static PublishedGalleriesWindowController* shared();
    // The open window, or null.
    static QWidget* window();

    PublishedGalleriesViewModel& viewModel() { return *viewModel_; }

private:
    PublishedGalleriesWindowController(PublishedGalleryStore& store,
                                       PublishGalleryRemoval& service);
    bool eventFilter(QObject* watched, QEvent* event) override;

    std::unique_ptr<PublishedGalleriesViewModel> viewModel_;
    QPointer<QWidget> window_;
};

}  // namespace quillmarsh
