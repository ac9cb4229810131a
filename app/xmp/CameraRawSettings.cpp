/*
 * Orders the property table by where each member lies in the record, once, and converts crop
 * rectangles to and from JSON.
 */
#include "app/xmp/CameraRawSettings.hpp"

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <variant>

namespace quillmarsh {

const CameraRawFieldsInDeclarationOrder::Fields& CameraRawFieldsInDeclarationOrder::fields() {
    // Members lie in a record in the order they are declared.
    static const Fields sorted = [] {
        const CameraRawSettings record;
        auto place = [&](const CameraRawField& field) {
            return std::visit(
                [&](auto member) { return static_cast<const void*>(&(record.*member)); },
                field.member);
        };
        Fields fields = cameraRawTable;
        // Sorts by member address, for which std::less<> guarantees a total order. The table lists
        // exposure2012 before exposure, but the record declares exposure first, so it comes first
        // here.
        std::ranges::sort(fields, std::less<>{}, place);
        return fields;
    }();
    return sorted;
}

nlohmann::json RawCropRect::toJSON() const {
    return nlohmann::json{{"left", left}, {"top", top}, {"right", right}, {"bottom", bottom}};
}

std::optional<RawCropRect> RawCropRect::fromJSON(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    auto edge = [&](const char* key) -> std::optional<float> {
        auto it = json.find(key);
        // Integers count as numbers, so a JSON 1 reads as 1.0f, while the text "1" leaves the
        // whole result empty.
        if (it == json.end() || !it->is_number()) return std::nullopt;
        return it->get<float>();
    };
    auto l = edge("left"), t = edge("top"), r = edge("right"), b = edge("bottom");
    if (!l || !t || !r || !b) return std::nullopt;
    return RawCropRect{*l, *t, *r, *b};
}

}  // namespace quillmarsh
