// The values a record field holds: texts, integers, reals, Booleans (stored as
// integers), dates, bytes, references, assets and typed lists, so that an
// empty list still has an element kind. An asset is a local file to upload or
// a handle on a server blob whose bytes download on first use. Value types;
// any thread. Sizes are bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/Date.hpp"
#include "platform/URL.hpp"
#include "platform/cloud/values/CloudError.hpp"
#include "platform/cloud/values/Identifiers.hpp"

namespace platform::cloud {

using Bytes = std::vector<std::uint8_t>;
using Stop = std::stop_token;
using Progress = std::function<void(double)>;

struct AssetContent {
    std::string sha256;  // lower-case hex
    std::uint64_t size = 0;
    bool operator==(const AssetContent&) const = default;
};

class Asset;

// Brings a server asset's bytes to a local file (the asset cache).
class AssetSource {
public:
    virtual ~AssetSource() = default;
    virtual Result<URL> materialize(const Asset& asset, Stop stop,
                                    const Progress& progress) const = 0;
};

class Asset {
public:
    // A local file; its bytes are read when the save runs.
    explicit Asset(std::filesystem::path file);
    // A handle on a blob of `owner` (a user record name) in `environment`.
    static Asset server(Environment environment, std::string owner, AssetContent content,
                        std::shared_ptr<const AssetSource> source);

    // The local file, or the cached copy, downloading it first; none on any failure.
    std::optional<URL> fileURL() const;
    // As fileURL(), telling failures apart: 16 blob gone or no longer
    // referenced, 3, 4 or 6 transport, 20 stopped.
    Result<URL> materialize(Stop stop = {}, Progress progress = {}) const;
    // Known for server assets without a download.
    std::optional<AssetContent> content() const;
    bool isLocal() const { return !content_; }
    const std::filesystem::path& localPath() const { return file_; }
    Environment environment() const { return environment_; }
    const std::string& owner() const { return owner_; }

    // Local handles by path; server handles by environment, owner and hash.
    bool operator==(const Asset& other) const;

private:
    Asset() = default;
    std::filesystem::path file_;
    std::optional<AssetContent> content_;
    Environment environment_ = Environment::development;
    std::string owner_;
    std::shared_ptr<const AssetSource> source_;
};

using List =
    std::variant<std::vector<std::string>, std::vector<std::int64_t>, std::vector<double>,
                 std::vector<Date>, std::vector<Bytes>, std::vector<Reference>, std::vector<Asset>>;

using FieldValue =
    std::variant<std::string, std::int64_t, double, bool, Date, Bytes, Reference, Asset, List>;

// The kinds the schema knows; a Boolean is an integer.
enum class ValueKind { string, int64, real, date, bytes, reference, asset };

struct FieldType {
    ValueKind kind = ValueKind::string;
    bool isList = false;
    bool operator==(const FieldType&) const = default;
};

FieldType fieldType(const FieldValue& value);
// "STRING", "INT64", "DOUBLE", "TIMESTAMP", "BYTES", "REFERENCE", "ASSET",
// and "LIST<…>" around those.
std::string typeName(FieldType type);
std::optional<FieldType> parseTypeName(std::string_view name);
// The value's share of a record's field bytes (assets count their handle, not their bytes).
std::size_t valueBytes(const FieldValue& value);
bool isEmptyList(const FieldValue& value);

}  // namespace platform::cloud
