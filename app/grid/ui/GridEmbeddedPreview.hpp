// A RAW file's embedded preview as a quick first picture for its cell. Any
// thread.
#pragma once

#include <optional>

#include "app/cache/BitmapImage.hpp"
#include "platform/URL.hpp"

class QImage;

namespace quillmarsh {

// The RAW file's embedded preview, fitted into `maxPixels` and turned as its
// own metadata says; else a thumbnail the file stores (never the image
// itself decoded); none when the file carries neither.
std::optional<BitmapImage> embeddedPreview(const platform::URL& url, int maxPixels);

// A Qt picture as the grid's RGBA bitmap.
BitmapImage gridBitmap(const QImage& picture);

}  // namespace quillmarsh
