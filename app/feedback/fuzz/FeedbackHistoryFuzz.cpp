// libFuzzer target: the feedback palette's stored history over any bytes, read
// as the palette reads it. It must never crash, and an entry it reads is
// written and read again to the same entry.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "app/feedback/PNWEFeedbackChatVM.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto json = nlohmann::json::parse(data, data + size, nullptr, false);
    if (json.is_discarded() || !json.is_array()) return 0;
    for (const auto& element : json) {
        auto entry = quillmarsh::PNWEFeedbackEntry::fromJSON(element);
        if (!entry) continue;
        auto again = quillmarsh::PNWEFeedbackEntry::fromJSON(entry->toJSON());
        if (!again || again->text != entry->text || again->imageCount != entry->imageCount ||
            again->ts != entry->ts || again->ok != entry->ok || again->err != entry->err ||
            again->queued != entry->queued)
            std::abort();
    }
    return 0;
}
