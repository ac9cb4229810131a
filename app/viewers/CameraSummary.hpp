// The one-line camera summary of a photo for the full-screen pill: camera,
// lens, focal length, aperture, shutter speed and ISO joined by " · ".
// Pure; any thread.
#pragma once

#include <string>

#include "app/browser/ImageMetadataReader.hpp"

namespace quillmarsh {

// Empty when nothing meaningful is known.
std::string cameraSummaryLine(const ImageEXIFMetadata& metadata);

}  // namespace quillmarsh
