// Why one photo could not be exported for publishing: it could not be
// rendered, a JPEG of it could not be written, or (for originals) the file
// could not be copied. Value type; any thread.
#pragma once

#include <string>

#include "platform/URL.hpp"

namespace quillmarsh {

struct PublishExportError {
    enum class Kind { cannotDecode, cannotEncode, cannotCopy };
    Kind kind = Kind::cannotDecode;
    platform::URL source;  // always the photo, also when a rendition failed
    std::string reason;    // cannotCopy: the copy's error

    // The localised text, naming the photo by its file name.
    std::string description() const;
};

}  // namespace quillmarsh
