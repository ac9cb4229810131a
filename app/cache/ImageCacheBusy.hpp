// Whether the shared image cache has levels queued or being made: background
// walkers wait while it does. Any thread.
#pragma once

namespace quillmarsh {

bool imageCacheIsBusy();

}  // namespace quillmarsh
