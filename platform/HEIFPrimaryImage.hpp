// What the readers of HEIF files in this folder share: the file opened
// through the codec with its primary image's handle.
#pragma once

#include <libheif/heif.h>

#include <filesystem>
#include <memory>
#include <optional>

namespace platform {

struct HEIFPrimaryImage {
    std::unique_ptr<heif_context, decltype(&heif_context_free)> context{nullptr, &heif_context_free};
    std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle{
        nullptr, &heif_image_handle_release};
    // Whether the codec can decode the file's pictures or only read its boxes.
    bool decodable = false;
};

// None for a file that is not HEIF or does not open.
std::optional<HEIFPrimaryImage> openPrimaryHEIF(const std::filesystem::path& path);

}  // namespace platform
