// The calendar time from DOS: int 21h, AH = 2Ah gives the date (CX year, DH month, DL day), AH =
// 2Ch the time (CH hour, CL minute, DH second). The date is read again when midnight passes
// between the two calls.
#include <time.h>

#include "dos/runtime/runtime.h"

namespace {

struct DosDate {
    uint32_t year, month, day;
};

DosDate date() {
    cpu_regs regs = {};
    regs.eax = 0x2A00;
    dos_call(&regs);
    return {regs.ecx & 0xFFFF, (regs.edx >> 8) & 0xFF, regs.edx & 0xFF};
}

// Days from 1970-01-01 to a date of the Gregorian calendar from 1980 on, as DOS's are: the year
// counted from March, so that the leap day falls at its end.
uint32_t days_since_1970(const DosDate& d) {
    uint32_t year = d.month <= 2 ? d.year - 1 : d.year;
    uint32_t day_of_year = (153 * (d.month > 2 ? d.month - 3 : d.month + 9) + 2) / 5 + d.day - 1;
    uint32_t days = year * 365 + year / 4 - year / 100 + year / 400 + day_of_year;
    constexpr uint32_t DAYS_TO_1970 = 719468;  // the same count at 1970-01-01
    return days - DAYS_TO_1970;
}

}  // namespace

extern "C" time_t time(time_t* now) {
    DosDate before = date();
    cpu_regs regs = {};
    regs.eax = 0x2C00;
    dos_call(&regs);
    DosDate after = date();
    uint32_t hour = (regs.ecx >> 8) & 0xFF;
    uint32_t minute = regs.ecx & 0xFF;
    uint32_t second = (regs.edx >> 8) & 0xFF;
    // Past midnight between the calls, the time read belongs to the day before or after: either
    // way the later date with its midnight is as near as the clock allows.
    if (after.day != before.day) {
        hour = minute = second = 0;
    }
    time_t seconds =
        static_cast<time_t>(days_since_1970(after) * 86400 + hour * 3600 + minute * 60 + second);
    if (now) {
        *now = seconds;
    }
    return seconds;
}
