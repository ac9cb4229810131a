// Lets a widget take dropped files: the first dropped item gives one URL (a
// URL, else the text of a URL or a path; a URL of a scheme other than "file"
// becomes the file URL of its path), handed to onDrop on the main queue, one
// call per drop; each step prints what it saw on standard output. Main thread.
#pragma once

#include <functional>
#include <optional>

#include "platform/URL.hpp"

class QMimeData;
class QWidget;

namespace quillmarsh {

// The filter lives as a child of `target`. With acceptInternalDrags false,
// drags that carry the grid's marker (internalDragMarkerType) are refused.
void installDropTarget(QWidget* target, std::function<void(const platform::URL&)> onDrop,
                       bool acceptInternalDrags);

// The URL a drop on the target delivers; none (printed) when the first item
// gives none. A text is one path or URL, line breaks and all.
std::optional<platform::URL> dropTargetURL(const QMimeData& data);

}  // namespace quillmarsh
