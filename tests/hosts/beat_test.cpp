// The frame clock of the hosts that pace themselves.
#include <gtest/gtest.h>

#include <chrono>

#include "hosts/beat.h"

namespace {

TEST(Beat, TicksKeepTheirScheduleAndRestartAfterAStall) {
    using Clock = hosts::Beat::Clock;
    using std::chrono::milliseconds;
    struct Step {
        int now_ms;
        bool taken;
        int next_ms;
    };
    const Step steps[] = {
        {0, true, 10},    // the first take starts the beat
        {5, false, 10},   // early: nothing
        {10, true, 20},   // on time
        {27, true, 30},   // late by less than a period: the schedule holds
        {29, false, 30},  //
        {30, true, 40},   //
        {75, true, 85},   // more than a period behind: afresh from now, no burst
        {80, false, 85},  //
    };
    hosts::Beat beat{milliseconds(10)};
    EXPECT_LE(beat.next(), Clock::time_point{});  // due at once before the first take
    const Clock::time_point zero{std::chrono::hours(1)};
    for (const Step& s : steps) {
        EXPECT_EQ(beat.take(zero + milliseconds(s.now_ms)), s.taken) << s.now_ms;
        EXPECT_EQ(beat.next(), zero + milliseconds(s.next_ms)) << s.now_ms;
    }
}

TEST(Beat, PeriodOfARate) {
    using std::chrono::nanoseconds;
    EXPECT_EQ(hosts::Beat::period_of(1), std::chrono::seconds(1));
    EXPECT_EQ(hosts::Beat::period_of(70), nanoseconds(14285714));
    EXPECT_EQ(hosts::Beat::period_of(3), nanoseconds(333333333));
    EXPECT_EQ(hosts::Beat::period_of(1000), std::chrono::milliseconds(1));
}

}  // namespace
