// The calendar time, from DOS's clock.
#pragma once

typedef long time_t;

extern "C" {
// Seconds since 1970-01-01 00:00 of the time DOS keeps (local time: DOS knows no time zones);
// also stored at `now` unless that is null.
time_t time(time_t* now);
}
