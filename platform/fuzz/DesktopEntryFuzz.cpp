// libFuzzer target: a desktop entry over any bytes, and its Exec line (or the
// whole input when there is none) turned into the argument vectors for two
// files. Neither may crash, and every vector starts with a program.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Applications.hpp"
#include "platform/fuzz/FuzzInputFile.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = platform::fuzz::inputFile(data, size, "fuzz.desktop");
    (void)platform::Applications::readEntry(file);
    const std::string exec(reinterpret_cast<const char*>(data), size);
    const std::vector<platform::URL> files{platform::URL::fileURL("/tmp/a b.jpg"),
                                           platform::URL::fileURL("/tmp/c%d.png")};
    if (auto lines = platform::Applications::commandLines(exec, files, "Name", file.string()))
        for (const auto& line : *lines)
            if (line.empty()) std::abort();
    return 0;
}
