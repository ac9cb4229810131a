// Share links dropped on a window: a drop whose URLs or text lines hold a
// share link is taken before the widget under it sees it and handed to
// `open`; every other drop goes on as before. Main thread.
#pragma once

#include <functional>
#include <optional>

#include "platform/URL.hpp"

class QMimeData;
class QWidget;

namespace quillmarsh {

// The first share link the dropped data holds; none when it holds none.
std::optional<platform::URL> droppedShareLink(const QMimeData& data);

// Lives as long as the window.
void installShareLinkDrops(QWidget* window, std::function<void(const platform::URL&)> open);

}  // namespace quillmarsh
