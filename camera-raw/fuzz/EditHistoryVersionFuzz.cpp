// libFuzzer target: the reader of one edit-history version file over arbitrary
// text. A version that reads must write as the history stores it and read back
// to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "camera-raw/RawEditHistory.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using Stored = cameraraw::RawEditHistory::StoredVersion;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto version = Stored::fromJSON(nlohmann::json::parse(text, nullptr, false));
    if (!version) {
        if (version.error().empty()) std::abort();
        return 0;
    }
    auto again = Stored::fromJSON(nlohmann::json::parse(version->toJSON().dump(2) + "\n"));
    if (!again || again->savedAt != version->savedAt || again->payload != version->payload ||
        again->origin != version->origin)
        std::abort();
    return 0;
}
