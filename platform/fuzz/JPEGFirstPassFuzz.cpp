// libFuzzer target: the first-pass reader of progressive JPEGs over any bytes.
// It must never crash, hang or read out of bounds, and a picture it returns
// must hold exactly its rows.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/JPEGFirstPass.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = memfd_create("first-pass", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (::write(fd, data, size) != static_cast<ssize_t>(size)) {
        ::close(fd);
        return 0;
    }
    const auto pass = platform::readJPEGFirstPass("/proc/self/fd/" + std::to_string(fd));
    ::close(fd);
    if (pass && (pass->width <= 0 || pass->height <= 0 || (pass->bands != 1 && pass->bands != 3) ||
                 pass->pixels.size() != std::size_t(pass->width) * std::size_t(pass->height) *
                                            std::size_t(pass->bands)))
        std::abort();
    return 0;
}
