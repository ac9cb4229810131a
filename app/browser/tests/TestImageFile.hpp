// An image entry for tests: its id is its path, nothing else is known of it.
#pragma once

#include <string>

#include "app/browser/BrowserItem.hpp"

namespace quillmarsh::testing {

inline ImageFile imageFile(const std::string& path, bool remotePlaceholder = false) {
    ImageFile image;
    image.id = path;
    image.url = platform::URL::fileURL(path);
    image.isRemotePlaceholder = remotePlaceholder;
    return image;
}

}  // namespace quillmarsh::testing
