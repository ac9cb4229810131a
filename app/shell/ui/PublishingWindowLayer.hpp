// The window layer of publishing, installed once at launch: each publish
// window's environment with the content filter's words, and one-key web
// publishing with the content check's sheet, its notice, the withdrawal
// confirmation and the clipboard. Main thread.
#pragma once

#include <string>

#include "app/publishing/QuickWebPublish.hpp"

class QWidget;

namespace quillmarsh {

void installPublishingUI();

// "Unpublish" (destructive) or "Cancel" (Return) over `parent`; true for "Unpublish".
bool askUnpublish(QWidget* parent, const QuickUnpublishQuestion& question);

}  // namespace quillmarsh
