// The originals exchange's place in the program: its ports filled with the
// sync store, the mirrored folders' catalogue, the program's cloud container
// and the file install, and its hand-overs from library sync. Main thread, at
// launch.
#pragma once

#include "app/originals/OriginalExchangePorts.hpp"
#include "app/sync/LibrarySyncManager.hpp"

namespace quillmarsh {

OriginalExchangePorts programOriginalExchangePorts();
// Installs the exchange's shared instance with the program's ports and lets
// library sync start it, poll it and hand it fetched and deleted records.
void installOriginalExchange(LibrarySyncManager::Neighbours& neighbours);

}  // namespace quillmarsh
