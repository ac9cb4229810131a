#include "app/folders/FolderNeighbours.hpp"

#include <algorithm>

#include "library-kit/BTDevicePath.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

namespace {

std::optional<std::string> deviceRootKey(const std::optional<std::string>& devicePath) {
    if (!devicePath) return std::nullopt;
    const auto parsed = librarykit::BTDevicePath::parse(*devicePath);
    if (!parsed) return std::nullopt;
    return "fennelcot:" + platform::Text::uppercased(parsed->rootID.string());
}

}  // namespace

std::string SharedFolderEntry::deviceKey() const {
    if (deviceID) return *deviceID;
    if (auto root = deviceRootKey(devicePath)) return *root;
    return zoneName;
}

std::string SharedFolderEntry::sidebarKey() const {
    if (auto root = deviceRootKey(devicePath)) return *root;
    if (deviceID) return "device:" + *deviceID;
    return zoneName;
}

std::set<std::string> zelkoLibraryDeviceKeys(const std::vector<SharedFolderEntry>& entries) {
    static constexpr std::string_view suffix = ".zelkolib";
    const auto zelkoPath = [](const std::string& path) {
        std::size_t start = 0;
        while (start <= path.size()) {
            const std::size_t end = std::min(path.find('/', start), path.size());
            const std::string component = platform::Text::lowercased(path.substr(start, end - start));
            if (component.size() > suffix.size() && component.ends_with(suffix)) return true;
            start = end + 1;
        }
        return false;
    };
    std::set<std::string> keys;
    for (const auto& entry : entries) {
        if (!entry.isDeviceFolder()) continue;
        const bool zelko = (entry.libraryID && !entry.libraryID->empty()) ||
                           (entry.deviceName && entry.deviceName->starts_with("Zelko — ")) ||
                           (entry.devicePath && zelkoPath(*entry.devicePath));
        if (zelko) keys.insert(entry.deviceKey());
    }
    return keys;
}

}  // namespace quillmarsh
