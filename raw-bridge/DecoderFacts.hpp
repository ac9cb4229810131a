// The capture facts of a decoded file: the EXIF tags' reading, with the
// decoder's make and model where the tags name none; the defaults when the
// metadata cannot be read. Pure; any thread.
#pragma once

#include <libraw.h>

#include <array>
#include <optional>

#include "raw-bridge/RawBridge.h"
#include "raw-bridge/RawDecode.hpp"

namespace rawbridge {

RawCaptureInfo rawCaptureFacts(const std::optional<ExifFacts>& exif, const libraw_data_t& data,
                               std::array<float, 3> asShot);

}  // namespace rawbridge
