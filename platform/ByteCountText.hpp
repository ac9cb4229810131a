// Byte counts as a file manager writes them: decimal units, "Zero KB",
// "1 byte", "340 bytes", "12 KB", "25.3 MB", "1.24 GB" (C-locale digits).
// Pure; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct ByteCountText {
    static std::string file(std::int64_t bytes);
};

}  // namespace platform
