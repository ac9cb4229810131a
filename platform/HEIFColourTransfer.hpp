// The colour transfer that a HEIF or AVIF file's primary image declares in
// its nclx colour profile, and whether it carries a gain map, read through
// libheif without decoding pixels.
// Any thread.
#pragma once

#include <filesystem>
#include <optional>

namespace platform {

enum class ColourTransfer { pq, hlg, other };

// None when the file is no HEIF or AVIF file, does not open, or its primary
// image carries no nclx profile.
std::optional<ColourTransfer> heifColourTransfer(const std::filesystem::path& path);

// Whether the primary image of a HEIF file carries an auxiliary HDR gain map
// (the auxiliary type "urn:com:apple:photo:2020:aux:hdrgainmap"); false for
// any file that does not open as HEIF.
bool heifHasGainMap(const std::filesystem::path& path);

}  // namespace platform
