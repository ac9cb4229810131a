#include "platform/HEIFColourTransfer.hpp"

#include "platform/HEIFPrimaryImage.hpp"

#include <string_view>
#include <vector>

namespace platform {

namespace {

// The primary image's nclx profile; none without one.
std::optional<heif_color_profile_nclx> nclxOf(const std::filesystem::path& path) {
    const auto image = openPrimaryHEIF(path);
    if (!image || !image->handle) return std::nullopt;
    heif_color_profile_nclx* nclx = nullptr;
    if (heif_image_handle_get_nclx_color_profile(image->handle.get(), &nclx).code !=
            heif_error_Ok ||
        !nclx)
        return std::nullopt;
    const heif_color_profile_nclx copy = *nclx;
    heif_nclx_color_profile_free(nclx);
    return copy;
}

}  // namespace

std::optional<ColourTransfer> heifColourTransfer(const std::filesystem::path& path) {
    const auto nclx = nclxOf(path);
    if (!nclx) return std::nullopt;
    switch (nclx->transfer_characteristics) {
        case heif_transfer_characteristic_ITU_R_BT_2100_0_PQ:
            return ColourTransfer::pq;
        case heif_transfer_characteristic_ITU_R_BT_2100_0_HLG:
            return ColourTransfer::hlg;
        default:
            return ColourTransfer::other;
    }
}

std::optional<ColourPrimaries> heifColourPrimaries(const std::filesystem::path& path) {
    const auto nclx = nclxOf(path);
    if (!nclx) return std::nullopt;
    switch (nclx->color_primaries) {
        case heif_color_primaries_ITU_R_BT_709_5:
            return ColourPrimaries::bt709;
        case heif_color_primaries_SMPTE_EG_432_1:
            return ColourPrimaries::displayP3;
        case heif_color_primaries_ITU_R_BT_2020_2_and_2100_0:
        case heif_color_primaries_unspecified:
            return ColourPrimaries::bt2020;
        default:
            return ColourPrimaries::other;
    }
}

bool heifHasGainMap(const std::filesystem::path& path) {
    static constexpr std::string_view gainMapType = "urn:com:apple:photo:2020:aux:hdrgainmap";
    const auto image = openPrimaryHEIF(path);
    if (!image || !image->handle) return false;
    heif_image_handle* main = image->handle.get();
    const int count = heif_image_handle_get_number_of_auxiliary_images(main, 0);
    if (count <= 0) return false;
    std::vector<heif_item_id> ids(static_cast<std::size_t>(count));
    const int listed = heif_image_handle_get_list_of_auxiliary_image_IDs(main, 0, ids.data(), count);
    for (int i = 0; i < listed; ++i) {
        heif_image_handle* auxiliary = nullptr;
        if (heif_image_handle_get_auxiliary_image_handle(main, ids[i], &auxiliary).code !=
                heif_error_Ok ||
            !auxiliary)
            continue;
        const char* type = nullptr;
        bool gainMap = false;
        if (heif_image_handle_get_auxiliary_type(auxiliary, &type).code == heif_error_Ok && type) {
            gainMap = std::string_view(type) == gainMapType;
            heif_image_handle_free_auxiliary_types(auxiliary, &type);
        }
        heif_image_handle_release(auxiliary);
        if (gainMap) return true;
    }
    return false;
}

}  // namespace platform
