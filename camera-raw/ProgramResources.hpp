// The folder of the program's own resources (base LUTs, colour profiles): the
// folder that holds the running executable. Any thread.
#pragma once

#include <filesystem>

namespace cameraraw {

// Empty when the executable's path cannot be read.
std::filesystem::path programResourceFolder();

}  // namespace cameraraw
