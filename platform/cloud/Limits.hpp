// The service's limits, read by client and server alike. Sizes are bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::cloud::limits {

inline constexpr std::size_t requestItems = 400;
inline constexpr std::size_t requestFieldBytes = 2u << 20;
// Asset bytes of a request of two or more items.
inline constexpr std::uint64_t requestAssetBytes = 256ull << 20;
inline constexpr std::size_t recordFieldBytes = 1u << 20;
inline constexpr std::uint64_t assetBytes = 1ull << 30;
inline constexpr std::size_t fetchRecordIDs = 400;
inline constexpr std::size_t changesPage = 400;
inline constexpr std::size_t queryDefaultLimit = 200;
inline constexpr std::size_t queryMaximumResults = 400;
inline constexpr std::size_t nameBytes = 255;
// Live public records of one type that refer to one record through one
// queryable field (a gallery's photos): what an anonymous listing may read.
inline constexpr std::int64_t publicReferrers = 10'000;

}  // namespace platform::cloud::limits
