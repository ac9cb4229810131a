// The one rule of which file in an image's folder is its sidecar, over the
// names of that folder. Pure; any thread. The sidecar reader, the writer and
// the folder listing all answer through it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmarsh::sidecar {

// What the rule asks of the image's folder. Names are file names without folder.
class FolderNames {
public:
    virtual ~FolderNames() = default;
    virtual bool contains(const std::string& name) const = 0;
    // A RAW file of stem `stem` (ignoring case) lies in the folder.
    virtual bool hasRawStem(std::string_view stem) const = 0;
    // The first "xmp" file (listing order) serving `base`: "base.xmp" or a copy
    // of it such as "base (1).xmp" (see servedBases).
    virtual std::optional<std::string> xmpServing(const std::string& base) const = 0;
};

// The image's stem, or its whole file name when it is not a camera RAW file
// (platform::FileFacts) and a RAW
// file of the same stem (ignoring case) lies beside it.
std::string baseName(std::string_view imageName, const FolderNames& folder);

// The bases an "xmp" file of stem `stem` serves: the stem itself and, when the
// stem ends with ")", the stem cut before each "(" with the blanks before it
// kept or not ("IMG (1)" serves "IMG (1)", "IMG " and "IMG").
std::vector<std::string> servedBases(std::string_view stem);

// The image's sidecar file name: "base.xmp", then "name.ext.xmp" (when the base
// is the stem), then a copy serving the base, then "base.acr"; none without one.
std::optional<std::string> sidecarName(std::string_view imageName, const FolderNames& folder);

}  // namespace quillmarsh::sidecar
