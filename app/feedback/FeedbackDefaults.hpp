// The feedback subsystem's defaults keys: whether the Feedback palette was
// open at the last quit, and the address of the feedback service (none is
// built in: blank means the built-in address). Constants; any thread.
#pragma once

#include "platform/UserDefaults.hpp"

namespace quillmarsh {

struct FeedbackDefaults {
    static constexpr platform::DefaultsKey<bool> paletteVisible{"PNWEFeedbackPaletteVisible",
                                                                false};
    static constexpr platform::DefaultsKey<std::string_view> endpoint{"PNWEFeedbackEndpoint", ""};
};

}  // namespace quillmarsh
