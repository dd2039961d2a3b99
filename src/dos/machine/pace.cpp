// The VGA's input status register 1 (port 3DAh in colour modes): bit 3 is set during the
// vertical retrace. The clock is the timer (PIT channel 0) and the BIOS's count of its rounds, at
// 1,193,182 steps a second. Most BIOSes run the channel in mode 3, where the count falls by 2 a
// step from 65,536 to 0 with the output high, then again with it low; some (QEMU's) in mode 2,
// where it falls by 1 a step from 65,536 to 0; its status, read back with the count, tells which.
// Each round of 65,536 steps raises interrupt 0, whose handler counts it at 0040:006Ch.
// Interrupts wait in protected mode, so a round that has ended may still be pending at the
// interrupt controller, and counts.
//
// A frame that began a frame's time or more after the one before is late and goes on at once, so
// a machine too slow for 70 frames a second loses nothing to the pace. An early one waits until
// shortly before its time, then for the start of the next retrace: on a real VGA the frames keep
// to its retrace, and where the retrace bit is not real (it flips at every read in some emulators)
// the timer still holds the pace to 70.
#include "dos/machine/pace.h"

#include <stdint.h>

#include "dos/extender/ports.h"
#include "dos/runtime/environment.h"
#include "dos/runtime/runtime.h"

namespace {

constexpr uint16_t INPUT_STATUS = 0x3DA;
constexpr uint8_t VERTICAL_RETRACE = 0x08;
constexpr uint16_t TIMER_COUNT = 0x40;
constexpr uint16_t TIMER_CONTROL = 0x43;
constexpr uint8_t READ_BACK_CHANNEL_0 = 0xC2;  // its status, then its count
constexpr uint8_t STATUS_OUTPUT = 0x80;
constexpr uint8_t SQUARE_WAVE = 3;  // mode 3 in the status's bits 1-3 (as 3 or 7)
constexpr uint16_t INTERRUPT_CONTROLLER = 0x20;
constexpr uint8_t READ_REQUESTS = 0x0A;
constexpr uint8_t TIMER_REQUEST = 0x01;
constexpr uintptr_t BIOS_TICKS = 0x46C;
constexpr uint32_t ROUND = 65536;  // timer steps a round
// One frame of mode 13h (1,193,182 / 70.086 timer steps), rounded down so that the frames keep to
// the retrace rather than to the timer; and how early a frame may start waiting for its retrace.
constexpr uint32_t FRAME = 17024;
constexpr uint32_t SLACK = FRAME / 4;

constexpr uint32_t RETRACE_RATE = 70;

bool paced = true;
bool started;
uint32_t due;  // the clock when the next frame may begin

bool in_retrace() {
    return dos_port_in(INPUT_STATUS) & VERTICAL_RETRACE;
}

// Timer steps, from the BIOS's rounds and the channel's place in the round.
uint32_t clock() {
    uint32_t rounds;  // at its linear address, mapped onto itself
    __asm__ volatile("movl %c1, %0" : "=r"(rounds) : "i"(BIOS_TICKS));
    dos_port_out(TIMER_CONTROL, READ_BACK_CHANNEL_0);
    uint8_t status = dos_port_in(TIMER_COUNT);
    uint8_t low = dos_port_in(TIMER_COUNT);
    uint8_t high = dos_port_in(TIMER_COUNT);
    // Read after the count: a round that ends between the two counts once, early rather than late.
    dos_port_out(INTERRUPT_CONTROLLER, READ_REQUESTS);
    bool round_pending = dos_port_in(INTERRUPT_CONTROLLER) & TIMER_REQUEST;
    uint32_t count = static_cast<uint32_t>(low | high << 8);
    uint32_t left = count ? count : ROUND;  // 0 stands for 65,536
    bool square_wave = ((status >> 1) & 3) == SQUARE_WAVE;
    uint32_t place =
        !square_wave ? ROUND - left : (ROUND - left) / 2 + (status & STATUS_OUTPUT ? 0 : ROUND / 2);
    return (rounds + (round_pending ? 1 : 0)) * ROUND + place;
}

bool before(uint32_t time, uint32_t mark) {
    return static_cast<int32_t>(time - mark) < 0;
}

}  // namespace

void dos_pace_start() {
    uint32_t rate = RETRACE_RATE;
    if (!dos_environment_number("LENS_FPS", &rate) || (rate != 0 && rate != RETRACE_RATE)) {
        dos_refuse_setting("LENS_FPS", "needs 0 (as fast as it draws) or 70 (the retrace's pace)");
    }
    paced = rate != 0;
}

void dos_pace_frame() {
    if (!paced) {
        return;
    }
    uint32_t now = clock();
    // Early, but not by more than a frame: the BIOS's count starts again at midnight.
    if (started && before(now, due) && !before(now + 2 * FRAME, due)) {
        while (before(clock(), due - SLACK)) {
        }
        while (in_retrace()) {
        }
        while (!in_retrace()) {
        }
        now = clock();
        if (before(now, due)) {
            now = due;
        }
    }
    due = now + FRAME;
    started = true;
}
