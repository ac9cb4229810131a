/*
 * Reads and writes single record values by key. The readers accept several stored types where they
 * can and answer a missing or unsuitable value with an empty result or the caller's fallback, so a
 * caller can't tell those two cases apart. The writers differ on a missing value: setOrRemove
 * clears the key, while setAssetCopy leaves it as it was.
 */
#include "library-kit/RecordValues.hpp"

#include <cmath>
#include <system_error>

namespace librarykit {

using platform::cloud::Asset;
using platform::cloud::List;

std::string readString(const Record& record, std::string_view key) {
    if (const auto* text = record.get<std::string>(key)) return *text;
    return {};
}

std::optional<std::int64_t> readInteger(const Record& record, std::string_view key) {
    if (const auto* i = record.get<std::int64_t>(key)) return *i;
    if (const auto* b = record.get<bool>(key)) return *b ? 1 : 0;
    if (const auto* d = record.get<double>(key)) {
        // Fractions are cut towards zero: 2.9 gives 2 and -2.9 gives -2. The bounds are -2^63,
        // which fits, and 2^63, which doesn't, hence the strict upper test. Converting a double
        // outside them, or a NaN, would be undefined.
        const double whole = std::trunc(*d);
        if (std::isfinite(whole) && whole >= -9.2233720368547758e18 &&
            whole < 9.2233720368547758e18)
            return static_cast<std::int64_t>(whole);
    }
    return std::nullopt;
}

std::int64_t readInteger(const Record& record, std::string_view key, std::int64_t fallback) {
    return readInteger(record, key).value_or(fallback);
}

std::optional<bool> readFlag(const Record& record, std::string_view key) {
    // Doubles are tested before readInteger gets them, because it would cut 0.5 to 0 and turn a
    // set flag into false.
    if (const auto* d = record.get<double>(key)) return *d != 0.0;
    if (auto number = readInteger(record, key)) return *number != 0;
    return std::nullopt;
}

std::optional<platform::UUID> readUUID(const Record& record, std::string_view key) {
    if (const auto* text = record.get<std::string>(key)) return platform::UUID::parse(*text);
    return std::nullopt;
}

std::vector<std::string> stringList(const Record& record, std::string_view key) {
    if (const auto* list = record.get<List>(key)) {
        if (const auto* strings = std::get_if<std::vector<std::string>>(list)) return *strings;
        return {};
    }
    // A single string counts as a list of one, even when it is empty.
    if (const auto* text = record.get<std::string>(key)) return {*text};
    return {};
}

void setString(Record& record, std::string_view key, std::string value) {
    record.set(std::string(key), std::move(value));
}

void setInteger(Record& record, std::string_view key, std::int64_t value) {
    record.set(std::string(key), value);
}

void setFlag(Record& record, std::string_view key, bool value) {
    setInteger(record, key, value ? 1 : 0);
}

void setStringList(Record& record, std::string_view key, std::vector<std::string> value) {
    record.set(std::string(key), List{std::move(value)});
}

void setOrRemove(Record& record, std::string_view key, const std::optional<std::string>& value) {
    if (value) {
        setString(record, key, *value);
    } else {
        record.remove(std::string(key));
    }
}

void setOrRemove(Record& record, std::string_view key, const std::optional<platform::Date>& value) {
    if (value) {
        record.set(std::string(key), *value);
    } else {
        record.remove(std::string(key));
    }
}

void setAssetCopy(Record& record, const std::optional<Asset>& asset, std::string_view key) {
    if (!asset) return;
    if (!asset->isLocal()) {
        record.set(std::string(key), *asset);
        return;
    }
    // A local asset is rebuilt from its path alone, and one with an empty path writes nothing.
    if (asset->localPath().empty()) return;
    record.set(std::string(key), Asset(asset->localPath()));
}

}  // namespace librarykit
