/*
 * Turns a level record into compact JSON and back. `encoded` writes both dates, the state and the
 * format version, and leaves absent source facts out. `decode` insists on a JSON object, a
 * readable state and usable dates, and lets every other field be missing. The two readers above
 * them turn a wrong type into "absent", so one odd optional field does not cost the whole record.
 */
#include "app/cache/CacheMetadata.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

namespace quillmarsh {

namespace {

std::optional<double> readDate(const nlohmann::json& json, const char* key) {
    auto it = json.find(key);
    if (it == json.end() || !it->is_number()) return std::nullopt;
    const double value = it->get<double>();
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<std::int64_t> readInteger(const nlohmann::json& json, const char* key) {
    auto it = json.find(key);
    if (it == json.end()) return std::nullopt;
    if (it->is_number_integer()) return it->get<std::int64_t>();
    if (it->is_number_float()) {
        const double value = it->get<double>();
        if (std::isfinite(value) && value == std::trunc(value) && std::abs(value) < 9.0e15)
            return static_cast<std::int64_t>(value);
    }
    return std::nullopt;
}

}  // namespace

std::string CacheMetadata::encoded() const {
    nlohmann::ordered_json json;
    json["originalModificationDate"] = originalModificationDate;
    json["cacheCreationDate"] = cacheCreationDate;
    // Goes through text so that the state becomes an ordered value and keeps the key order of its
    // own dump.
    json["xmpTransform"] = nlohmann::ordered_json::parse(xmpTransform.toJSON().dump());
    json["formatVersion"] = formatVersion;
    if (sourceByteSize) json["sourceByteSize"] = *sourceByteSize;
    if (sourceWidth) json["sourceWidth"] = *sourceWidth;
    if (sourceHeight) json["sourceHeight"] = *sourceHeight;
    if (sourceOrientation) json["sourceOrientation"] = *sourceOrientation;
    return json.dump();
}

std::expected<CacheMetadata, std::string> CacheMetadata::decode(std::string_view text) {
    // With exceptions off, malformed text comes back as a discarded value instead of throwing.
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::unexpected("not a JSON object");
    auto state = json.contains("xmpTransform")
                     ? XMPTransformState::fromJSON(json.at("xmpTransform"))
                     : std::nullopt;
    if (!state) return std::unexpected("no readable xmpTransform");
    CacheMetadata record;
    record.xmpTransform = *state;
    record.modificationDate = readDate(json, "modificationDate");
    const auto original = readDate(json, "originalModificationDate");
    const auto created = readDate(json, "cacheCreationDate");
    // The pair counts only when both dates are there. With one of them missing, the older single
    // date fills both fields: a record holding just `modificationDate` 700.5 gets 700.5 twice.
    if (original && created) {
        record.originalModificationDate = *original;
        record.cacheCreationDate = *created;
    } else if (record.modificationDate) {
        record.originalModificationDate = *record.modificationDate;
        record.cacheCreationDate = *record.modificationDate;
    } else {
        return std::unexpected("Missing date information");
    }
    // A record without a version reads as 1. It still decodes, but matches neither 4 nor 4004 when
    // its validity is checked.
    record.formatVersion = readInteger(json, "formatVersion").value_or(1);
    record.sourceByteSize = readInteger(json, "sourceByteSize");
    record.sourceWidth = readInteger(json, "sourceWidth");
    record.sourceHeight = readInteger(json, "sourceHeight");
    record.sourceOrientation = readInteger(json, "sourceOrientation");
    return record;
}

}  // namespace quillmarsh
