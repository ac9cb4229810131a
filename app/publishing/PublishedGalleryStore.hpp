// The galleries published from this computer, and what the public web ones
// contain (by source path, by library asset identifier, and by name for
// photos without one). One shared instance; `entries` changes on the main
// thread, publicWebMatch() may be read there.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "app/publishing/PublishedGalleryEntry.hpp"
#include "library-kit/BTPublishedGalleryRecord.hpp"
#include "platform/Published.hpp"

namespace quillmarsh {

using BTPublishedGalleryRecord = librarykit::BTPublishedGalleryRecord;

class PublishedGalleryStore {
public:
    static PublishedGalleryStore& shared();

    platform::Published<std::vector<PublishedGalleryEntry>> entries;

    BTPublishedGalleryRecord::Match publicWebMatch() const;
};

// The photos being uploaded for web publishing, by standardised path. One
// shared instance; changed on the main thread.
class WebPublishActivity {
public:
    static WebPublishActivity& shared();

    platform::Published<std::set<std::string>> uploadingPaths;
};

}  // namespace quillmarsh
