/*
 * Implements the asset handle and the functions that classify, name and measure field values. An
 * asset is local exactly while it has no content_, and that one test decides how it is compared
 * and how it reaches a file: a local one checks its path, a server one asks its source. The value
 * functions visit the variant and, for a list, the inner variant too, so a list has an element
 * kind even when empty. Type names are written and parsed through one shared table.
 */
#include "platform/cloud/values/FieldValue.hpp"

#include <array>
#include <utility>

namespace platform::cloud {

Asset::Asset(std::filesystem::path file) : file_(std::move(file)) {}

Asset Asset::server(Environment environment, std::string owner, AssetContent content,
                    std::shared_ptr<const AssetSource> source) {
    Asset asset;
    // Setting the content is what turns isLocal() false; file_ stays empty for a server handle.
    asset.content_ = std::move(content);
    asset.environment_ = environment;
    asset.owner_ = std::move(owner);
    asset.source_ = std::move(source);
    return asset;
}

// Passes the default stop token, which never asks to stop, so a caller that must be able to cancel
// or learn the reason for a failure uses materialize.
std::optional<URL> Asset::fileURL() const {
    auto url = materialize();
    if (!url) return std::nullopt;
    return *url;
}

Result<URL> Asset::materialize(Stop stop, Progress progress) const {
    if (isLocal()) {
        std::error_code ec;
        // With the error_code overload a failing lookup does not throw; a missing path, a
        // directory and an unreadable path all end as 16.
        if (!std::filesystem::is_regular_file(file_, ec))
            return fail(CloudErrorCode::assetFileNotFound);
        return URL::fileURL(file_.string());
    }
    // Only server assets heed the stop token and progress; a stop already requested wins over a
    // missing source.
    if (stop.stop_requested()) return fail(CloudErrorCode::operationCancelled);
    if (!source_) return fail(CloudErrorCode::assetFileNotFound);
    return source_->materialize(*this, stop, progress);
}

std::optional<AssetContent> Asset::content() const {
    return content_;
}

bool Asset::operator==(const Asset& other) const {
    // Past this test both sides are of one sort, so content_ holds a value on both when it is read
    // below. Size and source take no part in the comparison.
    if (isLocal() != other.isLocal()) return false;
    if (isLocal()) return file_ == other.file_;
    return environment_ == other.environment_ && owner_ == other.owner_ &&
           content_->sha256 == other.content_->sha256;
}

namespace {

// The last return catches whatever no test matched, which among the present scalar types is Asset
// alone. A type added to FieldValue needs a line of its own here, or it would pass as an asset.
template <class T>
constexpr ValueKind kindOf() {
    if constexpr (std::is_same_v<T, std::string>) return ValueKind::string;
    if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, bool>)
        return ValueKind::int64;
    if constexpr (std::is_same_v<T, double>) return ValueKind::real;
    if constexpr (std::is_same_v<T, Date>) return ValueKind::date;
    if constexpr (std::is_same_v<T, Bytes>) return ValueKind::bytes;
    if constexpr (std::is_same_v<T, Reference>) return ValueKind::reference;
    return ValueKind::asset;
}

constexpr std::array<std::pair<ValueKind, std::string_view>, 7> kindNames{{
    {ValueKind::string, "STRING"},
    {ValueKind::int64, "INT64"},
    {ValueKind::real, "DOUBLE"},
    {ValueKind::date, "TIMESTAMP"},
    {ValueKind::bytes, "BYTES"},
    {ValueKind::reference, "REFERENCE"},
    {ValueKind::asset, "ASSET"},
}};

std::size_t scalarBytes(const std::string& s) {
    return s.size();
}
std::size_t scalarBytes(std::int64_t) {
    return 8;
}
std::size_t scalarBytes(bool) {
    return 8;
}
std::size_t scalarBytes(double) {
    return 8;
}
std::size_t scalarBytes(const Date&) {
    return 8;
}
std::size_t scalarBytes(const Bytes& b) {
    return b.size();
}
// A reference to "r0" in zone "Library" counts 2 + 7 + 1 = 10; the owner name is left out.
std::size_t scalarBytes(const Reference& r) {
    return r.recordID.recordName.size() + r.recordID.zoneID.zoneName.size() + 1;
}
// 64 hex digits and 8 bytes, the same for a local file whose hash is not yet known.
std::size_t scalarBytes(const Asset&) {
    return 72;
}  // hash and size

}  // namespace

FieldType fieldType(const FieldValue& value) {
    return std::visit(
        [](const auto& v) -> FieldType {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, List>) {
                return std::visit(
                    [](const auto& list) {
                        using E = typename std::decay_t<decltype(list)>::value_type;
                        // The kind comes from the vector's element type, so no element has to
                        // exist.
                        return FieldType{kindOf<E>(), true};
                    },
                    v);
            } else {
                return FieldType{kindOf<T>(), false};
            }
        },
        value);
}

std::string typeName(FieldType type) {
    std::string name;
    for (const auto& [kind, text] : kindNames)
        if (kind == type.kind) name = text;
    return type.isList ? "LIST<" + name + ">" : name;
}

std::optional<FieldType> parseTypeName(std::string_view name) {
    FieldType type;
    // "LIST<INT64>" has 11 characters; dropping 5 in front and 1 behind leaves the 5 of "INT64".
    // Both tests passing means at least 6 characters, so the subtraction cannot wrap. "LIST<>" and
    // nested lists fail in the table lookup.
    if (name.starts_with("LIST<") && name.ends_with(">")) {
        type.isList = true;
        name = name.substr(5, name.size() - 6);
    }
    for (const auto& [kind, text] : kindNames) {
        if (text == name) {
            type.kind = kind;
            return type;
        }
    }
    return std::nullopt;
}

std::size_t valueBytes(const FieldValue& value) {
    return std::visit(
        [](const auto& v) -> std::size_t {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, List>) {
                return std::visit(
                    [](const auto& list) {
                        // Only elements count: three integers give 24, an empty list 0.
                        std::size_t n = 0;
                        for (const auto& e : list) n += scalarBytes(e);
                        return n;
                    },
                    v);
            } else {
                return scalarBytes(v);
            }
        },
        value);
}

bool isEmptyList(const FieldValue& value) {
    // A scalar is never an empty list, not even an empty string or empty bytes.
    const auto* list = std::get_if<List>(&value);
    return list && std::visit([](const auto& l) { return l.empty(); }, *list);
}

}  // namespace platform::cloud
