// The decoder's own reading of a file's capture facts (orientation, ISO,
// exposure, aperture, focal length, make and model), which stands in for the
// EXIF tags when the metadata library cannot read them. Pure; any thread.
#pragma once

#include <libraw.h>

#include "raw-bridge/RawDecode.hpp"

namespace rawbridge {

ExifFacts decoderFacts(const libraw_data_t& data);

}  // namespace rawbridge
