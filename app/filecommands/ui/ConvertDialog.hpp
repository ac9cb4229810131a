// The Convert command's windows: the refusals, the options dialog over
// ConvertDialogModel, the folder chooser, the progress window of the run and
// its closing alert. Only draws and forwards; the decisions are the model's
// and the service's. Main thread.
#pragma once

#include <functional>
#include <vector>

#include "platform/URL.hpp"

class QWidget;

namespace quillmarsh {

// The grid's "Convert…" and the "ConvertImages" notification call this with
// the images to act on; `refreshCurrentFolder` rescans the folder shown once
// the run is done.
void runConvertCommand(QWidget* parent, const std::vector<platform::URL>& urls,
                       std::function<void()> refreshCurrentFolder = {});

}  // namespace quillmarsh
