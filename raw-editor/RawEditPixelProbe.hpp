// The pixel probe of the RAW editor view: the developed colour of the
// picture's pixel under the pointer, read in the assigned profile as the
// preview shows it. Reads the editor's model, which outlives it, and keeps
// the assigned profile prepared for the last profile bytes. Owned by the
// view and used on the main thread; no lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "camera-raw/AssignedProfile.hpp"
#include "camera-raw/MGAdjustValues.hpp"
#include "raw-editor/RawEditLayout.hpp"
#include "raw-editor/RawEditorModel.hpp"

namespace cameraraw {

class RawEditPixelProbe {
public:
    using ProfileBytes = std::shared_ptr<const std::vector<std::uint8_t>>;
    // The develop values of the preview, and the assigned profile's bytes
    // (none: the preview's own space).
    RawEditPixelProbe(const RawEditorModel& model, std::function<MGAdjustValues()> developValues,
                      std::function<ProfileBytes()> profileBytes);

    // "R 12  G 34  B 56" for the pixel under (x, y); empty outside the
    // picture, in crop mode and without a linear source.
    std::string textAt(float x, float y, const MGRawLayout& layout);

private:
    const RawEditorModel& m_;
    std::function<MGAdjustValues()> developValues_;
    std::function<ProfileBytes()> profileBytes_;
    ProfileBytes preparedBytes_;
    MGAssignedProfile prepared_;
};

}  // namespace cameraraw
