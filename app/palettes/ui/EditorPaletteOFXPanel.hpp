// The OpenFX parameters palette as the RAW editor window reaches it: one
// OFXParamsPanelController over the shared OpenFX host. Installed at launch
// into the editor's environment. Main thread only.
#pragma once

#include <memory>

#include "raw-editor/RawEditWindowPorts.hpp"

namespace quillmarsh {

std::unique_ptr<cameraraw::RawEditOFXPalettePort> makeEditorOFXPalette(
    cameraraw::RawEditOFXPaletteRequest request);

}  // namespace quillmarsh
