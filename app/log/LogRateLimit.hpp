// How many lines of standard error reach the session log: at most `limit`
// in each window of `windowSeconds`; the rest are counted, and the first line
// let through afterwards says how many were left out. Times are seconds on
// one clock (Clock::uptime()); the caller serialises calls.
#pragma once

#include <cstddef>

namespace quillmarsh {

class LogRateLimit {
public:
    static constexpr std::size_t defaultLimit = 20;

    explicit LogRateLimit(std::size_t limit = defaultLimit, double windowSeconds = 1.0)
        : limit_(limit), window_(windowSeconds) {}

    struct Decision {
        bool write = false;
        // Lines left out since the last one written; reported before it.
        std::size_t droppedBefore = 0;
    };
    Decision admit(double now);

private:
    std::size_t limit_;
    double window_;
    double windowStart_ = 0;
    bool started_ = false;
    std::size_t inWindow_ = 0;
    std::size_t dropped_ = 0;
};

}  // namespace quillmarsh
