#include "library-kit/remote/BTLibrarySnapshot.hpp"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <variant>

#include "library-kit/BTAssetID.hpp"
#include "platform/Base64.hpp"

namespace librarykit {
namespace {

using Json = nlohmann::json;

// --- writing: straight into one string, keys in declaration order ---

class SnapshotWriter {
public:
    std::string out;

    // A key of ours (plain ASCII).
    void key(std::string_view name) {
        if (needsComma_) out.push_back(',');
        out.push_back('"');
        out.append(name);
        out.append("\":");
        needsComma_ = true;
    }
    // A key from outside (a zone name), escaped as a text.
    void textKey(std::string_view name) {
        if (needsComma_) out.push_back(',');
        text(name);
        out.push_back(':');
        needsComma_ = true;
    }
    void open(char bracket) {
        out.push_back(bracket);
        needsComma_ = false;
    }
    void close(char bracket) {
        out.push_back(bracket);
        needsComma_ = true;
    }
    void element() {
        if (needsComma_) out.push_back(',');
        needsComma_ = true;
    }
    void text(std::string_view value) {
        bool plain = true;
        for (unsigned char c : value)
            if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) {
                plain = false;
                break;
            }
        if (plain) {
            out.push_back('"');
            out.append(value);
            out.push_back('"');
            return;
        }
        // Escapes and UTF-8 as the JSON library writes them; bytes that are
        // not UTF-8 (names from records may hold any) become U+FFFD.
        out.append(Json(std::string(value)).dump(-1, ' ', false, Json::error_handler_t::replace));
    }
    void integer(std::int64_t value) { out.append(std::to_string(value)); }
    void flag(bool value) { out.append(value ? "true" : "false"); }
    void number(double value) {
        char buffer[32];
        if (!std::isfinite(value)) value = 0;  // JSON has no NaN or infinity
        auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
        out.append(buffer, error == std::errc() ? end : buffer);
    }
    void field(std::string_view name, std::string_view value) { key(name), text(value); }
    void field(std::string_view name, std::int64_t value) { key(name), integer(value); }
    void field(std::string_view name, bool value) { key(name), flag(value); }
    void field(std::string_view name, platform::Date value) {
        key(name), number(value.secondsSinceReferenceDate);
    }
    void field(std::string_view name, const std::optional<platform::Date>& value) {
        if (value) field(name, *value);
    }
    void field(std::string_view name, const platform::UUID& value) {
        field(name, std::string_view(uppercaseUUIDString(value)));
    }

private:
    bool needsComma_ = false;
};

void writeFolder(SnapshotWriter& w, const BTRemoteFolder& folder) {
    w.open('{');
    w.field("id", folder.id);
    w.field("zoneName", folder.zoneName);
    w.field("displayName", folder.displayName);
    w.field("displayPath", folder.displayPath);
    w.field("rootName", folder.rootName);
    w.field("deviceID", folder.deviceID);
    w.field("deviceName", folder.deviceName);
    w.field("photoCount", folder.photoCount);
    w.field("totalBytes", folder.totalBytes);
    w.field("modifiedAt", folder.modifiedAt);
    w.close('}');
}

void writePhoto(SnapshotWriter& w, const BTRemotePhoto& photo) {
    w.open('{');
    w.field("id", photo.id);
    w.field("folderID", photo.folderID);
    w.field("zoneName", photo.zoneName);
    w.field("fileName", photo.fileName);
    w.field("relativePath", photo.relativePath);
    w.field("deviceID", photo.deviceID);
    w.field("byteSize", photo.byteSize);
    w.field("fileModifiedAt", photo.fileModifiedAt);
    w.field("contentFingerprint", photo.contentFingerprint);
    w.field("pixelWidth", photo.pixelWidth);
    w.field("pixelHeight", photo.pixelHeight);
    w.field("captureDate", photo.captureDate);
    w.field("rating", photo.rating);
    if (photo.label) w.field("label", std::string_view(*photo.label));
    w.field("hasProxy", photo.hasProxy);
    w.field("xmpModifiedAt", photo.xmpModifiedAt);
    w.field("modifiedAt", photo.modifiedAt);
    w.close('}');
}

// --- reading: one pass of the parser's events into the values ---

// A scalar as the parser hands it over.
using Scalar = std::variant<std::monostate, bool, std::int64_t, double, std::string>;

enum class FieldKind { text, uuid, integer, date, flag };
struct FieldSpec {
    std::string_view name;
    FieldKind kind;
    bool required;
};

constexpr FieldSpec kFolderFields[] = {
    {"id", FieldKind::uuid, true},
    {"zoneName", FieldKind::text, true},
    {"displayName", FieldKind::text, true},
    {"displayPath", FieldKind::text, true},
    {"rootName", FieldKind::text, true},
    {"deviceID", FieldKind::text, true},
    {"deviceName", FieldKind::text, true},
    {"photoCount", FieldKind::integer, true},
    {"totalBytes", FieldKind::integer, true},
    {"modifiedAt", FieldKind::date, false},
};
constexpr FieldSpec kPhotoFields[] = {
    {"id", FieldKind::uuid, true},
    {"folderID", FieldKind::uuid, true},
    {"zoneName", FieldKind::text, true},
    {"fileName", FieldKind::text, true},
    {"relativePath", FieldKind::text, true},
    {"deviceID", FieldKind::text, true},
    {"byteSize", FieldKind::integer, true},
    {"fileModifiedAt", FieldKind::date, true},
    {"contentFingerprint", FieldKind::text, true},
    {"pixelWidth", FieldKind::integer, true},
    {"pixelHeight", FieldKind::integer, true},
    {"captureDate", FieldKind::date, false},
    {"rating", FieldKind::integer, true},
    {"label", FieldKind::text, false},
    {"hasProxy", FieldKind::flag, true},
    {"xmpModifiedAt", FieldKind::date, false},
    {"modifiedAt", FieldKind::date, false},
};

// The value a field of `kind` takes from `scalar`: none for a null (absent),
// false for a value of the wrong type.
struct FieldValue {
    bool ok = true;
    bool present = false;
    std::string text;
    platform::UUID uuid;
    std::int64_t integer = 0;
    double real = 0;
    bool flag = false;
};

FieldValue convert(FieldKind kind, Scalar& scalar) {
    FieldValue v;
    if (std::holds_alternative<std::monostate>(scalar)) return v;
    v.present = true;
    switch (kind) {
        case FieldKind::text:
            if (auto* t = std::get_if<std::string>(&scalar))
                v.text = std::move(*t);
            else
                v.ok = false;
            break;
        case FieldKind::uuid: {
            auto* t = std::get_if<std::string>(&scalar);
            auto parsed = t ? platform::UUID::parse(*t) : std::nullopt;
            if (parsed)
                v.uuid = *parsed;
            else
                v.ok = false;
            break;
        }
        case FieldKind::integer:
            if (auto* i = std::get_if<std::int64_t>(&scalar))
                v.integer = *i;
            else
                v.ok = false;
            break;
        case FieldKind::date:
            if (auto* i = std::get_if<std::int64_t>(&scalar))
                v.real = double(*i);
            else if (auto* d = std::get_if<double>(&scalar))
                v.real = *d;
            else
                v.ok = false;
            break;
        case FieldKind::flag:
            if (auto* b = std::get_if<bool>(&scalar))
                v.flag = *b;
            else
                v.ok = false;
            break;
    }
    return v;
}

std::optional<platform::Date> dateIf(const FieldValue& v) {
    if (!v.present) return std::nullopt;
    return platform::Date::fromReference(v.real);
}

void assign(BTRemoteFolder& f, std::size_t field, FieldValue& v) {
    switch (field) {
        case 0:
            f.id = v.uuid;
            break;
        case 1:
            f.zoneName = std::move(v.text);
            break;
        case 2:
            f.displayName = std::move(v.text);
            break;
        case 3:
            f.displayPath = std::move(v.text);
            break;
        case 4:
            f.rootName = std::move(v.text);
            break;
        case 5:
            f.deviceID = std::move(v.text);
            break;
        case 6:
            f.deviceName = std::move(v.text);
            break;
        case 7:
            f.photoCount = v.integer;
            break;
        case 8:
            f.totalBytes = v.integer;
            break;
        case 9:
            f.modifiedAt = dateIf(v);
            break;
        default:
            break;
    }
}

void assign(BTRemotePhoto& p, std::size_t field, FieldValue& v) {
    switch (field) {
        case 0:
            p.id = v.uuid;
            break;
        case 1:
            p.folderID = v.uuid;
            break;
        case 2:
            p.zoneName = std::move(v.text);
            break;
        case 3:
            p.fileName = std::move(v.text);
            break;
        case 4:
            p.relativePath = std::move(v.text);
            break;
        case 5:
            p.deviceID = std::move(v.text);
            break;
        case 6:
            p.byteSize = v.integer;
            break;
        case 7:
            p.fileModifiedAt = platform::Date::fromReference(v.real);
            break;
        case 8:
            p.contentFingerprint = std::move(v.text);
            break;
        case 9:
            p.pixelWidth = v.integer;
            break;
        case 10:
            p.pixelHeight = v.integer;
            break;
        case 11:
            p.captureDate = dateIf(v);
            break;
        case 12:
            p.rating = v.integer;
            break;
        case 13:
            p.label = v.present ? std::optional<std::string>(std::move(v.text)) : std::nullopt;
            break;
        case 14:
            p.hasProxy = v.flag;
            break;
        case 15:
            p.xmpModifiedAt = dateIf(v);
            break;
        case 16:
            p.modifiedAt = dateIf(v);
            break;
        default:
            break;
    }
}

// Follows the parser's events through the snapshot's fixed shape; any event
// the shape does not allow stops the parse. Unknown keys are passed over.
class SnapshotReader final : public nlohmann::json_sax<Json> {
public:
    BTLibrarySnapshot snapshot;
    bool sawTokens = false, sawFolders = false, sawPhotos = false;

    bool null() override { return scalar(std::monostate{}); }
    bool boolean(bool value) override { return scalar(value); }
    bool number_integer(number_integer_t value) override { return scalar(std::int64_t(value)); }
    bool number_unsigned(number_unsigned_t value) override {
        if (value > std::uint64_t(INT64_MAX)) return scalar(double(value));
        return scalar(std::int64_t(value));
    }
    bool number_float(number_float_t value, const string_t&) override {
        return scalar(double(value));
    }
    bool string(string_t& value) override { return scalar(std::move(value)); }
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override {
        if (skipping()) return true;
        switch (place_) {
            case Place::start:
                place_ = Place::top;
                return true;
            case Place::topValue:
                if (topKey_ == TopKey::tokens)
                    return sawTokens = true, place_ = Place::tokens, true;
                return false;
            case Place::folderArray:
                return beginItem(Place::folderItem, std::size(kFolderFields));
            case Place::photoArray:
                return beginItem(Place::photoItem, std::size(kPhotoFields));
            default:
                return false;
        }
    }
    bool end_object() override {
        if (skipped()) return true;
        switch (place_) {
            case Place::top:
                place_ = Place::done;
                return sawTokens && sawFolders && sawPhotos;
            case Place::tokens:
                place_ = Place::top;
                return true;
            case Place::folderItem:
                return endItem(kFolderFields, Place::folderArray);
            case Place::photoItem:
                return endItem(kPhotoFields, Place::photoArray);
            default:
                return false;
        }
    }
    bool start_array(std::size_t) override {
        if (skipping()) return true;
        if (place_ == Place::topValue) {
            if (topKey_ == TopKey::folders)
                return sawFolders = true, place_ = Place::folderArray, true;
            if (topKey_ == TopKey::photos)
                return sawPhotos = true, place_ = Place::photoArray, true;
            return false;
        }
        return false;
    }
    bool end_array() override {
        if (skipped()) return true;
        if (place_ == Place::folderArray || place_ == Place::photoArray) {
            place_ = Place::top;
            return true;
        }
        return false;
    }
    bool key(string_t& name) override {
        if (skip_ > 0) return true;
        switch (place_) {
            case Place::top:
                place_ = Place::topValue;
                topKey_ = name == "userRecordName" ? TopKey::user
                          : name == "tokens"       ? TopKey::tokens
                          : name == "folders"      ? TopKey::folders
                          : name == "photos"       ? TopKey::photos
                                                   : TopKey::other;
                if (topKey_ == TopKey::other) skipValue(Place::top);
                return true;
            case Place::tokens:
                tokenZone_ = std::move(name);
                place_ = Place::tokenValue;
                return true;
            case Place::folderItem:
                return itemKey(kFolderFields, name);
            case Place::photoItem:
                return itemKey(kPhotoFields, name);
            default:
                return false;
        }
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    enum class Place {
        start,
        top,
        topValue,
        tokens,
        tokenValue,
        folderArray,
        folderItem,
        photoArray,
        photoItem,
        itemValue,
        done
    };
    enum class TopKey { user, tokens, folders, photos, other };

    // The value under an unknown key is passed over whole, then the reader
    // goes on at `back`.
    void skipValue(Place back) {
        skipValue_ = true;
        returnPlace_ = back;
    }
    // At the start of a container: whether it is (inside) a skipped value.
    bool skipping() {
        if (skipValue_) {
            skipValue_ = false;
            skip_ = 1;
            return true;
        }
        if (skip_ > 0) return ++skip_, true;
        return false;
    }
    // At the end of a container: whether it closed (inside) a skipped value.
    bool skipped() {
        if (skip_ == 0) return false;
        if (--skip_ == 0) place_ = returnPlace_;
        return true;
    }

    bool scalar(Scalar value) {
        if (skip_ > 0) return true;
        if (skipValue_) {
            skipValue_ = false;
            place_ = returnPlace_;
            return true;
        }
        switch (place_) {
            case Place::topValue:
                place_ = Place::top;
                if (topKey_ == TopKey::other) return true;
                if (topKey_ != TopKey::user) return false;
                if (auto* text = std::get_if<std::string>(&value))
                    snapshot.userRecordName = std::move(*text);
                else if (!std::holds_alternative<std::monostate>(value))
                    return false;
                return true;
            case Place::tokenValue: {
                place_ = Place::tokens;
                auto* text = std::get_if<std::string>(&value);
                auto bytes = text ? platform::base64::decode(*text) : std::nullopt;
                if (!bytes) return false;
                snapshot.tokens[tokenZone_] = std::move(*bytes);
                return true;
            }
            case Place::itemValue: {
                place_ = itemPlace_;
                auto converted = convert(fieldKind_, value);
                if (!converted.ok) return false;
                if (converted.present) seen_[field_] = true;
                if (itemPlace_ == Place::folderItem)
                    assign(folder_, field_, converted);
                else
                    assign(photo_, field_, converted);
                return true;
            }
            default:
                return false;
        }
    }

    bool beginItem(Place item, std::size_t fields) {
        place_ = item;
        seen_.assign(fields, false);
        if (item == Place::folderItem)
            folder_ = {};
        else
            photo_ = {};
        return true;
    }
    template <std::size_t N>
    bool itemKey(const FieldSpec (&specs)[N], const std::string& name) {
        itemPlace_ = place_;
        place_ = Place::itemValue;
        unknownField_ = true;
        for (std::size_t i = 0; i < N; ++i)
            if (specs[i].name == name) {
                field_ = i;
                fieldKind_ = specs[i].kind;
                unknownField_ = false;
                break;
            }
        if (unknownField_) {
            place_ = itemPlace_;
            skipValue(itemPlace_);
        }
        return true;
    }
    template <std::size_t N>
    bool endItem(const FieldSpec (&specs)[N], Place array) {
        for (std::size_t i = 0; i < N; ++i)
            if (specs[i].required && !seen_[i]) return false;
        if (place_ == Place::folderItem)
            snapshot.folders.push_back(std::move(folder_));
        else
            snapshot.photos.push_back(std::move(photo_));
        place_ = array;
        return true;
    }

    Place place_ = Place::start;
    Place itemPlace_ = Place::folderItem;
    Place returnPlace_ = Place::top;
    TopKey topKey_ = TopKey::other;
    std::string tokenZone_;
    std::size_t field_ = 0;
    FieldKind fieldKind_ = FieldKind::text;
    bool unknownField_ = false;
    bool skipValue_ = false;
    int skip_ = 0;
    std::vector<bool> seen_;
    BTRemoteFolder folder_;
    BTRemotePhoto photo_;
};

std::optional<Json> parseObject(std::string_view text) {
    Json parsed = Json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    return parsed;
}

}  // namespace

std::string BTLibrarySnapshot::encode() const {
    SnapshotWriter w;
    w.out.reserve(256 + folders.size() * 320 + photos.size() * 520);
    w.open('{');
    if (userRecordName) w.field("userRecordName", std::string_view(*userRecordName));
    w.key("tokens");
    w.open('{');
    for (const auto& [zone, bytes] : tokens) {
        w.textKey(zone);
        w.text(platform::base64::encode(bytes));
    }
    w.close('}');
    w.key("folders");
    w.open('[');
    for (const auto& folder : folders) w.element(), writeFolder(w, folder);
    w.close(']');
    w.key("photos");
    w.open('[');
    for (const auto& photo : photos) w.element(), writePhoto(w, photo);
    w.close(']');
    w.close('}');
    return std::move(w.out);
}

std::optional<BTLibrarySnapshot> BTLibrarySnapshot::decode(std::string_view text) {
    SnapshotReader reader;
    if (!Json::sax_parse(text, &reader)) return std::nullopt;
    return std::move(reader.snapshot);
}

std::map<std::string, platform::cloud::Bytes> archiveChangeTokens(
    const std::map<std::string, platform::cloud::ServerChangeToken>& tokens) {
    std::map<std::string, platform::cloud::Bytes> archived;
    for (const auto& [zone, token] : tokens)
        archived.emplace(zone, platform::cloud::TokenArchive::encode(token));
    return archived;
}

std::map<std::string, platform::cloud::ServerChangeToken> unarchiveChangeTokens(
    const std::map<std::string, platform::cloud::Bytes>& archived) {
    std::map<std::string, platform::cloud::ServerChangeToken> tokens;
    for (const auto& [zone, bytes] : archived)
        if (auto token = platform::cloud::TokenArchive::decode(bytes)) tokens.emplace(zone, *token);
    return tokens;
}

std::string BTProxyMeta::encode() const {
    SnapshotWriter w;
    w.open('{');
    w.field("longEdge", longEdge);
    w.field("isHDR", isHDR);
    w.close('}');
    return std::move(w.out);
}

std::optional<BTProxyMeta> BTProxyMeta::decode(std::string_view text) {
    auto parsed = parseObject(text);
    if (!parsed) return std::nullopt;
    auto edge = parsed->find("longEdge");
    auto hdr = parsed->find("isHDR");
    if (edge == parsed->end() || hdr == parsed->end() || !hdr->is_boolean() ||
        !(edge->is_number_integer() &&
          (!edge->is_number_unsigned() || edge->get<std::uint64_t>() <= std::uint64_t(INT64_MAX))))
        return std::nullopt;
    return BTProxyMeta{edge->get<std::int64_t>(), hdr->get<bool>()};
}

}  // namespace librarykit
