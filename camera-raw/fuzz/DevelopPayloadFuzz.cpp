// libFuzzer target: the develop payload's JSON reader over arbitrary text, as
// the clipboard, presets and the library sync hand it over. A payload that
// reads must write, read back to itself and convert to settings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "camera-raw/DevelopPayload.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using cameraraw::DevelopPayload;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto json = nlohmann::json::parse(text, nullptr, false);
    auto payload = DevelopPayload::fromJSON(json);
    if (!payload) {
        if (payload.error().empty()) std::abort();
        return 0;
    }
    if (payload->values.size() != cameraraw::defaultDevelopValues.size()) std::abort();
    auto again = DevelopPayload::fromJSON(nlohmann::json::parse(payload->toJSON().dump()));
    if (!again || *again != *payload) std::abort();
    const auto canonical = DevelopPayload::canonicalJSON(*payload);
    if (!canonical) std::abort();
    auto fromCanonical = DevelopPayload::fromJSON(nlohmann::json::parse(*canonical, nullptr, false));
    if (!fromCanonical || *fromCanonical != *payload) std::abort();
    if (DevelopPayload::differs(*payload, *payload)) std::abort();
    (void)payload->changesSomething();
    return 0;
}
