// What every user of the image library in this folder shares: an owning
// pointer to its images and the taking of its per-thread error message.
#pragma once

#include <vips/vips.h>

#include <memory>
#include <string>

namespace platform {

struct VipsImageDeleter {
    void operator()(VipsImage* image) const {
        if (image) g_object_unref(image);
    }
};
using VipsImagePtr = std::unique_ptr<VipsImage, VipsImageDeleter>;

// Takes the library's message and clears it for the next caller on this thread.
inline std::string takeVipsError() {
    std::string text = vips_error_buffer();
    vips_error_clear();
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

}  // namespace platform
