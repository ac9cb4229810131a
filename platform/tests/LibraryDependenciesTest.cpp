// Dependencies opened one at a time before their library: the names read from
// an ELF object's dynamic section (nothing from a malformed file), and a
// fixture library's own dependency opened while the library itself is not.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/LibraryDependencies.hpp"
#include "platform/LoadedLibrary.hpp"

namespace {

namespace fs = std::filesystem;

// The dependency fixtures are expected in the same folder as the lazy fixture, whose path the
// build passes in.
const fs::path fixtures = fs::path(QM_LAZY_FIXTURE_PATH).parent_path();

bool loaded(const fs::path& path) {
    // RTLD_NOLOAD never loads anything: it returns a handle only if the library is already in the
    // process. That handle adds a reference, which dlclose gives back so that the check does not
    // keep the library open.
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

std::string bytesOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators copy each byte, white space included. A file that cannot be opened
    // gives an empty string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(LibraryDependencies, ReadsTheNamesAndSearchPathOfAnObject) {
    const auto root = platform::elfDependencies((fixtures / "libqm_dependency_root.so").string());
    EXPECT_NE(std::ranges::find(root.needed, "libqm_dependency_leaf.so"), root.needed.end());
    // The build's run path names the fixtures' folder.
    EXPECT_TRUE(std::ranges::any_of(root.searchPaths, [](const std::string& folder) {
        // Compares the folders on disk and not their spelling, so a run path written differently
        // still matches.
        return fs::equivalent(folder, fixtures);
    }));
    // The running test program serves as a second object, one that is an executable and not a
    // library.
    const auto program = platform::elfDependencies("/proc/self/exe");
    EXPECT_NE(std::ranges::find(program.needed, "libc.so.6"), program.needed.end());
}

TEST(LibraryDependencies, AMalformedObjectNamesNothing) {
    const std::string object = bytesOf(fixtures / "libqm_dependency_root.so");
    // Makes sure that the edits at offsets 4 and 32 and the cuts at 40 and 100 bytes all fall
    // inside the file.
    ASSERT_GT(object.size(), 4096u);
    std::string wrongClass = object;
    wrongClass[4] = 1;  // ELFCLASS32
    // In a 64-bit header the eight bytes at offset 32 give the position of the program headers.
    // The little-endian value put there is 0x7fffffff, almost 2 GiB.
    std::string farTable = object;
    // Program headers said to lie past the file's end.
    farTable.replace(32, 8, std::string("\xff\xff\xff\x7f\0\0\0\0", 8));
    // A 64-bit ELF header takes 64 bytes. The cut at 40 falls within it; the cut at 100 leaves it
    // whole with 36 bytes after it, less than one 56-byte program header.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"not ELF", std::string(4096, 'x')},
        {"header cut", object.substr(0, 40)},
        {"program headers cut", object.substr(0, 100)},
        {"a 32-bit class", wrongClass},
        {"program headers past the end", farTable},
    };
    const fs::path file = fs::temp_directory_path() / ("qm-elf-" + std::to_string(getpid()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // before it is read.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
        const auto read = platform::elfDependencies(file.string());
        EXPECT_TRUE(read.needed.empty());
        EXPECT_TRUE(read.searchPaths.empty());
    }
    fs::remove(file);
    EXPECT_TRUE(platform::elfDependencies((fixtures / "missing.so").string()).needed.empty());
}

TEST(LibraryDependencies, OpensWhatALibraryNeedsBeforeTheLibrary) {
    const fs::path root = fixtures / "libqm_dependency_root.so";
    const fs::path leaf = fixtures / "libqm_dependency_leaf.so";
    // Both must be absent at the start, or the checks after the call would prove nothing about it.
    ASSERT_FALSE(loaded(root));
    ASSERT_FALSE(loaded(leaf));
    platform::openDependenciesFirst(root.string());
    // The leaf is still loaded after the call has returned, so its handle was not closed again.
    EXPECT_TRUE(loaded(leaf));
    EXPECT_FALSE(loaded(root));
    // Only now is the root opened, with its dependency already in place.
    const platform::LoadedLibrary library(root.c_str());
    const auto function = library.symbol<int()>("qm_dependency_root");
    ASSERT_NE(function, nullptr);
    EXPECT_EQ(function(), 42);
}

}  // namespace
