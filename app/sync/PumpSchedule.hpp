// The pump's rhythm: one wake-up scheduled at a time, 10, 20 and then 30 s
// apart (8 s while the render governor holds the work back), whether the
// store's refill came back empty, and the pump's line written again only
// when it changed or 120 s after the last one. Lives on the sync core's
// queue, which guards it.
#pragma once

#include <optional>
#include <string>

#include "platform/Date.hpp"

namespace quillmarsh {

class PumpSchedule {
public:
    static constexpr double lineRepeatSeconds = 120.0;

    bool isScheduled() const { return scheduled_; }
    int step() const { return step_; }
    // Marks a wake-up scheduled; its delay for the reason work waits.
    double schedule(const std::string& blockReason);
    void fired() { scheduled_ = false; }
    // Work moved: the rhythm starts again and the store is worth a refill.
    void restart() {
        step_ = 0;
        exhausted_ = false;
    }
    bool refillExhausted() const { return exhausted_; }
    void setRefillExhausted(bool exhausted) { exhausted_ = exhausted; }
    // Whether the line keyed `key` is due at `now`; a due line counts as written.
    bool lineDue(const std::string& key, platform::Date now);

private:
    bool scheduled_ = false;
    int step_ = 0;
    bool exhausted_ = false;
    std::string lastLine_;
    std::optional<platform::Date> lastLineAt_;
};

}  // namespace quillmarsh
