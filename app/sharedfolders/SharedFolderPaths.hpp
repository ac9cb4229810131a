// Paths of the mirrored trees: the two roots beside the sync folder (and
// their legacy names), the test whether a path lies in a folder, and the
// sanitising of names received from peers into single path components.
// Pure functions on paths; no file-system access; any thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/URL.hpp"

namespace quillmarsh {

struct SharedFolderPaths {
    static constexpr std::string_view sharedRootName = "Shared";
    static constexpr std::string_view devicesRootName = "From My Devices";
    static constexpr std::string_view legacySharedRootName = "SharedWithMe";
    static constexpr std::string_view legacyDevicesRootName = "FromMyDevices";
    static constexpr std::string_view catalogFileName = "index.json";
    static constexpr std::string_view markerFileName = ".bt-shared-folder.json";
    static constexpr std::string_view stagingFolderName = ".incoming";
    // What a name becomes when nothing usable is left of it.
    static constexpr std::string_view fallbackName = "Condivisa";
    // The longest component a file system takes, in bytes.
    static constexpr std::size_t maxComponentBytes = 255;

    // The program's data folder that holds the sync folder and both trees.
    static platform::URL baseFolderURL();
    // "From My Devices" for true, "Shared" for false.
    static platform::URL rootURL(bool fromDevice);

    // The path of the standardised URL ("." and ".." removed, links not
    // resolved), without a trailing "/" except for "/" itself.
    static std::string standardizedPath(const platform::URL& url);
    // What one pass over a path's bytes finds: whether it is standardised
    // already (absolute, no empty, "." or ".." component, no trailing "/"
    // but for "/" itself), and whether it holds non-ASCII bytes.
    struct PathScan {
        bool standardized = false;
        bool nonASCII = false;
    };
    static PathScan scan(std::string_view path);
    // Whether `path` is `folder` or lies below it. Both are standardised
    // paths. Case-sensitive; canonically equivalent texts count as equal.
    static bool isPath(std::string_view path, std::string_view folder);
    static bool isPath(const platform::URL& url, const platform::URL& folder);
    // The same test on the bytes alone.
    static bool isByteWisePath(std::string_view path, std::string_view folder);
    static bool hasNonASCII(std::string_view text);
    // Exact name equality, canonically equivalent texts equal.
    static bool sameName(std::string_view a, std::string_view b);

    // Whether `name` can stand as one component below a folder: not empty,
    // not "." or "..", without "/" or NUL.
    static bool isSingleComponent(std::string_view name);
    // The file name without its last extension ("IMG_1.CR3.xmp" → "IMG_1.CR3";
    // ".hidden" stays).
    static std::string baseName(std::string_view fileName);

    // One path component from a peer's name: each of / : \ ? % * | " < >
    // becomes "-", white space is trimmed at both ends, NUL and bytes that are
    // not UTF-8 become "-", and the name is cut at 255 bytes on a character
    // boundary; it keeps its own Unicode form. An empty name, "." and ".."
    // become "Condivisa".
    static std::string sanitizedFolderName(std::string_view name);
    // The base of a photo's local name: each of "/:\\?%*|\"<>" becomes "-",
    // white space is trimmed at both ends, and nothing left gives
    // `fallbackName`.
    static std::string photoNameBase(std::string_view stem);
    // The longest prefix of at most `limit` bytes that ends on a character
    // boundary.
    static std::string prefixWithin(std::string text, std::size_t limit);
};

}  // namespace quillmarsh
