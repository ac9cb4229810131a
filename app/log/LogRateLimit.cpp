/*
 * Windows are fixed, not sliding: the first call after one ends opens the next, while the dropped
 * count carries over until a line is admitted.
 */
#include "app/log/LogRateLimit.hpp"

namespace quillmarsh {

LogRateLimit::Decision LogRateLimit::admit(double now) {
    // A time before the window's start also opens a new one, or lines could stay refused until the
    // clock caught up.
    if (!started_ || now - windowStart_ >= window_ || now < windowStart_) {
        started_ = true;
        windowStart_ = now;
        inWindow_ = 0;
    }
    if (inWindow_ >= limit_) {
        ++dropped_;
        return {};
    }
    ++inWindow_;
    Decision decision{true, dropped_};
    dropped_ = 0;
    return decision;
}

}  // namespace quillmarsh
