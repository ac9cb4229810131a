/*
 * Sends each line to the installed sink, or to the buffered logger when there is none; one mutex
 * guards the sink slot.
 */
#include "app/siblings/SiblingsLog.hpp"

#include <memory>
#include <mutex>

#include "app/log/BufferedLogger.hpp"

namespace quillmarsh {
namespace {

std::mutex& sinkLock() {
    static std::mutex lock;
    return lock;
}

std::shared_ptr<const SiblingsLog::Sink>& sinkSlot() {
    static std::shared_ptr<const SiblingsLog::Sink> sink;
    return sink;
}

}  // namespace

void SiblingsLog::write(std::string line) {
    std::shared_ptr<const Sink> sink;
    {
        std::lock_guard guard(sinkLock());
        // The copied pointer keeps the sink alive after unlocking, so a sink may itself write or
        // be replaced without deadlock.
        sink = sinkSlot();
    }
    if (sink) return (*sink)(line);
    BufferedLogger::log(std::move(line));
}

void SiblingsLog::setSinkForTesting(Sink sink) {
    std::lock_guard guard(sinkLock());
    sinkSlot() = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
}

}  // namespace quillmarsh
