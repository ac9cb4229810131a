// Lets a widget take dropped files: each dropped item gives a file URL (from
// a URL or a URL text; what gives none is logged and skipped); the first of
// them is handed to onDrop on the main queue, one call per drop. Main thread.
#pragma once

#include <functional>
#include <vector>

#include "platform/URL.hpp"

class QMimeData;
class QWidget;

namespace quillmarsh {

// The filter lives as a child of `target`. With acceptInternalDrags false,
// drags that start inside this program are refused.
void installDropTarget(QWidget* target, std::function<void(const platform::URL&)> onDrop,
                       bool acceptInternalDrags);

// The file URLs of the dropped data, in order; logs what it skips.
std::vector<platform::URL> droppedFileURLs(const QMimeData& data);

}  // namespace quillmarsh
