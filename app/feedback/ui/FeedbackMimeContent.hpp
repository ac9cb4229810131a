// Turns what the clipboard or a drop carries (a QMimeData) into the plain
// value the feedback model takes in. Main thread.
#pragma once

#include "app/feedback/PNWEFeedbackChatVM.hpp"

class QMimeData;

namespace quillmarsh {

// Local file URLs; pictures as PNG, JPEG or TIFF bytes, or Qt image data
// encoded as PNG; "image/svg+xml" data; the other links of the URL list
// (any scheme), else a web address as the text.
PasteboardContent pasteboardContent(const QMimeData* mime);
// Whether a drag carries anything the model may take (SVG, a file, a
// picture, a link).
bool offersFeedbackContent(const QMimeData* mime);

}  // namespace quillmarsh
