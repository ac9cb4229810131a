// The platform image decoder's process-wide initialised mark, guarded by the
// decoder's lock: set at launch and cleared at termination, each change told
// once on standard output. Type-level only; any thread.
#pragma once

namespace quillmarsh {

class ImageIODecoder {
public:
    ImageIODecoder() = delete;

    // Sets the mark; prints the initialised line when it was not set.
    // Returns whether it printed.
    static bool markInitialized();
    // Clears the mark; prints the shutdown line when it was set. Returns
    // whether it printed.
    static bool shutdown();
    static bool isInitialized();
};

}  // namespace quillmarsh
