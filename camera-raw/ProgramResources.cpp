/*
 * Follows the Linux link /proc/self/exe to the running executable and returns the folder holding
 * it.
 */
#include "camera-raw/ProgramResources.hpp"

namespace cameraraw {

std::filesystem::path programResourceFolder() {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path{} : executable.parent_path();
}

}  // namespace cameraraw
