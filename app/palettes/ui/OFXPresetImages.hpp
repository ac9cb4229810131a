// The pictures of saved presets: a thumbnail file as a menu shows it, and
// the PNG bytes of a developed snapshot to keep as one. Main thread.
#pragma once

#include <QImage>
#include <filesystem>
#include <optional>

#include "camera-raw/MGRawDevelopRenderer.hpp"
#include "platform/Value.hpp"

namespace quillmarsh {

// The picture in the file, `height` points high and as wide as its aspect
// ratio gives (at least 1 point): its pixels, with the device pixel ratio
// that makes that size. Null when the file holds no picture.
QImage presetThumbnailImage(const std::filesystem::path& file, double height);

// PNG bytes of the 8-bit picture; none when it holds none.
std::optional<platform::Data> pngDataOfImage(const cameraraw::MGDevelopedImage& image);

}  // namespace quillmarsh
