// Generated folder trees for the space map's tests, with the anchors they are
// checked against: the sum of the regular files' sizes and `du -sb`.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/spacemap/SpaceMapLayout.hpp"

namespace quillmarsh::testing {

inline void writeFile(const std::filesystem::path& file, std::size_t bytes) {
    std::ofstream out(file, std::ios::binary);
    out << std::string(bytes, 'x');
}

// A photo's entry of a treemap scene.
inline SpaceMapSceneEntry scenePhoto(std::string path, std::uint64_t bytes) {
    SpaceMapSceneEntry e;
    e.name = path.substr(path.rfind('/') + 1);
    e.path = std::move(path);
    e.bytes = bytes;
    e.family = 2;
    return e;
}

// The output of a shell command line built by the test itself.
inline std::string commandOutput(const std::string& command) {
    std::string text;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return text;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) text.append(buffer, n);
    return text;
}

inline std::string quoted(const std::filesystem::path& path) {
    std::string text = "'";
    for (char c : path.string()) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

// `du -sb` of the tree less what du counts and the space map does not: the
// folders' and links' own sizes and names beginning with ".".
inline std::int64_t duFileBytes(const std::filesystem::path& root) {
    const auto du = std::stoll(commandOutput("du -sb --exclude='.*' " + quoted(root)));
    const auto others =
        commandOutput("find " + quoted(root) + " -name '.*' -prune -o ! -type f -printf '%s\\n'");
    std::int64_t sum = 0;
    std::size_t at = 0;
    while (at < others.size()) {
        const auto end = others.find('\n', at);
        sum += std::stoll(others.substr(at, end - at));
        at = end + 1;
    }
    return du - sum;
}

// width^depth folders below `root` with `files` files each; returns the bytes
// of the non-hidden files. Each folder also holds one hidden file.
inline std::int64_t makeTree(const std::filesystem::path& root, int depth, int width, int files) {
    std::filesystem::create_directories(root);
    std::int64_t total = 0;
    static const char* names[] = {"IMG_%d.CR2",  "IMG_%d.jpg", "IMG_%d.xmp",   "clip_%d.mov",
                                  "scan_%d.tif", "doc_%d.pdf", "x_%d.mask.png"};
    for (int i = 0; i < files; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, names[i % 7], i);
        const std::size_t bytes = 100 + static_cast<std::size_t>((i * 7919) % 3000);
        writeFile(root / name, bytes);
        total += static_cast<std::int64_t>(bytes);
    }
    writeFile(root / ".hidden", 999);
    if (depth > 0)
        for (int w = 0; w < width; ++w)
            total += makeTree(root / ("d" + std::to_string(w)), depth - 1, width, files);
    return total;
}

}  // namespace quillmarsh::testing
