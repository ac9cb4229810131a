/*
 * Stores names of arbitrary bytes in JSON and reads them back unchanged. The writers store a
 * readable text and add base64 bytes only where that text lost something; the readers prefer bytes
 * that decode and fall back to the text. Single names and lists keep the bytes under a sibling
 * key, while dictionary members keep them inside the member's value, because there the key itself
 * is the name.
 */
#include "platform/PathJSON.hpp"

#include <nlohmann/json.hpp>

#include "platform/Base64.hpp"
#include "platform/Text.hpp"

namespace platform::pathjson {

namespace {

using nlohmann::json;

constexpr std::string_view memberBytesKey = "pathBytes";

std::string bytesText(std::string_view name) {
    return base64::encode(
        std::span(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()));
}

// Null, another type or text that does not decode gives none, which the readers take as "use the
// text".
std::optional<std::string> bytesFrom(const json& value) {
    if (!value.is_string()) return std::nullopt;
    auto bytes = base64::decode(value.get_ref<const std::string&>());
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

}  // namespace

std::string bytesKey(std::string_view key) {
    return std::string(key) + "Bytes";
}

std::string text(std::string_view name) {
    if (Text::isValidUTF8(name)) return std::string(name);
    std::string out;
    out.reserve(name.size() + 8);
    for (std::size_t i = 0; i < name.size();) {
        const auto lead = static_cast<unsigned char>(name[i]);
        // The lead byte gives the sequence length; 0 marks a byte that cannot start one, such as a
        // continuation byte, 0xC0 or 0xF5.
        const std::size_t length = lead < 0x80                    ? 1
                                   : lead >= 0xC2 && lead <= 0xDF ? 2
                                   : lead >= 0xE0 && lead <= 0xEF ? 3
                                   : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                                  : 0;
        if (length > 0 && i + length <= name.size() && Text::isValidUTF8(name.substr(i, length))) {
            out.append(name.substr(i, length));
            i += length;
        } else {
            // Only one byte is skipped, so valid text right after a broken sequence survives: E2
            // 82 41 becomes two U+FFFD and "A".
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

void put(json& object, std::string_view key, std::string_view name) {
    object[std::string(key)] = text(name);
    if (!Text::isValidUTF8(name)) object[bytesKey(key)] = bytesText(name);
}

std::optional<std::string> get(const json& object, std::string_view key) {
    const auto it = object.find(std::string(key));
    // The text must be there even when the bytes are; bytes alone do not make a name.
    if (it == object.end() || !it->is_string()) return std::nullopt;
    if (const auto bytes = object.find(bytesKey(key)); bytes != object.end())
        if (auto name = bytesFrom(*bytes)) return name;
    return it->get<std::string>();
}

void putList(json& object, std::string_view key, const std::vector<std::string>& names) {
    json texts = json::array();
    json bytes = json::array();
    bool anyBytes = false;
    for (const std::string& name : names) {
        texts.push_back(text(name));
        if (Text::isValidUTF8(name)) {
            // The null holds the position, so that index i means the same name in both arrays.
            bytes.push_back(nullptr);
        } else {
            bytes.push_back(bytesText(name));
            anyBytes = true;
        }
    }
    object[std::string(key)] = std::move(texts);
    if (anyBytes) object[bytesKey(key)] = std::move(bytes);
}

std::optional<std::vector<std::string>> getList(const json& object, std::string_view key) {
    const auto it = object.find(std::string(key));
    if (it == object.end() || !it->is_array()) return std::nullopt;
    std::vector<std::string> names;
    names.reserve(it->size());
    for (const json& item : *it) {
        if (!item.is_string()) return std::nullopt;
        names.push_back(item.get<std::string>());
    }
    // Bytes of another length belong to another list: the texts stand.
    const auto bytes = object.find(bytesKey(key));
    // Each position falls back by itself: a null or undecodable entry leaves the text already in
    // names[i].
    if (bytes != object.end() && bytes->is_array() && bytes->size() == names.size())
        for (std::size_t i = 0; i < names.size(); ++i)
            if (auto name = bytesFrom((*bytes)[i])) names[i] = std::move(*name);
    return names;
}

void putMember(json& dictionary, std::string_view name, json value) {
    // Two names may give one text, and a name that is UTF-8 may be that
    // text: a name that is UTF-8 keeps its own, the others take a number
    // after it.
    auto place = [&dictionary](const std::string& base, json member) {
        std::string key = base;
        // Numbers start at 2 and go up to the first free key: "a", "a 2", "a 3".
        for (int n = 2; dictionary.contains(key); ++n) key = base + " " + std::to_string(n);
        dictionary[key] = std::move(member);
    };
    if (Text::isValidUTF8(name)) {
        const std::string key(name);
        // A key whose memberName differs belongs to a name that is not UTF-8 and only borrowed
        // this text. It gives up the key and moves to a numbered one, still carrying its bytes, so
        // its name is not lost. If the names agree, the new value replaces the old below.
        if (auto it = dictionary.find(key); it != dictionary.end() && memberName(key, *it) != key) {
            json moved = std::move(*it);
            *it = std::move(value);
            place(key, std::move(moved));
            return;
        }
        dictionary[key] = std::move(value);
        return;
    }
    // Needs `value` to be an object or null; nlohmann throws when a string key is used on another
    // type.
    value[std::string(memberBytesKey)] = bytesText(name);
    place(text(name), std::move(value));
}

std::string memberName(const std::string& key, const json& value) {
    if (value.is_object())
        if (const auto bytes = value.find(std::string(memberBytesKey)); bytes != value.end())
            if (auto name = bytesFrom(*bytes)) return *name;
    return key;
}

std::string dump(const json& document, int indent) {
    return document.dump(indent, ' ', false, json::error_handler_t::replace);
}

}  // namespace platform::pathjson
