// Vector and page documents copied as vector geometry into a PDF: PDF and
// Illustrator pages through poppler and cairo, SVG through librsvg, EPS and
// PostScript through Ghostscript run as a separate process (argument vector,
// -dSAFER, a time and a memory limit). Stateless; any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace platform::VectorDocument {

// Seconds and bytes allowed to one Ghostscript run.
inline constexpr double ghostscriptTimeLimit = 60;
inline constexpr long ghostscriptMemoryLimit = 1L << 30;

// Writes the document at `source` as a PDF at `destination` (replaced);
// `extension` (lower case) says what the source is.
std::expected<void, std::string> writePDF(const std::filesystem::path& source,
                                          const std::filesystem::path& destination,
                                          const std::string& extension);

}  // namespace platform::VectorDocument
