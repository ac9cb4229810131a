// The JPEG library's C interface. Its header uses size_t and FILE without
// declaring them, so they come first; every file that calls the library
// includes this header, never jpeglib.h itself.
#pragma once

// clang-format off
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
// clang-format on
