// What a file is by its name: the camera RAW extensions, which files are
// sidecars and how a sidecar is named, extensions in lower case, and the
// sizes of the image cache's levels. Constant data and pure functions; any
// thread. Extensions are ASCII, lower-case, without dot.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/URL.hpp"

namespace platform {

// A fixed set of strings, searched linearly (the sets are small).
template <std::size_t N>
struct ConstantSet {
    std::array<std::string_view, N> items;

    constexpr bool contains(std::string_view value) const {
        for (std::string_view item : items)
            if (item == value) return true;
        return false;
    }
    constexpr std::size_t size() const { return N; }
    constexpr auto begin() const { return items.begin(); }
    constexpr auto end() const { return items.end(); }
};

namespace FileFacts {

// clang-format off
inline constexpr ConstantSet<11> cameraRawExtensions{{
    "cr2", "cr3", "nef", "arw", "raf", "dng", "orf", "rw2", "pef", "srw", "kdc"}};
inline constexpr ConstantSet<2> sidecarExtensions{{"xmp", "acr"}};
// clang-format on

// The images that keep a sidecar beside them, in the order a sidecar's image
// is looked for by its base name: camera RAW (alphabetical), then the others.
inline constexpr ConstantSet<21> imageExtensionsWithSidecars = [] {
    constexpr std::array<std::string_view, 10> others{"raw", "jpg", "jpeg", "png",  "tiff",
                                                      "tif", "bmp", "gif",  "heic", "heif"};
    ConstantSet<21> all{};
    auto out = std::ranges::copy(cameraRawExtensions.items, all.items.begin()).out;
    std::ranges::sort(all.items.begin(), out);
    std::ranges::copy(others, out);
    return all;
}();

// The image cache's levels: pixels of the longer side, smallest first.
inline constexpr std::array<int, 4> cacheLevelSizes{256, 512, 1024, 2048};

// ASCII lower case; other bytes stay as they are.
std::string lowercased(std::string_view extension);
// The URL's extension (URL::pathExtension) in lower case; "" without one.
std::string lowercasedExtension(const URL& url);

// Each compares without regard to ASCII case.
bool isCameraRawExtension(std::string_view extension);
bool isSidecarExtension(std::string_view extension);  // "xmp" or "acr"
bool isSidecar(const URL& url);

// The file name of `base`'s sidecar of this kind: "IMG_0001.xmp".
std::string sidecarName(std::string_view base, std::string_view extension = "xmp");

}  // namespace FileFacts

}  // namespace platform
