// libFuzzer target: what a second start hands over on the open-request socket
// (the payload after its length), and each item as a URL text. Neither may
// crash; a payload that decodes encodes again to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "app/shell/OpenRequestChannel.hpp"
#include "platform/URL.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> payload(data, size);
    auto items = quillmarsh::decodeOpenRequestPayload(payload);
    if (!items) return 0;
    auto message = quillmarsh::encodeOpenRequest(*items);
    if (!message || message->size() != size + 4 ||
        !std::equal(payload.begin(), payload.end(), message->begin() + 4))
        std::abort();
    for (const auto& item : *items)
        if (auto url = platform::URL::fromString(item)) (void)url->path();
    return 0;
}
