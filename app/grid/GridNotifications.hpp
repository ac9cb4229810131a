// The notifications the grid carries out for the menu commands. The shell
// posts them; the grid observes them. Constant data; any thread.
#pragma once

#include <optional>
#include <string_view>

#include "app/filecommands/BrowserActions.hpp"
#include "app/xmp/XMPColorLabel.hpp"

namespace quillmarsh {

struct SelectAllImages {
    static constexpr std::string_view name = "SelectAllImages";
};
struct DuplicateSelectedImages {
    static constexpr std::string_view name = "DuplicateSelectedImages";
};
struct ConvertImages {
    static constexpr std::string_view name = "ConvertImages";
};
struct ExportRecognizedTags {
    static constexpr std::string_view name = "ExportRecognizedTags";
};
struct ExportPeopleXMP {
    static constexpr std::string_view name = "ExportPeopleXMP";
};
struct ResetXMPMetadata {
    static constexpr std::string_view name = "ResetXMPMetadata";
};
// Sets the selection's label; none removes it.
struct SetColorLabel {
    static constexpr std::string_view name = "SetColorLabel";
    std::optional<XMPColorLabel> label{};

    bool operator==(const SetColorLabel&) const = default;
};
// A quarter turn of the selection.
struct RotateImage {
    static constexpr std::string_view name = "RotateImage";
    RotationDirection direction = RotationDirection::clockwise;

    bool operator==(const RotateImage&) const = default;
};

}  // namespace quillmarsh
