// The viewer windows of galleries shared by link, one per zone name for the
// whole process. Main thread; needs a QApplication. Until the cloud service
// exists here, a window shows why the gallery could not be opened.
#pragma once

#include <QPointer>
#include <QWidget>
#include <string>

#include "platform/cloud/CKShareMetadata.hpp"

namespace quillmarsh {

class SharedGalleryWindowController {
public:
    // Shows the gallery's window again, or makes and remembers a new one.
    static void present(const platform::cloud::CKShareMetadata& metadata);
    // The window of a zone name, or null.
    static QWidget* window(const std::string& zoneName);
};

}  // namespace quillmarsh
