// The size at which a gallery's photos are exported. The publish sheet keeps
// the last choice as its raw value; public web galleries are always `web`.
// Value type; any thread.
#pragma once

#include <string_view>

#include "app/publishing/PublishRawValue.hpp"
#include "platform/UserDefaults.hpp"

namespace quillmarsh {

enum class PublishSizeOption {
    web,       // JPEG, long edge at most 2048 pixels
    fullRes,   // JPEG at the photo's full size
    original,  // the photo file itself
};

template <>
struct PublishRawValues<PublishSizeOption> {
    // Every case, in this order; the stored forms.
    static constexpr std::array cases{
        std::pair{PublishSizeOption::web, std::string_view("web")},
        std::pair{PublishSizeOption::fullRes, std::string_view("fullRes")},
        std::pair{PublishSizeOption::original, std::string_view("original")},
    };
};

// The publish sheet's last chosen size, as its raw value.
inline constexpr platform::DefaultsKey<std::string_view> publishSizeOptionKey{"PublishSizeOption",
                                                                              "web"};

// The size the sheet shows and publishes for a stored raw value: the sheet
// offers no "original", which publishes at full resolution; anything unknown
// is `web`.
constexpr PublishSizeOption sheetSizeOption(std::string_view stored) {
    const auto option = fromRawValue<PublishSizeOption>(stored);
    if (option == PublishSizeOption::fullRes || option == PublishSizeOption::original)
        return PublishSizeOption::fullRes;
    return PublishSizeOption::web;
}

}  // namespace quillmarsh
