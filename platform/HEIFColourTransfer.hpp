// The colour transfer and primaries that a HEIF or AVIF file's primary image declares in
// its nclx colour profile, and whether it carries a gain map, read through
// libheif without decoding pixels.
// Any thread.
#pragma once

#include <filesystem>
#include <optional>

namespace platform {

enum class ColourTransfer { pq, hlg, other };
// Unspecified primaries read as BT.2020, the primaries of PQ and HLG pictures.
enum class ColourPrimaries { bt709, displayP3, bt2020, other };

// None when the file is no HEIF or AVIF file, does not open, or its primary
// image carries no nclx profile.
std::optional<ColourTransfer> heifColourTransfer(const std::filesystem::path& path);
// The primaries of the same profile; none likewise.
std::optional<ColourPrimaries> heifColourPrimaries(const std::filesystem::path& path);

// Whether the primary image of a HEIF file carries an auxiliary HDR gain map
// (the auxiliary type "urn:com:apple:photo:2020:aux:hdrgainmap"); false for
// any file that does not open as HEIF.
bool heifHasGainMap(const std::filesystem::path& path);

}  // namespace platform
