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

// Opens the file through a source of its own: the library's cache of files
// opened by name would answer with an earlier version of a file that was
// replaced since. Null on failure, the message left in the library's buffer.
inline VipsImagePtr openVipsImageUncached(const char* path) {
    VipsSource* source = vips_source_new_from_file(path);
    if (!source) return nullptr;
    VipsImagePtr image(vips_image_new_from_source(source, "", nullptr));
    g_object_unref(source);
    return image;
}

}  // namespace platform
