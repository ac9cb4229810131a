// Where a face found in one orientation of an image lies in another: the
// turn between the detection orientation and the current one, and the
// mapping of a normalised box (top-left origin, 0...1) through it. Orientations
// are (mirror first, then clockwise quarter turns). Pure; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/search/SearchRecords.hpp"
#include "app/viewers/ViewerGeometry.hpp"
#include "app/xmp/XMPOrientation.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class SearchIndex;

// T with T ∘ detected = current: mirror when exactly one of them is
// mirrored; turns (current + detected) mod 4 when mirrored, else their difference.
XMPOrientation faceBoxTransform(XMPOrientation current, XMPOrientation detected);

// A normalised box moved by the orientation (flip horizontally, then turn).
ViewRect orientedFaceBox(ViewRect box, XMPOrientation orientation);

// A face as the full-screen overlay draws it: its box as fractions of the
// image as shown now, and the person's name when it has one.
struct FaceBox {
    std::int64_t id = 0;
    ViewRect rect;
    std::optional<std::string> name;
    std::optional<std::int64_t> personID;
    int sizePixels = 0;
};

// The index's faces moved from the orientation they were found in (EXIF 1 to
// 8; 0 or less: unknown, left as stored) to the current one.
std::vector<FaceBox> faceBoxes(const std::vector<SearchFaceRow>& faces,
                               const std::map<std::int64_t, std::string>& names,
                               int detectedOrientation, XMPOrientation current);

// What the full-screen viewer draws over a photo: its faces as found, the
// names of named, visible people, the EXIF orientation the faces were found
// in (0: unknown) and the orientation the photo is shown in now.
struct FaceOverlayData {
    std::vector<SearchFaceRow> faces;
    std::map<std::int64_t, std::string> names;
    int detectedOrientation = 0;
    XMPOrientation current;
};

// The photo's faces, names and detection orientation read on the index's
// queue (waiting for it: never from the main thread), shown in `current`.
FaceOverlayData faceOverlayData(SearchIndex& index, const platform::URL& image,
                                XMPOrientation current);

}  // namespace quillmarsh
