#include "platform/cloud/server/FieldCodec.hpp"

#include <fmt/format.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/Base64.hpp"

namespace platform::cloud::server {

using nlohmann::json;

namespace {

struct Encoder {
    bool ok = true;

    json scalar(const std::string& v) { return v; }
    json scalar(std::int64_t v) { return v; }
    json scalar(bool v) { return std::int64_t{v ? 1 : 0}; }
    json scalar(double v) {
        if (!std::isfinite(v)) ok = false;
        return v;
    }
    json scalar(const Date& v) {
        if (!std::isfinite(v.secondsSinceReferenceDate)) ok = false;
        return v.secondsSinceReferenceDate;
    }
    json scalar(const Bytes& v) { return base64::encode(v); }
    json scalar(const Reference& v) {
        return {{"name", v.recordID.recordName}, {"action", static_cast<int>(v.action)}};
    }
    json scalar(const Asset& v) {
        auto content = v.content();
        if (!content) {
            ok = false;
            return nullptr;
        }
        return {{"sha256", content->sha256}, {"size", content->size}};
    }
};

constexpr const char* tagOf(ValueKind kind) {
    switch (kind) {
        case ValueKind::string:
            return "s";
        case ValueKind::int64:
            return "i";
        case ValueKind::real:
            return "d";
        case ValueKind::date:
            return "t";
        case ValueKind::bytes:
            return "y";
        case ValueKind::reference:
            return "r";
        case ValueKind::asset:
            return "a";
    }
    return "s";
}

struct Decoder {
    const std::function<Asset(AssetContent)>& asset;
    const RecordZoneID& zone;

    std::optional<FieldValue> scalar(const std::string& tag, const json& v) const {
        if (tag == "s" && v.is_string()) return FieldValue(v.get<std::string>());
        if (tag == "i" && v.is_number_integer()) return FieldValue(v.get<std::int64_t>());
        if (tag == "d" && v.is_number()) return FieldValue(v.get<double>());
        if (tag == "t" && v.is_number()) return FieldValue(Date::fromReference(v.get<double>()));
        if (tag == "y" && v.is_string()) {
            auto bytes = base64::decode(v.get_ref<const std::string&>());
            if (bytes) return FieldValue(std::move(*bytes));
        }
        if (tag == "r" && v.is_object() && v.contains("name") && v["name"].is_string() &&
            v.contains("action") && v["action"].is_number_integer()) {
            auto action = v["action"].get<int>() == 1 ? Reference::Action::deleteSelf
                                                      : Reference::Action::none;
            return FieldValue(Reference{RecordID{v["name"].get<std::string>(), zone}, action});
        }
        if (tag == "a" && v.is_object() && v.contains("sha256") && v["sha256"].is_string() &&
            v.contains("size") && v["size"].is_number_unsigned())
            return FieldValue(asset(
                AssetContent{v["sha256"].get<std::string>(), v["size"].get<std::uint64_t>()}));
        return std::nullopt;
    }

    template <class T>
    std::optional<FieldValue> list(const std::string& tag, const json& items) const {
        std::vector<T> out;
        for (const auto& item : items) {
            auto value = scalar(tag, item);
            if (!value || !std::holds_alternative<T>(*value)) return std::nullopt;
            out.push_back(std::get<T>(std::move(*value)));
        }
        return FieldValue(List(std::move(out)));
    }

    std::optional<FieldValue> value(const json& field) const {
        if (!field.is_object() || !field.contains("t") || !field["t"].is_string() ||
            !field.contains("v"))
            return std::nullopt;
        const auto& tag = field["t"].get_ref<const std::string&>();
        const auto& v = field["v"];
        if (tag != "l") return scalar(tag, v);
        if (!v.is_object() || !v.contains("et") || !v["et"].is_string() || !v.contains("v") ||
            !v["v"].is_array())
            return std::nullopt;
        const auto& et = v["et"].get_ref<const std::string&>();
        const auto& items = v["v"];
        if (et == "s") return list<std::string>(et, items);
        if (et == "i") return list<std::int64_t>(et, items);
        if (et == "d") return list<double>(et, items);
        if (et == "t") return list<Date>(et, items);
        if (et == "y") return list<Bytes>(et, items);
        if (et == "r") return list<Reference>(et, items);
        if (et == "a") return list<Asset>(et, items);
        return std::nullopt;
    }
};

}  // namespace

Result<std::string> encodeFields(const Fields& fields) {
    json object = json::object();
    Encoder encoder;
    for (const auto& [key, value] : fields) {
        FieldType type = fieldType(value);
        json encoded;
        if (const auto* list = std::get_if<List>(&value)) {
            json items = json::array();
            std::visit(
                [&](const auto& l) {
                    for (const auto& e : l) items.push_back(encoder.scalar(e));
                },
                *list);
            encoded = {{"t", "l"}, {"v", {{"et", tagOf(type.kind)}, {"v", std::move(items)}}}};
        } else {
            encoded = {{"t", tagOf(type.kind)},
                       {"v", std::visit(
                                 [&](const auto& v) -> json {
                                     if constexpr (std::is_same_v<std::decay_t<decltype(v)>, List>)
                                         return nullptr;
                                     else
                                         return encoder.scalar(v);
                                 },
                                 value)}};
        }
        if (!encoder.ok)
            return fail(CloudErrorCode::invalidArguments,
                        fmt::format("Invalid value for field '{}': not a finite number or an "
                                    "uploaded asset",
                                    key));
        object[key] = std::move(encoded);
    }
    return object.dump();
}

std::optional<Fields> decodeFields(std::string_view text,
                                   const std::function<Asset(AssetContent)>& asset,
                                   const RecordZoneID& zone) {
    json object = json::parse(text, nullptr, false);
    if (object.is_discarded() || !object.is_object()) return std::nullopt;
    Decoder decoder{asset, zone};
    Fields fields;
    for (const auto& [key, field] : object.items()) {
        auto value = decoder.value(field);
        if (!value) return std::nullopt;
        fields.emplace(key, std::move(*value));
    }
    return fields;
}

std::optional<std::string> indexText(const FieldValue& value) {
    if (const auto* s = std::get_if<std::string>(&value)) return "s:" + *s;
    if (const auto* i = std::get_if<std::int64_t>(&value)) return "i:" + std::to_string(*i);
    if (const auto* b = std::get_if<bool>(&value)) return std::string(*b ? "i:1" : "i:0");
    if (const auto* d = std::get_if<Date>(&value))
        return fmt::format("t:{}", d->secondsSinceReferenceDate);
    if (const auto* r = std::get_if<Reference>(&value)) return "r:" + r->recordID.recordName;
    return std::nullopt;
}

}  // namespace platform::cloud::server
