// The orientation hook: the application installs at launch a C-callable
// lookup of the user rotation recorded for an image, and the develop code
// reads it through MGFileOrientationHint. Any thread; EXIF codes 1 to 8.
#pragma once

#include <cstdint>

namespace cameraraw {

extern "C" {

// Given a file path as UTF-8 text (null when there is none), the EXIF
// orientation 1 to 8 of the user rotation recorded for that file.
typedef int (*MGOrientationHook)(const char* utf8PathOrNull);

// Installs or replaces the hook; null removes it.
void MGSetOrientationHook(MGOrientationHook hook);
// Whether a hook is installed.
bool MGHasOrientationHook();

// The hook's answer when it lies in 1 to 8; 1 when no hook is installed, the
// path is null or empty, or the answer lies outside 1 to 8.
std::int32_t MGFileOrientationHint(const char* utf8PathOrNull);

}  // extern "C"

}  // namespace cameraraw
