#include "app/sidebar/PathBarCrumbs.hpp"

#include <cctype>
#include <filesystem>
#include <system_error>

#include "platform/L10n.hpp"
#include "platform/Volumes.hpp"

namespace quillmarsh {

namespace {

std::vector<std::string> componentsBelow(std::string_view path, std::string_view root) {
    std::vector<std::string> components;
    std::string_view rest = path.substr(root.size());
    while (!rest.empty()) {
        if (rest.front() == '/') {
            rest.remove_prefix(1);
            continue;
        }
        const auto slash = rest.find('/');
        components.emplace_back(rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    }
    return components;
}

}  // namespace

std::string pathBarBootVolumeName() {
    return platform::L10n::text("Computer", "Computer");
}

std::vector<PathBarCrumb> pathBarCrumbs(const std::optional<platform::URL>& url,
                                        std::string_view bootVolumeName) {
    if (!url) return {};
    const std::string path = url->standardized().path();

    std::vector<PathBarCrumb> crumbs;
    platform::URL running;
    std::string root = "/";
    if (auto volume = platform::Volumes::externalVolumeRoot(path)) {
        root = *volume;
        running = platform::URL::fileURL(root, true);
        crumbs.push_back({root, running, running.lastPathComponent(), true});
    } else {
        running = platform::URL::fileURL("/", true);
        crumbs.push_back({"/", running, std::string(bootVolumeName), true});
    }

    const auto components = componentsBelow(path, root);
    for (std::size_t i = 0; i < components.size(); ++i) {
        const bool last = i + 1 == components.size();
        bool isFolder = true;
        if (last) {
            std::error_code error;
            isFolder = std::filesystem::is_directory(running.path() + "/" + components[i], error);
        }
        running = running.appendingPathComponent(components[i], isFolder);
        crumbs.push_back({running.path(), running, components[i], isFolder});
    }
    return crumbs;
}

std::vector<PathBarCrumb> pathBarCrumbs(const std::optional<platform::URL>& url) {
    return pathBarCrumbs(url, pathBarBootVolumeName());
}

std::string pathBarIconKey(const PathBarCrumb& crumb) {
    if (crumb.isFolder) return crumb.url.path();
    std::string extension = crumb.url.pathExtension();
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    return "type:" + extension;
}

}  // namespace quillmarsh
