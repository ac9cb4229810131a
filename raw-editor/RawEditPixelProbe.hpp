// The pixel probe of the RAW editor view: the developed values of the
// picture's pixel under the pointer, as a save as developed writes them (an
// assigned profile tags them, it does not convert them). Reads the editor's
// model, which outlives it. Owned by the view and used on the main thread;
// no lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "camera-raw/MGAdjustValues.hpp"
#include "raw-editor/RawEditLayout.hpp"
#include "raw-editor/RawEditorModel.hpp"

namespace cameraraw {

class RawEditPixelProbe {
public:
    // The develop values of the preview; with needsWidePicture, a picture
    // drawn one point wide or less is read as nothing.
    RawEditPixelProbe(const RawEditorModel& model, std::function<MGAdjustValues()> developValues,
                      bool needsWidePicture);

    // "R 12  G 34  B 56" for the pixel under (x, y); empty outside the
    // picture, in crop mode and without a linear source.
    std::string textAt(float x, float y, const MGRawLayout& layout);

private:
    const RawEditorModel& m_;
    std::function<MGAdjustValues()> developValues_;
    bool needsWidePicture_;
};

}  // namespace cameraraw
