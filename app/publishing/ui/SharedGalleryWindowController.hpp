// The viewer windows of galleries shared by link, one per zone name for the
// whole process: a progress screen, a failure screen with "Try Again", or the
// gallery's thumbnails, where a double-click opens a photo and the context
// menu opens or saves it. Main thread; needs a QApplication.
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <string>

#include "app/publishing/SharedGalleryViewModel.hpp"
#include "platform/cloud/CKShareMetadata.hpp"

namespace quillmarsh {

class SharedGalleryWindowController {
public:
    // Shows the gallery's window again, or makes and remembers a new one,
    // over the shared service.
    static void present(const platform::cloud::CKShareMetadata& metadata);
    // The same over `service` (tests).
    static void present(const platform::cloud::CKShareMetadata& metadata,
                        SharedGalleryService& service);
    // The window of a zone name, or null; and its model.
    static QWidget* window(const std::string& zoneName);
    static SharedGalleryViewModel* model(const std::string& zoneName);
};

}  // namespace quillmarsh
