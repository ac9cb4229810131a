// The document identifier that a synced file carries in the extended
// attribute "user.com.suitesync.docid" (Linux keeps user attributes in the
// "user." namespace): the UUID's upper-case text, 36 bytes, no terminator.
// Never fails: a missing, oversized or malformed tag reads as none, and a
// file system without user attributes simply keeps no tag. Any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/UUID.hpp"

namespace suitesyncdocuments::SuiteDocumentTag {

inline constexpr std::string_view attributeName = "user.com.suitesync.docid";
// The largest value read; a longer one reads as none.
inline constexpr std::size_t readBufferSize = 64;

// Follows symbolic links.
std::optional<platform::UUID> read(const std::filesystem::path& file);
void write(const platform::UUID& id, const std::filesystem::path& file);
void remove(const std::filesystem::path& file);

}  // namespace suitesyncdocuments::SuiteDocumentTag
