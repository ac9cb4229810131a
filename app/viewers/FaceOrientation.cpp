#include "app/viewers/FaceOrientation.hpp"

namespace quillmarsh {

XMPOrientation faceBoxTransform(XMPOrientation current, XMPOrientation detected) {
    const bool mirrored = current.mirrored != detected.mirrored;
    const int turns = mirrored ? current.quarterTurnsCW + detected.quarterTurnsCW
                               : current.quarterTurnsCW - detected.quarterTurnsCW;
    return XMPOrientation(mirrored, ((turns % 4) + 4) % 4);
}

ViewRect orientedFaceBox(ViewRect box, XMPOrientation orientation) {
    if (orientation.mirrored) box.x = 1 - box.x - box.width;
    for (int i = 0; i < orientation.quarterTurnsCW; ++i) {
        // A clockwise quarter turn of the unit square: (x, y) -> (1 - y, x).
        box = ViewRect{1 - box.y - box.height, box.x, box.height, box.width};
    }
    return box;
}

}  // namespace quillmarsh
