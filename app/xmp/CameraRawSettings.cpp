#include "app/xmp/CameraRawSettings.hpp"

#include <nlohmann/json.hpp>

namespace quillmarsh {

nlohmann::json RawCropRect::toJSON() const {
    return nlohmann::json{{"left", left}, {"top", top}, {"right", right}, {"bottom", bottom}};
}

std::optional<RawCropRect> RawCropRect::fromJSON(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    auto edge = [&](const char* key) -> std::optional<float> {
        auto it = json.find(key);
        if (it == json.end() || !it->is_number()) return std::nullopt;
        return it->get<float>();
    };
    auto l = edge("left"), t = edge("top"), r = edge("right"), b = edge("bottom");
    if (!l || !t || !r || !b) return std::nullopt;
    return RawCropRect{*l, *t, *r, *b};
}

}  // namespace quillmarsh
