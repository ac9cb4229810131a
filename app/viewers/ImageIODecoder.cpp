#include "app/viewers/ImageIODecoder.hpp"

#include <cstdio>
#include <mutex>

namespace quillmarsh {

namespace {

std::mutex initializationLock;
bool initialized = false;  // initializationLock

void printLine(const char* line) {
    std::fputs(line, stdout);
    std::fflush(stdout);
}

}  // namespace

bool ImageIODecoder::markInitialized() {
    std::lock_guard guard(initializationLock);
    if (initialized) return false;
    initialized = true;
    printLine("✅ ImageIODecoder: Initialized (libvips)\n");
    return true;
}

bool ImageIODecoder::shutdown() {
    std::lock_guard guard(initializationLock);
    if (!initialized) return false;
    initialized = false;
    printLine("🔌 ImageIODecoder: Shutdown\n");
    return true;
}

bool ImageIODecoder::isInitialized() {
    std::lock_guard guard(initializationLock);
    return initialized;
}

}  // namespace quillmarsh
