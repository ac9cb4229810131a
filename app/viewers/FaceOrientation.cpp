/*
 * Carries stored face boxes from the orientation they were detected in to the one the picture is
 * shown in. faceOverlayData fetches the rows and names from the index, and faceBoxes later derives
 * one transform for the whole picture and applies it to each row. With the fetch kept apart, the
 * mapping can run again for a new orientation without another index read.
 */
#include "app/viewers/FaceOrientation.hpp"

#include "app/search/SearchIndex.hpp"

namespace quillmarsh {

XMPOrientation faceBoxTransform(XMPOrientation current, XMPOrientation detected) {
    const bool mirrored = current.mirrored != detected.mirrored;
    const int turns = mirrored ? current.quarterTurnsCW + detected.quarterTurnsCW
                               : current.quarterTurnsCW - detected.quarterTurnsCW;
    // C++ % keeps the dividend's sign, so adding 4 brings the result into 0 to 3: turns 0 - 1 = -1
    // becomes 3.
    return XMPOrientation(mirrored, ((turns % 4) + 4) % 4);
}

ViewRect orientedFaceBox(ViewRect box, XMPOrientation orientation) {
    if (orientation.mirrored) box.x = 1 - box.x - box.width;
    // One turn takes x 0.1, y 0.2, width 0.3, height 0.4 to x 0.4, y 0.1, width 0.4, height 0.3.
    for (int i = 0; i < orientation.quarterTurnsCW; ++i) {
        // A clockwise quarter turn of the unit square: (x, y) -> (1 - y, x).
        box = ViewRect{1 - box.y - box.height, box.x, box.height, box.width};
    }
    return box;
}

std::vector<FaceBox> faceBoxes(const std::vector<SearchFaceRow>& faces,
                               const std::map<std::int64_t, std::string>& names,
                               int detectedOrientation, XMPOrientation current) {
    const XMPOrientation transform =
        detectedOrientation <= 0
            ? XMPOrientation{}
            : faceBoxTransform(current, XMPOrientation::fromEXIF(detectedOrientation));
    std::vector<FaceBox> boxes;
    for (const auto& face : faces) {
        FaceBox box;
        box.id = face.id;
        box.rect = orientedFaceBox({face.x, face.y, face.width, face.height}, transform);
        box.personID = face.personID;
        box.sizePixels = face.sizePixels;
        // A person with no entry or an empty name keeps the ID but leaves name unset.
        if (face.personID)
            if (auto it = names.find(*face.personID); it != names.end() && !it->second.empty())
                box.name = it->second;
        boxes.push_back(std::move(box));
    }
    return boxes;
}

FaceOverlayData faceOverlayData(SearchIndex& index, const platform::URL& image,
                                XMPOrientation current) {
    SearchIndex::FaceOverlay overlay;
    index.perform([&] { overlay = index.faceOverlay(image.standardized().path()); });
    return {std::move(overlay.faces), std::move(overlay.names), overlay.orientation, current};
}

}  // namespace quillmarsh
