// libFuzzer target: an effect's preset file over any bytes. It must never
// crash, and values it reads compare equal to themselves.
#include <cstdint>
#include <cstdlib>

#include "ofx-host/OFXPluginPresets.hpp"
#include "platform/fuzz/FuzzInputFile.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = platform::fuzz::inputFile(data, size, "preset.json");
    if (auto values = ofxhost::OFXPluginPresets::loadValues(file))
        if (!ofxhost::OFXPluginPresets::sameValues(*values, *values)) std::abort();
    return 0;
}
