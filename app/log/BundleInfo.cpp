#include "app/log/BundleInfo.hpp"

namespace quillmarsh {

std::string_view buildChannel() {
    return QM_BUILD_CHANNEL;
}

std::string mainWindowTitle(std::string_view channel) {
    std::string title = "Quillmarsh";
    if (channel != "release") {
        title += " — ";
        title += channel;
    }
    return title;
}

}  // namespace quillmarsh
