// One-key web publishing of the selected photos: publish them as one public
// web page or withdraw it, and open the page that holds them. Main thread.
// No publishing service exists on this system yet: no photo is ever online,
// so publishing fails with a log line and the alert sound.
#pragma once

#include <string_view>
#include <vector>

#include "platform/URL.hpp"

namespace quillmarsh {

class QuickWebPublish {
public:
    // Why every publication fails here.
    static constexpr std::string_view unavailableText =
        "The cloud service is not available on this system";

    QuickWebPublish() = delete;

    // Publishes the photos as a web page (withdraws it when all are online).
    static void toggle(const std::vector<platform::URL>& urls);
    // Opens the published page that holds all the photos.
    static void openPublishedPage(const std::vector<platform::URL>& urls);
};

}  // namespace quillmarsh
