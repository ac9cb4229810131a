/*
 * Checks that a mapped file shows the same bytes as the file on disk, and that the kernel holds
 * the mapping as readable, not writable and read in order. The flags come from the process's own
 * memory map listing, so the test needs Linux with /proc.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "raw-bridge/MappedFile.hpp"
#include "raw-bridge/tests/TiffBuilder.hpp"

namespace rawbridge {
namespace {

namespace fs = std::filesystem;

// The kernel's flags of the mapping that starts at `start`, from
// /proc/self/smaps ("sr" is sequential-read advice).
std::string mappingFlags(const void* start) {
    // A mapping's entry starts with its first address in hexadecimal and a dash, which is matched
    // at the start of the line.
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "%lx-", reinterpret_cast<unsigned long>(start));
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        // Stays set from the entry on, so the next VmFlags line belongs to this mapping.
        if (line.rfind(prefix, 0) == 0) inside = true;
        if (inside && line.rfind("VmFlags:", 0) == 0) return line.substr(8);
    }
    return {};
}

TEST(MappedFileTest, MapsTheWholeFileReadOnlyForReadingInOrder) {
    const fs::path path = fs::temp_directory_path() / ("qm-mapped-" + std::to_string(getpid()));
    // Three blocks of 4096 and 17 bytes, so the file ends inside a page.
    std::vector<std::uint8_t> bytes(3 * 4096 + 17);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    testing::writeFile(path, bytes);
    {
        auto file = MappedFile::open(path.string());
        ASSERT_TRUE(file);
        const auto mapped = file->bytes();
        ASSERT_EQ(mapped.size(), bytes.size());
        EXPECT_TRUE(std::equal(mapped.begin(), mapped.end(), bytes.begin()));
        std::istringstream flags(mappingFlags(mapped.data()));
        std::vector<std::string> words{std::istream_iterator<std::string>(flags), {}};
        EXPECT_NE(std::find(words.begin(), words.end(), "rd"), words.end());
        EXPECT_EQ(std::find(words.begin(), words.end(), "wr"), words.end());
        EXPECT_NE(std::find(words.begin(), words.end(), "sr"), words.end())
            << "no sequential-read advice in:" << flags.str();
    }
    fs::remove(path);
}

}  // namespace
}  // namespace rawbridge
