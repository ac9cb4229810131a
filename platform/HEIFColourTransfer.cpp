#include "platform/HEIFColourTransfer.hpp"

#include "platform/HEIFPrimaryImage.hpp"

namespace platform {

std::optional<ColourTransfer> heifColourTransfer(const std::filesystem::path& path) {
    const auto image = openPrimaryHEIF(path);
    if (!image || !image->handle) return std::nullopt;
    heif_color_profile_nclx* nclx = nullptr;
    if (heif_image_handle_get_nclx_color_profile(image->handle.get(), &nclx).code !=
            heif_error_Ok ||
        !nclx)
        return std::nullopt;
    const auto transfer = nclx->transfer_characteristics;
    heif_nclx_color_profile_free(nclx);
    switch (transfer) {
        case heif_transfer_characteristic_ITU_R_BT_2100_0_PQ:
            return ColourTransfer::pq;
        case heif_transfer_characteristic_ITU_R_BT_2100_0_HLG:
            return ColourTransfer::hlg;
        default:
            return ColourTransfer::other;
    }
}

}  // namespace platform
