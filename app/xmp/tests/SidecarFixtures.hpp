// Test fixtures for sidecar files: packet texts, files written as another
// program would write them, and exact control of modification times.
#pragma once

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "app/xmp/XMPNamespaces.hpp"
#include "platform/FileSystem.hpp"
#include "platform/URL.hpp"

namespace quillmarsh::testing {

// One description holding `attributes` and `body`, with the usual prefixes bound.
inline std::string packet(std::string_view attributes, std::string_view body = {}) {
    return fmt::format(
        R"(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/">
 <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <rdf:Description rdf:about=""
    xmlns:xmp="{}" xmlns:dc="{}" xmlns:crs="{}" xmlns:tiff="{}"
    {}>{}</rdf:Description>
 </rdf:RDF>
</x:xmpmeta>
<?xpacket end="w"?>)",
        XMPNamespace::xmp, XMPNamespace::dublinCore, XMPNamespace::cameraRaw, XMPNamespace::tiff,
        attributes, body);
}

inline std::string bag(std::string_view property, std::initializer_list<std::string_view> items) {
    std::string text = fmt::format("<{}><rdf:Bag>", property);
    for (auto item : items) text += fmt::format("<rdf:li>{}</rdf:li>", item);
    return text + fmt::format("</rdf:Bag></{}>", property);
}

// Replaces the file through a new inode, as most programs save.
inline void writeFile(const std::filesystem::path& path, std::string_view text) {
    auto written = platform::FileSystem::writeAtomically(path, text);
    ASSERT_TRUE(written) << written.error().description();
}

// Rewrites the file's bytes in place (same inode).
inline void overwriteInPlace(const std::filesystem::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::string readFile(const std::filesystem::path& path) {
    auto text = platform::FileSystem::readUTF8(path);
    return text ? *text : std::string{};
}

inline timespec modificationTime(const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mtim;
}

inline void setModificationTime(const std::filesystem::path& path, timespec when) {
    timespec times[2] = {when, when};
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

inline platform::URL url(const std::filesystem::path& path) {
    return platform::URL::fileURL(path.string());
}

}  // namespace quillmarsh::testing
