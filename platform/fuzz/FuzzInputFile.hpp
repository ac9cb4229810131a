// For fuzz targets over readers that take a path: each input is written to
// one file of the process's own (in /dev/shm when there is one), replaced
// whole for every input.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace platform::fuzz {

// The folder of this process's inputs, made once.
inline const std::filesystem::path& inputFolder() {
    static const std::filesystem::path folder = [] {
        std::error_code error;
        std::filesystem::path base = std::filesystem::is_directory("/dev/shm", error)
                                         ? std::filesystem::path("/dev/shm")
                                         : std::filesystem::temp_directory_path();
        auto path = base / ("qm-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path, error);
        return path;
    }();
    return folder;
}

// Writes the input to `name` in that folder and gives its path.
inline std::filesystem::path inputFile(const std::uint8_t* data, std::size_t size,
                                       const std::string& name) {
    auto path = inputFolder() / name;
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    return path;
}

}  // namespace platform::fuzz
