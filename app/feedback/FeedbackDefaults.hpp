// The feedback subsystem's defaults keys: whether the Feedback palette was
// open at the last quit, and where the feedback service is, the key it
// expects and this machine's id for it (no address and no key are built in:
// blank means the built-in value). Constants; any thread.
#pragma once

#include "platform/UserDefaults.hpp"

namespace quillmarsh {

struct FeedbackDefaults {
    static constexpr platform::DefaultsKey<bool> paletteVisible{"PNWEFeedbackPaletteVisible",
                                                                false};
    static constexpr platform::DefaultsKey<std::string_view> endpoint{"PNWEFeedbackEndpoint", ""};
    static constexpr platform::DefaultsKey<std::string_view> ingestKey{"PNWEFeedbackIngestKey", ""};
    static constexpr platform::DefaultsKey<std::string_view> deviceId{"PNWEDeviceId", ""};
};

}  // namespace quillmarsh
