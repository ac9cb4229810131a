// The JSON record kept beside an image's level files, one per develop state:
// which source version and settings the levels were made from. A plain value;
// dates are seconds since 2001-01-01 UTC. Any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/cache/XMPTransformState.hpp"

namespace quillmarsh {

struct CacheMetadata {
    double originalModificationDate = 0;
    double cacheCreationDate = 0;
    XMPTransformState xmpTransform;
    std::int64_t formatVersion = 1;
    std::optional<std::int64_t> sourceByteSize;
    std::optional<std::int64_t> sourceWidth;
    std::optional<std::int64_t> sourceHeight;
    std::optional<std::int64_t> sourceOrientation;
    std::optional<double> modificationDate;  // the single date of older records; never written

    bool operator==(const CacheMetadata&) const = default;

    // Compact JSON, absent fields left out.
    std::string encoded() const;
    // The reason when the text is no record: not JSON, no readable state, or
    // "Missing date information".
    static std::expected<CacheMetadata, std::string> decode(std::string_view text);
};

}  // namespace quillmarsh
