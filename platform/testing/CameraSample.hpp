// The camera RAW file the tests and benchmarks develop: the one sample the
// distribution ships (package rawtran-doc, installed by scripts/deps).
#pragma once

namespace platform::testing {

inline constexpr const char* cameraRawSample = "/usr/share/doc/rawtran/IMG_5952.CR2";

}  // namespace platform::testing
