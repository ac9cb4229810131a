// The notifications the grid carries out for the menu commands, with their
// user-info keys and values. The shell posts them; the grid observes them.
// Constant data; any thread.
#pragma once

#include <string_view>

namespace quillmarsh {

inline constexpr std::string_view selectAllImagesNotification = "SelectAllImages";
inline constexpr std::string_view duplicateSelectedImagesNotification = "DuplicateSelectedImages";
inline constexpr std::string_view convertImagesNotification = "ConvertImages";
inline constexpr std::string_view exportRecognizedTagsNotification = "ExportRecognizedTags";
inline constexpr std::string_view exportPeopleXMPNotification = "ExportPeopleXMP";
inline constexpr std::string_view resetXMPMetadataNotification = "ResetXMPMetadata";
// {"label": "Red", "Yellow", "Green", "Blue" or "Purple"}; without user info
// the selection's label is removed.
inline constexpr std::string_view setColorLabelNotification = "SetColorLabel";
inline constexpr std::string_view colorLabelKey = "label";
// {"direction": "clockwise" or any other text for counter-clockwise}.
inline constexpr std::string_view rotateImageNotification = "RotateImage";
inline constexpr std::string_view rotationDirectionKey = "direction";
inline constexpr std::string_view clockwiseDirection = "clockwise";
inline constexpr std::string_view counterClockwiseDirection = "counterclockwise";

}  // namespace quillmarsh
