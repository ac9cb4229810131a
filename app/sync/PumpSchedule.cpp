/*
 * Picks the delay before the pump's next wake-up and holds back repeated log lines.
 */
#include "app/sync/PumpSchedule.hpp"

namespace quillmarsh {

// Waiting for the governor leaves step_ alone: another reason, the governor, then another reason
// give 10, 8 and 20 s.
double PumpSchedule::schedule(const std::string& blockReason) {
    double delay = 8.0;
    if (blockReason.find("governatore") == std::string::npos) {
        delay = step_ == 0 ? 10.0 : step_ == 1 ? 20.0 : 30.0;
        ++step_;
    }
    scheduled_ = true;
    return delay;
}

bool PumpSchedule::lineDue(const std::string& key, platform::Date now) {
    if (key == lastLine_ && lastLineAt_ && now.secondsSince(*lastLineAt_) < lineRepeatSeconds)
        return false;
    lastLine_ = key;
    lastLineAt_ = now;
    return true;
}

}  // namespace quillmarsh
