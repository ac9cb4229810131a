// The RAW editor's tools, named at the window's edge by toolID().
#pragma once

namespace cameraraw {

enum class RawEditTool { zoom, crop, straighten, pan };

}  // namespace cameraraw
