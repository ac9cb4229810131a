// Pictures for cells without one of their own. The picture of a file
// announced by a shared folder that has not arrived yet: a cloud with an
// upward arrow and "Not uploaded yet" on a dark square, made once per side and
// kept for the process. The file-type picture of documents nothing renders.
// Any thread.
#pragma once

#include <functional>
#include <optional>

#include "app/cache/BitmapImage.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

// The side in pixels is clamped to 64...1024; none when no picture can be made.
std::optional<BitmapImage> remotePlaceholderImage(int side);

// The document renderer's file-type picture of `size` pixels, installed at
// launch (unset: none).
using FileTypePlaceholder =
    std::function<std::optional<BitmapImage>(const platform::URL&, int size)>;
void setFileTypePlaceholder(FileTypePlaceholder placeholder);
std::optional<BitmapImage> fileTypePlaceholder(const platform::URL& url, int size);

}  // namespace quillmarsh
