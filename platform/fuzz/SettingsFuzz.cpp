// libFuzzer target: the settings file over any bytes, and every stored folder
// reference in it through the bookmark reader, as the favourites are loaded.
// Neither may crash or read out of bounds; a file that is not a JSON object
// is set aside and the settings start empty.
#include <cstdint>
#include <cstdlib>

#include "platform/Bookmark.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/Value.hpp"
#include "platform/fuzz/FuzzInputFile.hpp"

namespace {

void visit(const platform::Value& value, int depth) {
    if (depth > 64) return;
    if (const auto* data = value.get<platform::Data>()) {
        (void)platform::Bookmark::resolve(*data);
    } else if (const auto* array = value.get<platform::ValueArray>()) {
        for (const auto& item : *array) visit(item, depth + 1);
    } else if (const auto* map = value.get<platform::ValueMap>()) {
        for (const auto& [key, item] : *map) visit(item, depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = platform::fuzz::inputFile(data, size, "defaults.json");
    std::error_code error;
    std::filesystem::remove(file.string() + ".bad", error);
    platform::UserDefaults defaults(file);
    // The favourites' list and every other value the file holds.
    for (const auto& [key, value] : defaults.dictionaryRepresentation()) visit(value, 0);
    return 0;
}
