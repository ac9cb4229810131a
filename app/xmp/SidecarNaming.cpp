/*
 * Matches images with their sidecars by name alone, asking the folder's list of names and opening
 * no file. baseName picks the name an image's sidecar is built on, and sidecarName tries the
 * candidates in order of preference. servedBases works the other way, from a sidecar's stem to the
 * bases it could belong to.
 */
#include "app/xmp/SidecarNaming.hpp"

#include <algorithm>

#include "platform/FileFacts.hpp"

namespace quillmarsh::sidecar {

namespace {

// Where a name's extension starts, as URL reads it: after the last "." that is
// neither the first nor the last character; npos without one.
std::size_t extensionDot(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size())
        return std::string_view::npos;
    return dot;
}

std::string_view extensionOf(std::string_view name) {
    const auto dot = extensionDot(name);
    return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}

// Without an extension the dot is npos, and substr then returns the whole name.
std::string_view stemOf(std::string_view name) {
    return name.substr(0, extensionDot(name));
}

}  // namespace

std::string baseName(std::string_view imageName, const FolderNames& folder) {
    const std::string_view stem = stemOf(imageName);
    const std::string_view extension = extensionOf(imageName);
    // A raw image takes the bare stem. Another image gives it up when a raw shares it: beside a
    // raw with stem "a", "a.jpg" keeps "a.jpg" as its base.
    if (extension.empty() || platform::FileFacts::isCameraRawExtension(extension))
        return std::string(stem);
    return folder.hasRawStem(stem) ? std::string(imageName) : std::string(stem);
}

std::vector<std::string> servedBases(std::string_view stem) {
    std::vector<std::string> bases{std::string(stem)};
    if (!stem.ends_with(')')) return bases;
    for (std::size_t open = stem.find('('); open != std::string_view::npos;
         open = stem.find('(', open + 1)) {
        std::size_t cut = open;
        // Cuts before each "(", then again for each space in front of it: "a (1)" gives "a (1)",
        // "a " and "a".
        for (;;) {
            bases.emplace_back(stem.substr(0, cut));
            if (cut == 0 || stem[cut - 1] != ' ') break;
            --cut;
        }
    }
    return bases;
}

std::optional<std::string> sidecarName(std::string_view imageName, const FolderNames& folder) {
    const std::string base = baseName(imageName, folder);
    const std::string_view stem = stemOf(imageName);
    const std::string_view extension = extensionOf(imageName);
    // One buffer serves every candidate name.
    std::string candidate;
    candidate.reserve(imageName.size() + 5);
    candidate.assign(base).append(".xmp");
    if (folder.contains(candidate)) return candidate;
    // Skipped when base is already the full name, which was tried just above.
    if (base == stem && !extension.empty()) {
        candidate.assign(imageName).append(".xmp");
        if (folder.contains(candidate)) return candidate;
    }
    // Exact names come first, so a copy is used only when they are missing, and .acr only after
    // that.
    if (auto copy = folder.xmpServing(base)) return copy;
    candidate.assign(base).append(".acr");
    if (folder.contains(candidate)) return candidate;
    return std::nullopt;
}

}  // namespace quillmarsh::sidecar
