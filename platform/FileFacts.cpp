#include "platform/FileFacts.hpp"

namespace platform::FileFacts {

std::string lowercased(std::string_view extension) {
    std::string lower(extension);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

std::string lowercasedExtension(const URL& url) {
    return lowercased(url.pathExtension());
}

bool isCameraRawExtension(std::string_view extension) {
    return cameraRawExtensions.contains(lowercased(extension));
}

bool isSidecarExtension(std::string_view extension) {
    return sidecarExtensions.contains(lowercased(extension));
}

bool isSidecar(const URL& url) {
    return isSidecarExtension(url.pathExtension());
}

std::string sidecarName(std::string_view base, std::string_view extension) {
    std::string name;
    name.reserve(base.size() + 1 + extension.size());
    return name.append(base).append(".").append(extension);
}

}  // namespace platform::FileFacts
