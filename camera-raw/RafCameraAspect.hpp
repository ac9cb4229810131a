// The camera's aspect ratio as a Fujifilm RAF header records it, for the
// crop of a file whose sensor frame differs from its pictures. Pure; any
// thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cameraraw {

// The camera's aspect ratio from a RAF header (0 when the bytes are no RAF or
// hold no valid entry).
float rafCameraAspect(const std::vector<std::uint8_t>& bytes);
float rafCameraAspectOfFile(const std::string& path);

}  // namespace cameraraw
