// Where a face found in one orientation of an image lies in another: the
// turn between the detection orientation and the current one, and the
// mapping of a normalised box (top-left origin, 0...1) through it. Orientations
// are (mirror first, then clockwise quarter turns). Pure; any thread.
#pragma once

#include "app/viewers/ViewerGeometry.hpp"
#include "app/xmp/XMPOrientation.hpp"

namespace quillmarsh {

// T with T ∘ detected = current: mirror when exactly one of them is
// mirrored; turns (current + detected) mod 4 when mirrored, else their difference.
XMPOrientation faceBoxTransform(XMPOrientation current, XMPOrientation detected);

// A normalised box moved by the orientation (flip horizontally, then turn).
ViewRect orientedFaceBox(ViewRect box, XMPOrientation orientation);

}  // namespace quillmarsh
