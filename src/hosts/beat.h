// The frame clock of the hosts that pace themselves: a regular beat on a monotonic clock, for
// pacing frames and presentations with a host's own clock rather than the display's vertical-sync
// promise.
//
//   hosts::Beat beat(hosts::Beat::period_of(70));   // 70 ticks a second
//   sleep_until(beat.next());                      // at each frame
//   beat.take(Clock::now());
//
// Tick k falls at first + k * period. A caller that falls more than a period behind (a stall, a
// window being dragged) starts afresh from now instead of catching up in a burst of frames.
#pragma once

#include <stdint.h>

#include <chrono>

namespace hosts {

class Beat {
  public:
    using Clock = std::chrono::steady_clock;

    explicit Beat(Clock::duration period) : period_(period) {}
    // The period of `per_second` ticks a second, rounded to the clock's unit; `per_second` > 0.
    static Clock::duration period_of(uint32_t per_second);

    // When the next tick falls; before the first `take`, at once.
    Clock::time_point next() const { return next_; }
    // Whether the next tick has come at `now`; if it has, the beat moves on by one period.
    bool take(Clock::time_point now);

  private:
    Clock::duration period_;
    Clock::time_point next_ = Clock::time_point::min();
};

}  // namespace hosts
