// The file commands' defaults keys: automatic rotation's switch and confidence
// threshold, and the conversion dialog's remembered choices. Constants; any
// thread.
#pragma once

#include <string_view>

#include "platform/UserDefaults.hpp"

namespace quillmarsh {

struct FileCommandsDefaults {
    static constexpr platform::DefaultsKey<bool> autoRotateOnThumbnails{"AutoRotateOnThumbnails",
                                                                        true};
    // A stored value not above 0 means the default.
    static constexpr platform::DefaultsKey<double> autoRotateConfidenceThreshold{
        "AutoRotateConfidenceThreshold", 0.9};

    // The chosen format's type identifier; absent: the first format offered.
    static constexpr platform::DefaultsKey<std::string_view> convertFormat{
        "com.mossgardener.convert.format", ""};
    // Read as stored: a value near none of the choices selects "High".
    static constexpr platform::DefaultsKey<double> convertQuality{
        "com.mossgardener.convert.quality", 0.85};
    // Pixels of the long edge; 0 is the original's size.
    static constexpr platform::DefaultsKey<std::int64_t> convertLongEdge{
        "com.mossgardener.convert.longEdge", 0};
    static constexpr platform::DefaultsKey<bool> convertKeepMetadata{
        "com.mossgardener.convert.keepMetadata", true};
};

}  // namespace quillmarsh
