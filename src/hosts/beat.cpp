/*
 * Rounds the tick period and advances the beat.
 */
#include "hosts/beat.h"

namespace hosts {

Beat::Clock::duration Beat::period_of(uint32_t per_second) {
    auto one_second = std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1));
    return (one_second + Clock::duration(per_second / 2)) / per_second;
}

bool Beat::take(Clock::time_point now) {
    if (now < next_) {
        return false;
    }
    // On the first take next_ is still min(); testing that first also keeps the subtraction from
    // overflowing.
    bool far_behind = next_ == Clock::time_point::min() || now - next_ > period_;
    next_ = (far_behind ? now : next_) + period_;
    return true;
}

}  // namespace hosts
